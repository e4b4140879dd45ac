// The connect and handshake against the tunnel server's double: each server behaviour and the state,
// log line, reconnect count and events it gives.
#include "TunnelTestHarness.h"

#include <gtest/gtest.h>

#include <regex>

using namespace tunneltest;
using tunnelserver::ConnectionScript;

namespace {

// Runs the client's connect and handshake against a server double whose answers are set by a
// ConnectionScript, and reads the outcome from the log, the status and the telemetry. The table
// rows share one test body: a row that comes up must do so on attempt #1, while a failing row is
// followed into its second attempt to show that the client retries. The separate timing tests
// cover the spacing of retries, the read limit and a clean start after an illegal header.
struct HandshakeCase {
    const char* name;
    int addressNumber;
    ConnectionScript script;
    bool up;
    // A fragment of the log line the attempt leaves (up: the connected line's tail).
    std::string logFragment;
    std::string clientPassword; // empty: the server's
    std::string serverAddress;  // empty: the test's own 127.x address
};

void PrintTo(const HandshakeCase& row, std::ostream* out) {
    *out << row.name;
}

// The rows use this on both sides of the client's lower limit: 8 bytes are accepted, 3 are
// refused.
ConnectionScript nonce(size_t bytes) {
    ConnectionScript script;
    script.nonceBytes = bytes;
    return script;
}

// The client logs the result byte it read. An empty answer gives size=0 and result=-1, a byte of 2
// gives size=1 and result=2, and both fail just as the 0 for a wrong password does.
ConnectionScript auth(ConnectionScript::AuthAnswer answer) {
    ConnectionScript script;
    script.auth = answer;
    return script;
}

// 31 and 33 bytes both fail, so a key that is too long is refused rather than cut to fit.
ConnectionScript sessionKey(size_t bytes) {
    ConnectionScript script;
    script.sessionKeyBytes = bytes;
    return script;
}

// Names become part of the test names, so they must be unique and free of spaces. Fragments begin
// behind the "客户端[#n]" prefix, which lets the test match them for any attempt or, with the prefix
// added, for the first alone. The nonce fragment stops at "WSA=" and leaves the error number
// unchecked.
std::vector<HandshakeCase> handshakeCases() {
    return {
        {"Correct", 1, {}, true, "：隧道已连接并认证 ", "", ""},
        {"NonceOfEightBytes", 2, nonce(8), true, "：隧道已连接并认证 ", "", ""},
        {"NonceOfThreeBytes", 3, nonce(3), false, "：等待 nonce 失败（type=1 size=3 WSA=", "", ""},
        {"EmptyAuthResult", 4, auth(ConnectionScript::AuthAnswer::Empty), false,
         "：认证阶段失败（type=2 size=0 result=-1）", "", ""},
        {"AuthResultTwo", 5, auth(ConnectionScript::AuthAnswer::Two), false,
         "：认证阶段失败（type=2 size=1 result=2）", "", ""},
        {"WrongPassword", 6, {}, false, "：认证阶段失败（type=2 size=1 result=0）", "not-the-password", ""},
        {"SessionKeyOf31Bytes", 7, sessionKey(31), false, "：等待会话密钥失败（type=10 size=31）", "", ""},
        {"SessionKeyOf33Bytes", 8, sessionKey(33), false, "：等待会话密钥失败（type=10 size=33）", "", ""},
        {"OverIpv6", 9, {}, true, "：隧道已连接并认证 ::1:", "", "::1"},
    };
}

class TunnelHandshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(TunnelHandshake, ServerBehaviourGivesStateLogAndEvents) {
    const HandshakeCase& row = GetParam();
    tunnelserver::ServerOptions options;
    options.scripts = {row.script};
    // The address has to be set before the rig is built from these options.
    if (!row.serverAddress.empty()) {
        options.address = row.serverAddress;
    }
    TunnelRig rig(row.addressNumber, options);
    // Changed in the client's configuration alone, after the rig took the server's options, so the
    // two sides disagree about the password.
    if (!row.clientPassword.empty()) {
        rig.config.password = row.clientPassword;
    }
    rig.start();

    if (row.up) {
        ASSERT_TRUE(rig.waitUp()) << LogLines::dump();
        // The "[#1]" ties the success to the first attempt. For the IPv6 row the address stands
        // without brackets, as "::1:" and the port.
        std::string expected =
            "客户端[#1]：隧道已连接并认证 " + rig.config.server + ":" + std::to_string(rig.config.tcp_port);
        EXPECT_TRUE(LogLines::waitFor(expected)) << LogLines::dump();
        EXPECT_EQ(rig.core.status().reconnects, 0u);
        EXPECT_NE(rig.core.telemetry_json().find(
                      R"("category":"tunnel","level":"info","message":"隧道已建立并通过认证")"),
                  std::string::npos);
        // Exactly one token, and an accepted one, rules out a refused try before the success.
        std::vector<tunnelserver::TokenSeen> tokens = rig.server->tokens();
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_TRUE(tokens[0].accepted);
    } else {
        // Waiting for the second failure proves that the client tried again. The count further
        // down then expects the "[#1]" line exactly once, so the attempt number must have moved
        // on.
        ASSERT_TRUE(LogLines::waitFor(row.logFragment, 2)) << LogLines::dump();
        EXPECT_TRUE(eventually([&] { return rig.core.status().reconnects >= 2; }));
        EXPECT_FALSE(rig.core.status().tunnel_up);
        EXPECT_EQ(rig.core.telemetry_json().find("隧道已建立并通过认证"), std::string::npos);
        EXPECT_EQ(LogLines::count("客户端[#1]" + row.logFragment), 1) << LogLines::dump();
    }
    EXPECT_TRUE(LogLines::count(row.logFragment) >= 1) << LogLines::dump();
}

INSTANTIATE_TEST_SUITE_P(Rows, TunnelHandshake, ::testing::ValuesIn(handshakeCases()),
                         [](const ::testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; });

TEST(TunnelHandshakeTiming, RefusedConnectsAreRetriedAtMostOncePerSecondAndCounted) {
    TunnelRig rig(20);
    // The descriptor is held until the test ends, which keeps the port taken so that nothing else
    // can listen on it. The 10061 in the log is Winsock's number for a refused connection.
    twtest::OwnedFd refusing = twtest::refusingTcpSocket(rig.addresses.server);
    rig.config.tcp_port = twtest::localPort(refusing.get());
    std::string error;
    ASSERT_TRUE(rig.core.start_client(rig.config, &error)) << error;

    ASSERT_TRUE(LogLines::waitFor("：隧道 TCP 连接失败（WSA=10061）", 3)) << LogLines::dump();
    EXPECT_TRUE(eventually([&] { return rig.core.status().reconnects >= 3; }));
    std::vector<std::chrono::steady_clock::time_point> attempts = LogLines::times("客户端：正在连接隧道 ");
    ASSERT_GE(attempts.size(), 3u);
    for (size_t i = 1; i < attempts.size(); ++i) {
        // Measured from start to start: attempts at 0, 1000 and 2005 ms pass, while a second one
        // at 990 ms would fail.
        EXPECT_GE(attempts[i] - attempts[i - 1], std::chrono::milliseconds(1000));
    }
    // Equal counts of the short and the full line mean that the logged attempts named the same
    // address and port.
    EXPECT_EQ(LogLines::count("客户端：正在连接隧道 " + rig.addresses.server + ":" +
                              std::to_string(rig.config.tcp_port) + " …"),
              static_cast<int>(attempts.size()));
}

// The one real-time row: a server silent after its nonce costs the attempt the whole 8 s read limit.
TEST(TunnelHandshakeTiming, ServerSilentAfterTheNonceFailsTheAttemptAfterEightSeconds) {
    tunnelserver::ServerOptions options;
    ConnectionScript silent;
    silent.silence = ConnectionScript::Silence::AfterNonce;
    options.scripts = {silent};
    TunnelRig rig(21, options);
    rig.start();

    // type=0 size=0 stands for no frame at all, unlike the type=2 size=0 of an empty answer in the
    // table.
    ASSERT_TRUE(LogLines::waitFor("客户端[#1]：认证阶段失败（type=0 size=0 result=-1）", 1, 60000))
        << LogLines::dump();
    auto started = LogLines::times("客户端：正在连接隧道 ");
    auto failed = LogLines::times("认证阶段失败");
    ASSERT_FALSE(started.empty());
    ASSERT_FALSE(failed.empty());
    // Only a lower bound is checked, since a busy machine may stretch the attempt beyond 8 s.
    EXPECT_GE(failed[0] - started[0], std::chrono::milliseconds(8000));
    EXPECT_TRUE(eventually([&] { return rig.core.status().reconnects >= 1; }));
}

// A header announcing an illegal length during one handshake must not poison the next attempt.
TEST(TunnelHandshakeTiming, IllegalHeaderInOneHandshakeDoesNotFailTheNext) {
    tunnelserver::ServerOptions options;
    ConnectionScript illegal;
    illegal.nonceAnnouncedLength = 65537;
    // Scripts are used in connection order: the first attempt meets the illegal length, the second
    // a normal server. The single failure is why reconnects ends at exactly 1.
    options.scripts = {illegal, ConnectionScript{}};
    TunnelRig rig(22, options);
    rig.start();

    ASSERT_TRUE(rig.waitUp()) << LogLines::dump();
    EXPECT_EQ(LogLines::count("客户端[#1]：等待 nonce 失败（type=0 size=0"), 1) << LogLines::dump();
    EXPECT_EQ(rig.core.status().reconnects, 1u);
}

} // namespace
