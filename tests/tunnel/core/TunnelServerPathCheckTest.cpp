// The tunnel server's double as a path check sees it: probes signed here with OpenSSL's one-shot HMAC are
// answered on the UDP socket of either family, from that socket, with or without a tunnel connection;
// probes with a wrong HMAC or length get no answer and are not taken for tunnel datagrams. Tunnel
// datagrams reach the socket of the family the tunnel does not use as well.
#include "TunnelTestHarness.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <poll.h>
#include <sys/socket.h>

#include <ostream>

using namespace tunneltest;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string PASSWORD = "path-check-password";

Bytes hmacSha256(const std::string& key, const Bytes& data) {
    Bytes out(32);
    size_t length = 0;
    EXPECT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), data.data(),
                        data.size(), out.data(), out.size(), &length),
              nullptr);
    return out;
}

// A probe: the prefix, 16 bytes of the given seed and the HMAC of those 24 bytes keyed with key.
Bytes probeBytes(const char* prefix, uint8_t seed, const std::string& key = PASSWORD) {
    Bytes head(prefix, prefix + 8);
    for (uint8_t i = 0; i < 16; ++i) {
        head.push_back(static_cast<uint8_t>(seed * 31 + i));
    }
    Bytes mac = hmacSha256(key, head);
    head.insert(head.end(), mac.begin(), mac.end());
    return head;
}

// What the client expects back: the head with "!" at byte 7 and the HMAC of that head.
Bytes expectedAnswer(const Bytes& probe) {
    Bytes head(probe.begin(), probe.begin() + 24);
    head[7] = '!';
    Bytes mac = hmacSha256(PASSWORD, head);
    head.insert(head.end(), mac.begin(), mac.end());
    return head;
}

struct Datagram {
    Bytes bytes;
    std::string from;
    uint16_t port = 0;
};

// One datagram within timeoutMs, with its sender; false when none came.
bool receiveFrom(int socket, Datagram* datagram, int timeoutMs = 30000) {
    pollfd entry{socket, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) != 1) {
        return false;
    }
    uint8_t bytes[2048];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof(from);
    ssize_t n = recvfrom(socket, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
        return false;
    }
    datagram->bytes.assign(bytes, bytes + n);
    datagram->from = twtest::addressLiteral(from);
    datagram->port = twtest::addressPort(from);
    return true;
}

bool sendTo(int socket, const std::string& literal, uint16_t port, const Bytes& bytes) {
    twtest::SocketAddress to = twtest::makeAddress(literal, port);
    return sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to.storage),
                  to.length) == static_cast<ssize_t>(bytes.size());
}

// The server's address of each family, and a client socket of each on the test's own address or ::1.
struct Families {
    explicit Families(const TunnelRig& rig)
        : ipv4(rig.serverOptions.address == "::1" ? rig.serverOptions.udpOtherAddress
                                                  : rig.serverOptions.address),
          v4(twtest::bindUdp(rig.addresses.listen)), v6(twtest::bindUdp("::1")) {}
    std::string ipv4;
    std::string ipv6 = "::1";
    twtest::OwnedFd v4;
    twtest::OwnedFd v6;
};

struct AnswerCase {
    const char* name;
    int number;
    const char* serverAddress; // "127.0.0.1": the test's own
    bool tunnelUp;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class PathCheckAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PathCheckAnswers, ComeFromTheProbedSocketOnBothFamilies) {
    const AnswerCase& c = GetParam();
    tunnelserver::ServerOptions options;
    options.address = c.serverAddress;
    options.password = PASSWORD;
    TunnelRig rig(c.number, options);
    if (c.tunnelUp) {
        ASSERT_NO_FATAL_FAILURE(rig.startAndWaitUp());
    } else {
        ASSERT_NO_FATAL_FAILURE(rig.startServer());
    }
    Families f(rig);
    uint16_t port = rig.server->udpPort();
    struct {
        int socket;
        std::string server;
        const char* prefix;
    } probes[] = {{f.v4.get(), f.ipv4, "PB4TEST?"}, {f.v6.get(), f.ipv6, "PB6TEST?"}};
    uint8_t seed = 1;
    for (const auto& p : probes) {
        SCOPED_TRACE(p.server);
        Bytes probe = probeBytes(p.prefix, seed++);
        ASSERT_TRUE(sendTo(p.socket, p.server, port, probe));
        Datagram answer;
        ASSERT_TRUE(receiveFrom(p.socket, &answer));
        EXPECT_EQ(answer.bytes, expectedAnswer(probe));
        EXPECT_EQ(answer.from, p.server);
        EXPECT_EQ(answer.port, port);
    }
    // The server counts an answer once it has sent it, so the count may follow the answer's arrival.
    EXPECT_TRUE(rig.server->waitFor([&] { return rig.server->pathChecksAnswered() == 2; }));
    EXPECT_EQ(rig.server->udpRejected(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, PathCheckAnswers,
                         ::testing::Values(AnswerCase{"Ipv4Server", 130, "127.0.0.1", false},
                                           AnswerCase{"Ipv6Server", 131, "::1", false},
                                           AnswerCase{"Ipv4ServerTunnelUp", 132, "127.0.0.1", true},
                                           AnswerCase{"Ipv6ServerTunnelUp", 133, "::1", true}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(PathCheckRefusals, WrongHmacOrLengthGetsNoAnswerAndIsNoTunnelDatagram) {
    tunnelserver::ServerOptions options;
    options.password = PASSWORD;
    TunnelRig rig(134, options);
    ASSERT_NO_FATAL_FAILURE(rig.startServer());
    Families f(rig);
    uint16_t port = rig.server->udpPort();
    Bytes flipped = probeBytes("PB4TEST?", 3);
    flipped.back() ^= 0x01;
    Bytes truncated = probeBytes("PB4TEST?", 4);
    truncated.pop_back();
    Bytes extended = probeBytes("PB6TEST?", 5);
    extended.push_back(0);
    struct {
        const char* name;
        Bytes probe;
    } cases[] = {{"another key", probeBytes("PB4TEST?", 2, "another-password")},
                 {"flipped HMAC byte", flipped},
                 {"55 bytes", truncated},
                 {"57 bytes", extended},
                 {"prefix alone", Bytes({'P', 'B', '6', 'T', 'E', 'S', 'T', '?'})}};
    int refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [socket, server] : {std::pair{f.v4.get(), f.ipv4}, std::pair{f.v6.get(), f.ipv6}}) {
            ASSERT_TRUE(sendTo(socket, server, port, c.probe));
            ++refused;
            ASSERT_TRUE(rig.server->waitFor([&] { return rig.server->pathChecksRefused() == refused; }));
            // The server answers before it counts, so an answer would be here by now.
            Datagram answer;
            EXPECT_FALSE(receiveFrom(socket, &answer, 100));
        }
    }
    EXPECT_EQ(rig.server->pathChecksAnswered(), 0);
    EXPECT_EQ(rig.server->udpRejected(), 0);
    EXPECT_EQ(rig.server->probesSeen(), 0);
    // A right probe after them is still answered.
    Bytes probe = probeBytes("PB4TEST?", 6);
    ASSERT_TRUE(sendTo(f.v4.get(), f.ipv4, port, probe));
    Datagram answer;
    ASSERT_TRUE(receiveFrom(f.v4.get(), &answer));
    EXPECT_EQ(answer.bytes, expectedAnswer(probe));
}

// The core's tunnel runs over IPv4; a tunnel probe signed with its session key to the IPv6 socket is
// acknowledged from that socket.
TEST(PathCheckSockets, TunnelDatagramsReachTheOtherFamilysSocket) {
    TunnelRig rig(135);
    ASSERT_NO_FATAL_FAILURE(rig.startAndWaitUp());
    ASSERT_TRUE(eventually([&] { return rig.core.udp_direct_ok(); }));
    Families f(rig);
    uint16_t port = rig.server->udpPort();
    tunnelserver::SessionKey key = rig.server->sessionKey();
    int probes = rig.server->probesSeen();
    ASSERT_TRUE(
        sendTo(f.v6.get(), f.ipv6, port, tunnelserver::datagramBytes(key, tunnelserver::PROBE, 0, 7, {})));
    // The core's own acknowledgements go to its IPv4 socket, so the first datagram here is the answer.
    Datagram ack;
    ASSERT_TRUE(receiveFrom(f.v6.get(), &ack));
    EXPECT_EQ(ack.from, f.ipv6);
    EXPECT_EQ(ack.port, port);
    tunnelserver::DatagramHeader header;
    ASSERT_TRUE(tunnelserver::checkDatagram(key, ack.bytes.data(), ack.bytes.size(), &header));
    EXPECT_EQ(header.type, tunnelserver::ACK);
    EXPECT_GT(rig.server->probesSeen(), probes);
}

} // namespace
