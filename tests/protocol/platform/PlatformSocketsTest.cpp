/*
 * Exercises the socket layer against the real kernel over loopback, and against FakeResolver where
 * name lookups matter. The fixture captures log output, because many tests check the exact message
 * as well as the result, and errors appear there as Winsock numbers such as 10061 for a refused
 * connection. Tests that script the resolver call install first, since it empties the scripts,
 * then add answers, run the call and read back the recorded queries. Cases that need IPv6 loopback
 * are skipped on machines without it.
 */
#include "PlatformSockets.h"

#include "FakeResolver.h"
#include "LogCapture.h"
#include "SocketErrors.h"
#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using twtest::addressLiteral;
using twtest::addressPort;
using twtest::FakeResolver;
using twtest::LogCapture;
using twtest::makeAddress;
using twtest::OwnedFd;
using twtest::SocketAddress;

namespace {

// Binding is the real probe: a kernel can create IPv6 sockets and still have no ::1 address on any
// interface, in which case only bind fails.
bool hasIpv6Loopback() {
    OwnedFd probe(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    SocketAddress loopback = makeAddress("::1");
    return probe.get() >= 0 &&
           bind(probe.get(), reinterpret_cast<sockaddr*>(&loopback.storage), loopback.length) == 0;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it is written in,
// and that has to be the test body. A colon in the literal marks it as IPv6.
#define SKIP_WITHOUT_IPV6_LOOPBACK(literal)                                                                  \
    if (strchr(literal, ':') != nullptr && !hasIpv6Loopback()) {                                             \
        GTEST_SKIP() << "this machine has no IPv6 loopback";                                                 \
    }

// A TCP port that listens on one loopback address and refuses on another, so that a test connection
// to the same port succeeds or fails by address alone.
struct ListeningAndRefusing {
    // Both sockets must outlive the connects made to the port. Once the refuser is closed, another
    // process could take its address and port and start to listen.
    OwnedFd listener;
    OwnedFd refuser;
    uint16_t port;
};

ListeningAndRefusing listenOnOneRefuseOnOther(const std::string& listening, const std::string& refusing) {
    // The kernel picks a port that is free on the first address, yet it may be taken on the
    // second. Each try then starts over with a new port, and the throw comes after the 21st
    // failure (attempts 0 to 20).
    for (int attempt = 0;; ++attempt) {
        ListeningAndRefusing pair;
        pair.listener = twtest::listenTcp(listening);
        pair.port = twtest::localPort(pair.listener.get());
        SocketAddress refuse = makeAddress(refusing, pair.port);
        pair.refuser.reset(socket(refuse.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Bound but never put into the listening state, so the port is reserved and the kernel
        // still refuses every connection to it.
        if (bind(pair.refuser.get(), reinterpret_cast<sockaddr*>(&refuse.storage), refuse.length) == 0) {
            return pair;
        }
        if (attempt == 20) {
            throw std::runtime_error("no port free on both addresses");
        }
    }
}

// Must match the logged line character for character, newline included, since LogCapture::count is
// given the whole text.
std::string receiveBufferLog(int requested, int granted) {
    return "Receive buffer size: requested " + std::to_string(requested) + ", granted " +
           std::to_string(granted) + "\n";
}

class PlatformSockets : public ::testing::Test {
  protected:
    void SetUp() override { LogCapture::install(); }
    void TearDown() override {
        FakeResolver::uninstall();
        LogCapture::uninstall();
    }
};

// ---- TCP connect ---------------------------------------------------------------------------------------

class TcpConnect : public PlatformSockets, public ::testing::WithParamInterface<const char*> {};

TEST_P(TcpConnect, ConnectsBlockingAndCloseOnExecOrReportsTheRefusal) {
    SKIP_WITHOUT_IPV6_LOOPBACK(GetParam());
    OwnedFd listener = twtest::listenTcp(GetParam());
    SocketAddress host = makeAddress(GetParam());

    OwnedFd client(connectTcpSocket(&host.storage, host.length, twtest::localPort(listener.get()), 5));
    ASSERT_NE(client.get(), PLT_INVALID_SOCKET) << LogCapture::dump();
    EXPECT_EQ(fcntl(client.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(client.get(), F_GETFD) & FD_CLOEXEC, 0);
    // Starts at -1 so that a value which was never filled in cannot pass for IP_PMTUDISC_DONT,
    // which is 0. The IPv6 constant for the same mode is 0 too, so one comparison serves both
    // families.
    int discovery = -1;
    socklen_t discoveryLength = sizeof(discovery);
    int level = host.storage.ss_family == AF_INET ? IPPROTO_IP : IPPROTO_IPV6;
    int option = host.storage.ss_family == AF_INET ? IP_MTU_DISCOVER : IPV6_MTU_DISCOVER;
    ASSERT_EQ(getsockopt(client.get(), level, option, &discovery, &discoveryLength), 0);
    EXPECT_EQ(discovery, IP_PMTUDISC_DONT);
    // The kernel finishes the handshake for a listening socket by itself, which is why the connect
    // above could succeed before this accept.
    OwnedFd accepted(accept(listener.get(), nullptr, nullptr));
    EXPECT_GE(accepted.get(), 0);
    ASSERT_EQ(send(client.get(), "ping", 4, 0), 4);
    char received[4];
    EXPECT_EQ(recv(accepted.get(), received, sizeof(received), MSG_WAITALL), 4);

    OwnedFd refuser = twtest::refusingTcpSocket(GetParam());
    EXPECT_EQ(connectTcpSocket(&host.storage, host.length, twtest::localPort(refuser.get()), 5),
              PLT_INVALID_SOCKET);
    // Read directly after the failed call, before another socket call can replace the error.
    EXPECT_EQ(socketLastError(), SOCKET_ERROR_CONNECTION_REFUSED);
    EXPECT_EQ(LogCapture::count("connect() failed: 10061\n"), 1) << LogCapture::dump();
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpConnect, ::testing::Values("127.0.0.1", "::1"));

TEST_F(PlatformSockets, ConnectToAFullAcceptQueueTimesOut) {
    // With a backlog of 0 the kernel queues one finished handshake and drops further connection
    // requests while nobody accepts, so a later connect never completes.
    OwnedFd listener = twtest::listenTcp("127.0.0.1", 0, 0);
    uint16_t port = twtest::localPort(listener.get());
    SocketAddress host = makeAddress("127.0.0.1");
    // Keeps the successful connections open while the loop goes on, so that they continue to
    // occupy the queue.
    std::vector<OwnedFd> queued;
    int result = 0;
    // How many connects get through before the queue is full is left open. The loop stops at the
    // first failure, and four successes in a row would fail the assertion below it. The limit of 1
    // second keeps the wait short and is the number expected in the log.
    for (int attempt = 0; attempt < 4; ++attempt) {
        result = connectTcpSocket(&host.storage, host.length, port, 1);
        if (result == PLT_INVALID_SOCKET) {
            break;
        }
        queued.emplace_back(result);
    }
    ASSERT_EQ(result, PLT_INVALID_SOCKET) << "the accept queue never filled";
    EXPECT_EQ(socketLastError(), SOCKET_ERROR_TIMED_OUT);
    EXPECT_EQ(
        LogCapture::count("Connection timed out after 1 seconds (TCP port " + std::to_string(port) + ")\n"),
        1)
        << LogCapture::dump();
}

// ---- UDP bind ------------------------------------------------------------------------------------------

struct BindCase {
    // Becomes the suffix of the test name through the lambda in the instantiation, so it must be
    // unique and made of letters and digits.
    const char* name;
    int family;
    const char* local; // null: no address given; "" an address of family 0
    const char* expectedAddress;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BindCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const BindCase& c, std::ostream* os) {
    *os << c.name;
}

class UdpBind : public PlatformSockets, public ::testing::WithParamInterface<BindCase> {};

TEST_P(UdpBind, BindsToTheGivenAddressWithAnEphemeralPort) {
    const BindCase& c = GetParam();
    SKIP_WITHOUT_IPV6_LOOPBACK(c.expectedAddress);
    SocketAddress local;
    const sockaddr_storage* localPointer = nullptr;
    if (c.local != nullptr) {
        if (*c.local != '\0') {
            // Port 9 is a decoy. The caller's port must be ignored in favour of one chosen by the
            // kernel, which the check against 9 further down confirms.
            local = makeAddress(c.local, 9);
        } else {
            // Passes a non-null pointer and a full length with family 0. The bind must then fall
            // back to the wildcard address of c.family, as it does for a null pointer.
            local.length = sizeof(local.storage);
        }
        localPointer = &local.storage;
    }

    // The final 0 asks for no receive buffer size, so no message about the buffer may appear in
    // the log.
    OwnedFd s(bindUdpSocket(c.family, localPointer, local.length, 0));
    ASSERT_NE(s.get(), PLT_INVALID_SOCKET) << LogCapture::dump();
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof(bound);
    ASSERT_EQ(getsockname(s.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength), 0);
    EXPECT_EQ(bound.ss_family, c.family);
    EXPECT_EQ(addressLiteral(bound), c.expectedAddress);
    EXPECT_NE(addressPort(bound), 0);
    EXPECT_NE(addressPort(bound), 9);
    EXPECT_EQ(fcntl(s.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(s.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(LogCapture::contains("Receive buffer")) << "no size was asked for";
}

INSTANTIATE_TEST_SUITE_P(Addresses, UdpBind,
                         ::testing::Values(BindCase{"Ipv4Any", AF_INET, nullptr, "0.0.0.0"},
                                           BindCase{"Ipv6Any", AF_INET6, nullptr, "::"},
                                           BindCase{"FamilyZeroIsAny", AF_INET, "", "0.0.0.0"},
                                           BindCase{"Ipv4Local", AF_INET, "127.0.0.1", "127.0.0.1"},
                                           BindCase{"Ipv6Local", AF_INET6, "::1", "::1"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlatformSockets, UdpBindReadsTheGrantedReceiveBufferBack) {
    // The kernel clamps an oversized request silently; the socket is still returned.
    for (int requested : {40000, 1 << 30}) {
        LogCapture::install();
        OwnedFd s(bindUdpSocket(AF_INET, nullptr, 0, requested));
        ASSERT_NE(s.get(), PLT_INVALID_SOCKET) << requested;
        int granted = 0;
        socklen_t length = sizeof(granted);
        // The expected value is read from the socket, not computed, because Linux doubles the
        // requested size for its own bookkeeping and caps it at a system limit.
        ASSERT_EQ(getsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &granted, &length), 0);
        EXPECT_EQ(LogCapture::count(receiveBufferLog(requested, granted)), 1) << LogCapture::dump();
        EXPECT_FALSE(LogCapture::contains("Set rcv buffer size failed"));
        // Only the huge request is sure to be cut down. With 40000 the doubling can make the
        // granted size larger than the requested one, for example 80000.
        if (requested == 1 << 30) {
            EXPECT_LT(granted, requested);
        }
    }
}

TEST_F(PlatformSockets, UdpBindFailureClosesAndKeepsTheError) {
    // An IPv6 address on an AF_INET socket is a simple way to make bind fail after the socket
    // itself was created.
    SocketAddress wrongFamily = makeAddress("::1", 0);
    EXPECT_EQ(bindUdpSocket(AF_INET, &wrongFamily.storage, wrongFamily.length, 65536), PLT_INVALID_SOCKET);
    // Closing the socket on the failure path must not disturb the error, so the value seen here
    // has to equal the one in the log.
    int error = socketLastError();
    EXPECT_NE(error, 0);
    EXPECT_EQ(LogCapture::count("bind() failed: " + std::to_string(error) + "\n"), 1) << LogCapture::dump();
    EXPECT_FALSE(LogCapture::contains("Receive buffer"));
}

// ---- poll ----------------------------------------------------------------------------------------------

TEST_F(PlatformSockets, PollReportsEachEntryAlsoAboveDescriptor1024) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Above 1024, the size of an fd_set, so a wait built on select could not handle this
    // descriptor.
    constexpr int kHighFd = 1500;
    // A limit of N allows descriptors up to N - 1, so 1500 needs a limit of at least 1501. An
    // unprivileged process can raise the soft limit only as far as the hard one.
    if (limit.rlim_max <= kHighFd) {
        GTEST_SKIP() << "the descriptor limit stops below " << kHighFd;
    }
    if (limit.rlim_cur <= kHighFd) {
        limit.rlim_cur = kHighFd + 1;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    // dup2 silently closes whatever is open under the target number, so the test first makes sure
    // that 1500 is free.
    ASSERT_EQ(fcntl(kHighFd, F_GETFD), -1) << "descriptor " << kHighFd << " is already in use";

    OwnedFd receiver = twtest::bindUdp("127.0.0.1");
    // Both descriptors refer to the same socket, so a datagram sent to the receiver's port makes
    // the high descriptor readable.
    OwnedFd high(dup2(receiver.get(), kHighFd));
    ASSERT_EQ(high.get(), kHighFd);
    OwnedFd idle = twtest::bindUdp("127.0.0.1");
    OwnedFd listener = twtest::listenTcp("127.0.0.1");
    SocketAddress listening = makeAddress("127.0.0.1");
    OwnedFd writer(
        connectTcpSocket(&listening.storage, listening.length, twtest::localPort(listener.get()), 5));
    ASSERT_GE(writer.get(), 0);
    OwnedFd closedPeer(accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(closedPeer.get(), 0);

    // The results start as 0xFFFF, so an entry that is not ready passes only if pollSockets really
    // writes 0 into it. The idle socket appears twice, once asking for reads and once asking for
    // nothing.
    PLT_POLL_ENTRY entries[] = {
        {kHighFd, PLT_POLL_READ, 0xFFFF},
        {idle.get(), PLT_POLL_READ, 0xFFFF},
        {writer.get(), PLT_POLL_WRITE, 0xFFFF},
        {idle.get(), 0, 0xFFFF},
    };
    // Only the first two entries are passed, because the connected writer in the third is writable
    // already and would end the wait.
    EXPECT_EQ(pollSockets(entries, 2, 0), 0) << "nothing is readable yet";
    EXPECT_EQ(entries[0].revents, 0);
    EXPECT_EQ(entries[1].revents, 0);

    OwnedFd sender = twtest::bindUdp("127.0.0.1");
    SocketAddress target = makeAddress("127.0.0.1", twtest::localPort(kHighFd));
    ASSERT_EQ(sendto(sender.get(), "x", 1, 0, reinterpret_cast<sockaddr*>(&target.storage), target.length),
              1);
    // The return value counts entries with a result: the high descriptor and the writer make 2 of
    // the 4.
    EXPECT_EQ(pollSockets(entries, 4, 10000), 2);
    EXPECT_EQ(entries[0].revents, PLT_POLL_READABLE);
    EXPECT_EQ(entries[1].revents, 0);
    EXPECT_EQ(entries[2].revents, PLT_POLL_WRITABLE);
    EXPECT_EQ(entries[3].revents, 0) << "an entry that asks for nothing is never reported";

    // A reader sees the closed connection as readable, so that its receive reports the end.
    writer.reset();
    PLT_POLL_ENTRY reader = {closedPeer.get(), PLT_POLL_READ, 0};
    EXPECT_EQ(pollSockets(&reader, 1, 10000), 1);
    EXPECT_EQ(reader.revents, PLT_POLL_READABLE);
}

// ---- UDP receive ---------------------------------------------------------------------------------------

class UdpReceive : public PlatformSockets, public ::testing::WithParamInterface<bool> {
  protected:
    // Makes the bound socket report ICMP port unreachable: connected to a port where nothing listens,
    // it sends once and waits until the error is pending. Returns that port.
    uint16_t leaveIcmpErrorPending(int s) {
        // The temporary socket is closed at the end of this statement, which leaves a port number
        // that was free a moment ago and now has no receiver.
        uint16_t closedPort = twtest::localPort(twtest::bindUdp("127.0.0.1").get());
        SocketAddress closed = makeAddress("127.0.0.1", closedPort);
        // Linux reports an ICMP error to a plain UDP socket only if the socket is connected, so
        // the connect is what makes the error arrive at all.
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&closed.storage), closed.length), 0);
        EXPECT_EQ(send(s, "x", 1, 0), 1);
        // No events are requested, since poll reports POLLERR regardless. It does not clear the
        // error either, so the error is still pending for the receive under test.
        pollfd fd = {s, 0, 0};
        EXPECT_EQ(poll(&fd, 1, 10000), 1);
        EXPECT_NE(fd.revents & POLLERR, 0) << "no ICMP error arrived";
        return closedPort;
    }
};

// Silence, an empty datagram and a datagram with bytes are three different results.
TEST_P(UdpReceive, TellsSilenceFromAnEmptyDatagram) {
    const bool useWait = GetParam();
    OwnedFd s(bindUdpSocket(AF_INET, nullptr, 0, 0));
    ASSERT_GE(s.get(), 0);
    // Without the wait flag the receive relies on the socket's own timeout. If none were set, the
    // first call below would block for good, as nothing has been sent yet.
    if (!useWait) {
        ASSERT_EQ(setRecvTimeout(s.get(), UDP_RECV_WAIT_MS), 0);
    }
    char buffer[64];
    EXPECT_EQ(recvUdpSocket(s.get(), buffer, sizeof(buffer), useWait), UDP_RECV_TIMED_OUT);

    OwnedFd sender = twtest::bindUdp("127.0.0.1");
    SocketAddress target = makeAddress("127.0.0.1", twtest::localPort(s.get()));
    auto* to = reinterpret_cast<sockaddr*>(&target.storage);
    // A send of 0 bytes still puts a datagram on the wire, so two datagrams are now queued and
    // each receive takes exactly one.
    ASSERT_EQ(sendto(sender.get(), "", 0, 0, to, target.length), 0);
    ASSERT_EQ(sendto(sender.get(), "datagram", 8, 0, to, target.length), 8);
    EXPECT_EQ(recvUdpSocket(s.get(), buffer, sizeof(buffer), useWait), 0);
    ASSERT_EQ(recvUdpSocket(s.get(), buffer, sizeof(buffer), useWait), 8);
    EXPECT_EQ(std::string(buffer, 8), "datagram");
}

TEST_P(UdpReceive, SkipsAnIcmpErrorAndGoesOn) {
    const bool useWait = GetParam();
    OwnedFd s(bindUdpSocket(AF_INET, nullptr, 0, 0));
    ASSERT_GE(s.get(), 0);
    if (!useWait) {
        ASSERT_EQ(setRecvTimeout(s.get(), UDP_RECV_WAIT_MS), 0);
    }
    uint16_t peerPort = leaveIcmpErrorPending(s.get());

    char buffer[64];
    // The pending error must neither end the call with -1 nor count as data. The receive drops it,
    // keeps waiting and reports the ordinary timeout.
    EXPECT_EQ(recvUdpSocket(s.get(), buffer, sizeof(buffer), useWait), UDP_RECV_TIMED_OUT);
    int pending = -1;
    socklen_t length = sizeof(pending);
    ASSERT_EQ(getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &pending, &length), 0);
    // Reading SO_ERROR clears it as well, so a 0 on this first read means that the receive had
    // already taken the error.
    EXPECT_EQ(pending, 0) << "the error was consumed";

    // The socket is still connected to peerPort, and the kernel discards datagrams from other
    // senders, so the peer has to bind exactly that port.
    OwnedFd peer = twtest::bindUdp("127.0.0.1", peerPort);
    SocketAddress target = makeAddress("127.0.0.1", twtest::localPort(s.get()));
    ASSERT_EQ(sendto(peer.get(), "after", 5, 0, reinterpret_cast<sockaddr*>(&target.storage), target.length),
              5);
    EXPECT_EQ(recvUdpSocket(s.get(), buffer, sizeof(buffer), useWait), 5);
}

TEST_P(UdpReceive, ReportsOtherErrors) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    OwnedFd readEnd(pipeFds[0]);
    OwnedFd writeEnd(pipeFds[1]);
    // A byte in the pipe makes it readable, so a wait in front of the receive ends at once and the
    // failure comes from receiving on something that is not a socket.
    ASSERT_EQ(write(writeEnd.get(), "x", 1), 1);
    char buffer[8];
    EXPECT_EQ(recvUdpSocket(readEnd.get(), buffer, sizeof(buffer), GetParam()), -1);
    EXPECT_EQ(errno, ENOTSOCK);
}

INSTANTIATE_TEST_SUITE_P(WaitFlag, UdpReceive, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithWait" : "WithReceiveTimeout"; });

// ---- sendAll -------------------------------------------------------------------------------------------

TEST_F(PlatformSockets, SendAllSendsPiecesOfAtMost536Bytes) {
    // Pieces are filled to 536 bytes and the last takes the rest: 1200 = 536 + 536 + 128. A length
    // of 0 sends nothing and returns 0.
    const struct {
        int length;
        std::vector<int> pieces;
    } cases[] = {
        {0, {}},
        {536, {536}},
        {537, {536, 1}},
        {1200, {536, 536, 128}},
    };
    for (const auto& c : cases) {
        // A packet socket keeps each send apart, so the receiver sees the pieces.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        OwnedFd sender(pair[0]);
        OwnedFd receiver(pair[1]);
        std::vector<char> data(static_cast<size_t>(c.length));
        for (size_t i = 0; i < data.size(); ++i) {
            // Multiplying by 7 gives all 256 byte values before repeating, and 536 is no multiple
            // of 256. The second piece therefore starts with 168 instead of 0, so swapped or
            // repeated pieces show up in the comparison.
            data[i] = static_cast<char>(i * 7);
        }
        EXPECT_EQ(sendAll(sender.get(), data.data(), c.length), c.length);
        // Closing the sender lets the final recv return 0 once the queue is drained. Otherwise the
        // loop would block.
        sender.reset();

        std::vector<int> pieces;
        std::vector<char> received;
        // Larger than the longest case, so data sent in one go would arrive whole and be seen as
        // one wrong piece, not be cut off by the buffer.
        char piece[2048];
        ssize_t n;
        while ((n = recv(receiver.get(), piece, sizeof(piece), 0)) > 0) {
            pieces.push_back(static_cast<int>(n));
            received.insert(received.end(), piece, piece + n);
        }
        EXPECT_EQ(pieces, c.pieces) << c.length;
        EXPECT_EQ(received, data) << c.length;
    }
}

TEST_F(PlatformSockets, SendAllToAClosedPeerFailsWithoutSigpipe) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    OwnedFd sender(pair[0]);
    close(pair[1]);
    char data[1200] = {};
    // Writing to a closed stream raises SIGPIPE by default, which would kill the test process.
    // Reaching the next line shows that the signal was suppressed and only the error remains.
    EXPECT_EQ(sendAll(sender.get(), data, sizeof(data)), -1);
    EXPECT_EQ(errno, EPIPE);
}

// ---- address text and classification -------------------------------------------------------------------

TEST_F(PlatformSockets, AddressToTextBracketsIpv6) {
    const struct {
        const char* literal;
        size_t size;
        const char* expected;
    } cases[] = {
        {"127.0.0.1", 64, "127.0.0.1"}, {"198.51.100.1", 13, "198.51.100.1"},
        {"::1", 64, "[::1]"},           {"2001:db8::1", 64, "[2001:db8::1]"},
        {"2001:db8::1", 13, ""}, // one byte short for the terminator
    };
    for (const auto& c : cases) {
        SocketAddress address = makeAddress(c.literal, 47989);
        char text[64];
        // Filled with a visible character, so a missing terminator or an untouched buffer fails
        // the string comparison.
        memset(text, 'x', sizeof(text));
        EXPECT_EQ(addressToText(&address.storage, text, c.size), static_cast<int>(strlen(c.expected)))
            << c.literal;
        EXPECT_STREQ(text, c.expected) << c.literal;
    }
    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    char text[64] = "x";
    EXPECT_EQ(addressToText(&unix, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(PlatformSockets, PrivateAddresses) {
    // The pairs sit on both sides of each range's edge: 172.16 to 172.31, fe80 to febf, fec0 to
    // feff, and fc00 to fdff. Loopback and the shared range 100.64 do not count as private, nor
    // does a private IPv4 address in its IPv6-mapped form.
    const struct {
        const char* literal;
        bool isPrivate;
    } cases[] = {
        {"10.0.0.1", true},
        {"10.255.255.255", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"172.15.255.255", false},
        {"192.168.1.20", true},
        {"192.169.0.1", false},
        {"169.254.1.1", true},
        {"100.64.0.1", false},
        {"127.0.0.1", false},
        {"198.51.100.1", false},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", true},
        {"feff::1", true},
        {"fc00::1", true},
        {"fd12::1", true},
        {"fe7f::1", false},
        {"fbff::1", false},
        {"2001:db8::1", false},
        {"::1", false},
        {"::ffff:192.168.1.1", false},
    };
    for (const auto& c : cases) {
        SocketAddress address = makeAddress(c.literal);
        EXPECT_EQ(isPrivateAddress(&address.storage), c.isPrivate) << c.literal;
    }
    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    EXPECT_FALSE(isPrivateAddress(&unix));
}

struct Nat64Case {
    const char* name;
    // What the scripted lookup of ipv4only.arpa. returns, in this order. An answer containing the
    // well-known address at two possible positions is skipped: 2001:db8:c000:aa::c000:aa would fit
    // a 32-bit and a 96-bit prefix. The first answer with a single position decides, even if a
    // later one would match the address.
    std::vector<std::string> discoveryAnswer;
    const char* address;
    bool throughNat64;
};

void PrintTo(const Nat64Case& c, std::ostream* os) {
    *os << c.name;
}

class Nat64 : public PlatformSockets, public ::testing::WithParamInterface<Nat64Case> {};

TEST_P(Nat64, ComparesTheAddressWithTheSynthesisedPrefix) {
    const Nat64Case& c = GetParam();
    FakeResolver::install();
    // Scripted after install, which empties the table. The trailing dot belongs to the key, since
    // names are compared as plain strings.
    FakeResolver::answer("ipv4only.arpa.", AF_INET6, c.discoveryAnswer);
    SocketAddress address = makeAddress(c.address);
    // In 64:ff9b::c000:aa the well-known address fills the last four bytes, so the prefix is the
    // 96 bits before it. 64:ff9b::c633:6401 shares them and counts as NAT64. With a 64-bit prefix,
    // byte 8 stays zero and the IPv4 address takes bytes 9 to 12. The bytes after it are compared
    // as well, so a trailing 1 in place of 0 is enough for a mismatch.
    EXPECT_EQ(isNat64Address(&address.storage), c.throughNat64);

    // Stops the test before the indexing below if no query was recorded.
    ASSERT_EQ(FakeResolver::queries().size(), 1u);
    const FakeResolver::Query query = FakeResolver::queries()[0];
    EXPECT_EQ(query.family, AF_INET6);
    EXPECT_EQ(query.flags, AI_ADDRCONFIG);
    EXPECT_EQ(query.socketType, SOCK_STREAM);
    EXPECT_EQ(query.protocol, IPPROTO_TCP);
}

// 192.0.0.170 / .171 (c0 00 00 aa / ab) sit at the RFC 6052 positions of each prefix length; the host
// address carries 198.51.100.1 (c6 33 64 01) at the same place.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, Nat64,
    ::testing::Values(
        Nat64Case{"WellKnownPrefix96", {"64:ff9b::c000:aa"}, "64:ff9b::c633:6401", true},
        Nat64Case{"Prefix96Second", {"64:ff9b::c000:ab"}, "64:ff9b::a00:1", true},
        Nat64Case{"OtherPrefix", {"64:ff9b::c000:aa"}, "2001:db8::1", false},
        Nat64Case{"Prefix64", {"2001:db8:1:2:c0:0:ab00:0"}, "2001:db8:1:2:c6:3364:100:0", true},
        Nat64Case{"Prefix64SuffixDiffers", {"2001:db8:1:2:c0:0:ab00:0"}, "2001:db8:1:2:c6:3364:100:1", false},
        Nat64Case{"Prefix64PrefixDiffers", {"2001:db8:1:2:c0:0:ab00:0"}, "2001:db8:1:3:c6:3364:100:0", false},
        Nat64Case{"Prefix40", {"2001:db8:1c0:0:aa::"}, "2001:db8:1c6:3364:1::", true},
        Nat64Case{"Prefix32", {"2001:db8:c000:aa::"}, "2001:db8:c633:6401::", true},
        Nat64Case{"AmbiguousAnswerSkipped",
                  {"2001:db8:c000:aa::c000:aa", "64:ff9b::c000:aa"},
                  "64:ff9b::c633:6401",
                  true},
        Nat64Case{"FirstClearAnswerDecides",
                  {"64:ff9b::c000:aa", "2001:db8:1:2:c0:0:ab00:0"},
                  "2001:db8:1:2:c6:3364:100:0",
                  false},
        Nat64Case{"AnswerWithoutWellKnownAddress", {"2001:db8::1"}, "2001:db8::1", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(PlatformSockets, Nat64NeedsIpv6AndAResolverThatKnowsAPrefix) {
    FakeResolver::install();
    SocketAddress ipv4 = makeAddress("198.51.100.1");
    EXPECT_FALSE(isNat64Address(&ipv4.storage));
    EXPECT_TRUE(FakeResolver::queries().empty()) << "an IPv4 address needs no lookup";

    SocketAddress ipv6 = makeAddress("64:ff9b::c633:6401");
    FakeResolver::fail("ipv4only.arpa.", AF_INET6, EAI_NONAME);
    EXPECT_FALSE(isNat64Address(&ipv6.storage));
    EXPECT_EQ(LogCapture::count("Client is not running in NAT64 environment (11001)\n"), 1)
        << LogCapture::dump();

    // Replaces the failure scripted for the same name and family. Success with an empty list must
    // also end in false, but with a log message of its own.
    FakeResolver::answer("ipv4only.arpa.", AF_INET6, {});
    EXPECT_FALSE(isNat64Address(&ipv6.storage));
    EXPECT_EQ(LogCapture::count("getaddrinfo(ipv4only.arpa.) returned success without addresses\n"), 1)
        << LogCapture::dump();
}

// ---- name resolution -----------------------------------------------------------------------------------

TEST_F(PlatformSockets, ResolverFailuresArePositiveWinsockNumbers) {
    // Resolver errors are returned as positive Winsock numbers, which keeps them apart from 0 for
    // success and -1 for a lookup without a usable address. EAI_OVERFLOW shares 11003 with
    // EAI_FAIL.
    const struct {
        int eai;
        int expected;
    } cases[] = {
        {EAI_NONAME, 11001}, {EAI_AGAIN, 11002},  {EAI_FAIL, 11003},     {EAI_NODATA, 11004},
        {EAI_MEMORY, 8},     {EAI_FAMILY, 10047}, {EAI_OVERFLOW, 11003},
    };
    for (const auto& c : cases) {
        FakeResolver::install();
        LogCapture::install();
        FakeResolver::fail("nowhere.test", AF_UNSPEC, c.eai);
        sockaddr_storage address{};
        socklen_t length = 0;
        EXPECT_EQ(resolveHostName("nowhere.test", AF_UNSPEC, 47989, &address, &length), c.expected) << c.eai;
        EXPECT_EQ(LogCapture::count("getaddrinfo(nowhere.test) failed: " + std::to_string(c.expected) + "\n"),
                  1)
            << LogCapture::dump();
    }

    FakeResolver::answer("empty.test", AF_UNSPEC, {});
    sockaddr_storage address{};
    socklen_t length = 0;
    // The lookup itself succeeded here, so there is no resolver error to pass on and the result is
    // -1.
    EXPECT_EQ(resolveHostName("empty.test", AF_UNSPEC, 47989, &address, &length), -1);
    EXPECT_EQ(LogCapture::count("getaddrinfo(empty.test) returned success without addresses\n"), 1);

    // The last recorded query is the one for empty.test, as install has cleared those of the
    // earlier cases.
    const FakeResolver::Query query = FakeResolver::queries().back();
    EXPECT_EQ(query.family, AF_UNSPEC);
    EXPECT_EQ(query.flags, AI_ADDRCONFIG);
    EXPECT_EQ(query.socketType, SOCK_STREAM);
    EXPECT_EQ(query.protocol, IPPROTO_TCP);
}

struct PickCase {
    const char* name;
    std::vector<std::string> answer; // 127.0.0.3 listens on the test port, 127.0.0.2 refuses it
    // If false, port 0 is passed and no candidate is tested by connecting.
    bool withTestPort;
    // Asks for a test even when there is only one answer. It has no effect without a port.
    bool forceTest;
    const char* expected; // null: no address works
    // The number of candidates tried and rejected. It shows how far the search went, for instance
    // 0 if the first one listens and 2 if both refuse.
    int refusedConnects;
};

void PrintTo(const PickCase& c, std::ostream* os) {
    *os << c.name;
}

class ResolvePick : public PlatformSockets, public ::testing::WithParamInterface<PickCase> {};

TEST_P(ResolvePick, TakesTheFirstAddressThatAnswers) {
    const PickCase& c = GetParam();
    // Must stay alive until the lookup has finished, because its two sockets decide which address
    // accepts and which refuses.
    ListeningAndRefusing ports = listenOnOneRefuseOnOther("127.0.0.3", "127.0.0.2");
    FakeResolver::install();
    FakeResolver::answer("host.test", AF_UNSPEC, c.answer);
    // The flag travels in the same int as the port, so it can be set while the port is 0. One case
    // uses that to show that the first address is then returned untested.
    int testPort = (c.withTestPort ? ports.port : 0) | (c.forceTest ? RESOLVE_TEST_SINGLE_ADDRESS : 0);

    sockaddr_storage address{};
    socklen_t length = 0;
    int result = resolveHostName("host.test", AF_UNSPEC, testPort, &address, &length);
    if (c.expected == nullptr) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(LogCapture::count("No working addresses found for host: host.test\n"), 1)
            << LogCapture::dump();
    } else {
        ASSERT_EQ(result, 0) << LogCapture::dump();
        EXPECT_EQ(addressLiteral(address), c.expected);
        EXPECT_EQ(length, sizeof(sockaddr_in));
    }
    EXPECT_EQ(LogCapture::count("connect() failed: 10061\n"), c.refusedConnects) << LogCapture::dump();
    // When every candidate fails, a plain host name must not cause a second lookup. That is
    // reserved for private IPv4 literals.
    EXPECT_EQ(FakeResolver::queries().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, ResolvePick,
    ::testing::Values(
        PickCase{"NoTestPortTakesTheFirst", {"127.0.0.2", "127.0.0.3"}, false, false, "127.0.0.2", 0},
        PickCase{"NoTestPortEvenWithForceBit", {"127.0.0.2", "127.0.0.3"}, false, true, "127.0.0.2", 0},
        PickCase{"SingleAnswerUntested", {"127.0.0.2"}, true, false, "127.0.0.2", 0},
        PickCase{"SingleAnswerForcedAndRefused", {"127.0.0.2"}, true, true, nullptr, 1},
        PickCase{"SingleAnswerForcedAndListening", {"127.0.0.3"}, true, true, "127.0.0.3", 0},
        PickCase{"SecondAnswerListens", {"127.0.0.2", "127.0.0.3"}, true, false, "127.0.0.3", 1},
        PickCase{"FirstAnswerListens", {"127.0.0.3", "127.0.0.2"}, true, false, "127.0.0.3", 0},
        PickCase{"NoAnswerListens", {"127.0.0.2", "127.0.0.2"}, true, false, nullptr, 2}),
    [](const auto& info) { return info.param.name; });

TEST_F(PlatformSockets, PrivateLiteralSynthesisedAsIpv6IsResolvedAgainAsIpv4) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    }
    // A NAT64 resolver turned the literal into one IPv6 address that does not answer; the loopback
    // stands in for it, refusing the test port.
    OwnedFd refuser = twtest::refusingTcpSocket("::1");
    int testPort = twtest::localPort(refuser.get());
    FakeResolver::install();
    // The same name has one script per family. The general query yields the unusable IPv6 address,
    // and only a query restricted to AF_INET yields the literal itself.
    FakeResolver::answer("192.168.1.20", AF_UNSPEC, {"::1"});
    FakeResolver::answer("192.168.1.20", AF_INET, {"192.168.1.20"});
    FakeResolver::answer("198.51.100.20", AF_UNSPEC, {"::1"});

    sockaddr_storage address{};
    socklen_t length = 0;
    // Without the force bit a single answer normally goes untested. Here an IPv6 answer to a
    // private IPv4 literal is suspicious, so ::1 is tested and refused, and the name is looked up
    // again as IPv4. That second answer is accepted without a connect, hence the single refusal in
    // the log.
    ASSERT_EQ(resolveHostName("192.168.1.20", AF_UNSPEC, testPort, &address, &length), 0)
        << LogCapture::dump();
    EXPECT_EQ(addressLiteral(address), "192.168.1.20");
    EXPECT_EQ(length, sizeof(sockaddr_in));
    std::vector<FakeResolver::Query> queries = FakeResolver::queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].family, AF_UNSPEC);
    EXPECT_EQ(queries[1].family, AF_INET);
    EXPECT_EQ(LogCapture::count("connect() failed: 10061\n"), 1) << "only the IPv6 answer is tested";

    // A public literal is no NAT64 candidate: its one answer is taken untested.
    ASSERT_EQ(resolveHostName("198.51.100.20", AF_UNSPEC, testPort, &address, &length), 0);
    EXPECT_EQ(addressLiteral(address), "::1");
    // Two queries from the private literal and one from the public one. A fourth would mean that
    // the public literal was looked up again as well.
    EXPECT_EQ(FakeResolver::queries().size(), 3u);
}

// ---- local address, wireless mode -----------------------------------------------------------------------

TEST_F(PlatformSockets, FindLocalAddressGivesTheRouteSourceWithAPort) {
    const struct {
        const char* remote;
        const char* local;
    } cases[] = {{"127.0.0.5", "127.0.0.1"}, {"::1", "::1"}};
    for (const auto& c : cases) {
        // Moves on instead of skipping the test, so that the IPv4 result still counts on a machine
        // without IPv6.
        if (strchr(c.remote, ':') != nullptr && !hasIpv6Loopback()) {
            continue;
        }
        SocketAddress remote = makeAddress(c.remote, 9);
        sockaddr_storage local{};
        socklen_t localLength = 0;
        ASSERT_EQ(findLocalAddress(&remote.storage, remote.length, 48010, &local, &localLength), 0)
            << LogCapture::dump();
        EXPECT_EQ(addressLiteral(local), c.local);
        EXPECT_EQ(localLength, remote.length);
        // The port comes from the kernel's choice for the socket, so only its presence can be
        // checked, not its value.
        EXPECT_NE(addressPort(local), 0);
    }
}

TEST_F(PlatformSockets, LowLatencyWirelessModeIsNotSupported) {
    enableLowLatencyNetworking();
    // Compares the whole list of messages, so an additional log line would fail the test too.
    EXPECT_EQ(LogCapture::messages(), std::vector<std::string>{"WLANAPI is not supported on this OS\n"});
}

} // namespace
