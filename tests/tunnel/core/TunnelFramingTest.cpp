// Frames after the handshake: length limits, ignored types, pings and pongs, bytes behind the session
// key, and a server that closes the connection.
#include "TunnelTestHarness.h"

#include <gtest/gtest.h>

using namespace tunneltest;
using tunnelserver::ConnectionScript;
using tunnelserver::frameBytes;

namespace {

// Checks how an established client tunnel reacts to raw bytes from the server double. A test
// starts a rig on its own address number, waits until the tunnel is up, then lets the server write
// frames or close the connection. That the connection survived is read from a pong, a connection
// count still at 1 and no "断开重连" line. That it was lost is read from a warning line, the matching
// telemetry event and a second authentication on the server.
std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Sends a server ping and waits for the client's pong: proof that everything before it was taken.
void expectPongFor(TunnelRig& rig, const std::vector<uint8_t>& before) {
    // The count is taken before the ping goes out, so a pong sent for an earlier ping cannot
    // satisfy the wait below.
    int pongs = rig.server->pongsFromClient();
    // The ping travels in the same buffer, behind the bytes under test. If the client misjudged
    // the length of a frame in front of it, it would look for the next header at the wrong offset
    // and no pong would come.
    rig.server->inject(concat({before, frameBytes(tunnelserver::PING, 0)}));
    EXPECT_TRUE(rig.server->waitFor([&] { return rig.server->pongsFromClient() > pongs; }))
        << LogLines::dump();
}

TEST(TunnelFraming, LargestLegalFrameIsAcceptedAndIgnoredTypesKeepTheConnection) {
    TunnelRig rig(30);
    rig.startAndWaitUp();
    // 65536 payload bytes are the upper limit: one more, 65537, is refused in the next test.
    expectPongFor(rig, frameBytes(tunnelserver::DATA, 999, std::vector<uint8_t>(65536, 0x5a)));
    // Two handshake types arriving after the handshake, and type 12, must be skipped by their
    // length without restarting the handshake or closing the connection.
    expectPongFor(rig, concat({frameBytes(tunnelserver::NONCE, 0, {1, 2, 3, 4}),
                               frameBytes(tunnelserver::SESSION_KEY, 0, std::vector<uint8_t>(32, 7)),
                               frameBytes(12, 0, {9})}));
    EXPECT_EQ(rig.server->connections(), 1);
    EXPECT_TRUE(rig.core.status().tunnel_up);
    EXPECT_EQ(LogLines::count("断开重连"), 0) << LogLines::dump();
}

TEST(TunnelFraming, OversizedHeaderDropsTheTunnelBeforeItsPayload) {
    TunnelRig rig(31);
    rig.startAndWaitUp();
    std::vector<uint8_t> header;
    // The header is sent alone, with no payload behind it. The client has to decide on the
    // announced 65537; if it first waited for the payload, the log line below would not appear.
    tunnelserver::appendHeader(header, 65537, tunnelserver::DATA, 1);
    rig.server->inject(header);

    ASSERT_TRUE(LogLines::waitFor("客户端：收到非法或超长 TCP 帧，断开重连")) << LogLines::dump();
    EXPECT_NE(rig.core.telemetry_json().find(
                  R"("category":"tunnel","level":"warn","message":"收到非法或超长 TCP 帧，断开重连")"),
              std::string::npos);
    // A second authentication shows that the client not only dropped the connection but completed
    // a new handshake.
    EXPECT_TRUE(rig.server->waitFor([&] { return rig.server->authenticated() == 2; }));
}

// One row of the test below. Between them, withKey and rest must hold exactly one ping, because
// the test waits for a pong count of exactly 1.
struct AfterKeyCase {
    const char* name;
    int addressNumber;
    // Sent in the same write as the session key; the rest is injected once the tunnel is up.
    std::vector<uint8_t> withKey;
    // Empty when withKey already holds whole frames; nothing is injected then.
    std::vector<uint8_t> rest;
};

// GoogleTest finds this by argument type and prints the row's name instead of its raw bytes.
void PrintTo(const AfterKeyCase& row, std::ostream* out) {
    *out << row.name;
}

std::vector<AfterKeyCase> afterKeyCases() {
    // The frame is 300 payload bytes plus its header, so a cut at byte 100 leaves it incomplete.
    // The ping behind the tail is recognised only if the client keeps the first 100 bytes and
    // joins the rest to them.
    std::vector<uint8_t> data = frameBytes(tunnelserver::DATA, 777, std::vector<uint8_t>(300, 1));
    std::vector<uint8_t> head(data.begin(), data.begin() + 100);
    std::vector<uint8_t> tail(data.begin() + 100, data.end());
    return {
        {"Ping", 32, frameBytes(tunnelserver::PING, 0), {}},
        {"HeadOfALargerFrame", 33, head, concat({tail, frameBytes(tunnelserver::PING, 0)})},
    };
}

class TunnelBytesAfterSessionKey : public ::testing::TestWithParam<AfterKeyCase> {};

// Frames the server sends right behind the session key are processed, not lost, and the framing stays in
// step.
TEST_P(TunnelBytesAfterSessionKey, AreProcessedOnceTheTunnelIsUp) {
    const AfterKeyCase& row = GetParam();
    tunnelserver::ServerOptions options;
    ConnectionScript script;
    script.afterSessionKey = row.withKey;
    options.scripts = {script};
    TunnelRig rig(row.addressNumber, options);
    rig.startAndWaitUp();
    if (!row.rest.empty()) {
        rig.server->inject(row.rest);
    }
    EXPECT_TRUE(rig.server->waitFor([&] { return rig.server->pongsFromClient() == 1; })) << LogLines::dump();
    EXPECT_EQ(rig.server->connections(), 1);
    EXPECT_EQ(LogLines::count("断开重连"), 0) << LogLines::dump();
}

INSTANTIATE_TEST_SUITE_P(Rows, TunnelBytesAfterSessionKey, ::testing::ValuesIn(afterKeyCases()),
                         [](const ::testing::TestParamInfo<AfterKeyCase>& info) { return info.param.name; });

TEST(TunnelFraming, ServerPingGetsAPongWithoutTouchingTheRoundTrip) {
    tunnelserver::ServerOptions options;
    ConnectionScript quiet;
    // With the client's own pings unanswered, a round trip in the telemetry could only come from
    // the server's ping or the stray pong, and neither may produce one.
    quiet.answerPings = false;
    // A pong before the client ever pinged changes nothing either.
    quiet.afterSessionKey = frameBytes(tunnelserver::PONG, 0);
    options.scripts = {quiet};
    TunnelRig rig(34, options);
    rig.startAndWaitUp();
    expectPongFor(rig, {});
    // Once the client has pinged, a null rtt_ms means that no answer was measured, not that no
    // ping was sent yet.
    ASSERT_TRUE(rig.server->waitFor([&] { return rig.server->pingsFromClient() >= 1; }));
    std::string telemetry = rig.core.telemetry_json();
    EXPECT_NE(telemetry.find(R"("rtt_ms":null,"rtt_jitter_ms":0,)"), std::string::npos) << telemetry;
}

TEST(TunnelFraming, ClientPingsAreFollowedByTelemetryAndPongsMeasureTheRoundTrip) {
    TunnelRig rig(35);
    rig.startAndWaitUp();
    // Two telemetry texts must have been preceded by two pings, so the ping count can be checked
    // at once, without another wait.
    ASSERT_TRUE(rig.server->waitFor([&] { return rig.server->telemetryTexts().size() >= 2; }));
    EXPECT_GE(rig.server->pingsFromClient(), 2);
    EXPECT_TRUE(
        eventually([&] { return rig.core.telemetry_json().find(R"("rtt_ms":null)") == std::string::npos; }));
}

TEST(TunnelFraming, ServerCloseGivesTheReasonTheEventAndAReconnect) {
    TunnelRig rig(36);
    rig.startAndWaitUp();
    rig.server->closeConnection();

    ASSERT_TRUE(LogLines::waitFor("客户端：隧道断开，1 秒后重连")) << LogLines::dump();
    EXPECT_TRUE(rig.server->waitFor([&] { return rig.server->authenticated() == 2; }));
    EXPECT_TRUE(rig.waitUp());
    std::string telemetry = rig.core.telemetry_json();
    EXPECT_NE(telemetry.find(R"("category":"tunnel","level":"warn","message":"隧道断开，1 秒后重连")"),
              std::string::npos);
    EXPECT_NE(telemetry.find(R"("category":"tunnel","level":"warn","message":"隧道已断开")"),
              std::string::npos);
    // Losing an established tunnel does not raise this counter. It counts failed attempts, as the
    // handshake tests show, and the one attempt after the close succeeds.
    EXPECT_EQ(rig.core.status().reconnects, 0u);
}

} // namespace
