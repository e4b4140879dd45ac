// The telemetry and metrics snapshot texts, the statistics text intake and the "[stats]" line. Ages of
// seconds are reached by moving the tunnel clock forward.
#include "TunnelTestHarness.h"

#include "platform/TunnelClock.h"

#include <gtest/gtest.h>

#include <regex>

using namespace tunneltest;
using tunnelserver::frameBytes;

namespace {

const std::vector<std::string> TELEMETRY_KEYS = {"schema",
                                                 "updated_unix_ms",
                                                 "pid",
                                                 "role",
                                                 "device_name",
                                                 "tunnel_up",
                                                 "connected_seconds",
                                                 "rtt_ms",
                                                 "rtt_jitter_ms",
                                                 "transport",
                                                 "tcp_bytes_up",
                                                 "tcp_bytes_down",
                                                 "udp_bytes_up",
                                                 "udp_bytes_down",
                                                 "udp_local_dropped",
                                                 "reconnects",
                                                 "active_tcp_streams",
                                                 "active_udp_flows",
                                                 "queued_bytes",
                                                 "udp_last_success_age_ms",
                                                 "udp_probe_sent",
                                                 "udp_probe_ack",
                                                 "udp_auth_rejected",
                                                 "udp_data_received",
                                                 "udp_last_send_error",
                                                 "udp_hello_received",
                                                 "udp_hello_ack_sent",
                                                 "udp_session_rejected",
                                                 "udp_reply_errors",
                                                 "udp_reply_route_pinned",
                                                 "udp_redundancy",
                                                 "udp_redundancy_gap_ms",
                                                 "udp_redundant_sent",
                                                 "udp_duplicate_received",
                                                 "peer_report_age_ms",
                                                 "peer_report_json",
                                                 "media_age_ms",
                                                 "media"};

// A text shaped like the video decoder's statistics.
const std::string DECODER_STATS =
    R"({"fps":59.9,"received_fps":60.0,"network_frame_drop_percent":0.1,"pacing_frame_drop_percent":0.0,)"
    R"("decode_ms":1.8,"queue_ms":0.4,"render_ms":2.1,"host_processing_ms":3.2,"stream_rtt_ms":4,)"
    R"("stream_rtt_variance_ms":1,"width":1920,"height":1080})";

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(TunnelTelemetry, MembersAreStrictJsonInOrderAndTheServerGetsThemWithoutEvents) {
    TunnelRig rig(70);
    rig.startAndWaitUp();
    ASSERT_TRUE(eventually([&] { return rig.core.udp_direct_ok(); }));
    std::vector<std::string> withEvents = TELEMETRY_KEYS;
    withEvents.push_back("events");
    std::string telemetry = rig.core.telemetry_json();
    EXPECT_EQ(jsonKeys(telemetry), withEvents) << telemetry;
    EXPECT_EQ(jsonValue(telemetry, "role"), "\"client\"");
    EXPECT_EQ(jsonValue(telemetry, "transport"), "\"udp\"");
    EXPECT_EQ(jsonValue(telemetry, "udp_redundancy"), "\"off\"");
    EXPECT_EQ(jsonValue(telemetry, "udp_redundancy_gap_ms"), "2");
    EXPECT_EQ(jsonValue(telemetry, "peer_report_age_ms"), "-1");
    EXPECT_NE(jsonValue(telemetry, "udp_last_success_age_ms"), "null");
    EXPECT_EQ(jsonValue(telemetry, "events.0.message"), "\"隧道已建立并通过认证\"");

    ASSERT_TRUE(rig.server->waitFor([&] { return !rig.server->telemetryTexts().empty(); }));
    EXPECT_EQ(jsonKeys(rig.server->telemetryTexts()[0]), TELEMETRY_KEYS);

    ASSERT_TRUE(eventually([&] { return contains(rig.core.metrics_snapshot_json(), R"("history":[{)"); }));
    std::string snapshot = rig.core.metrics_snapshot_json();
    EXPECT_EQ(jsonKeys(snapshot),
              (std::vector<std::string>{"schema", "updated_unix_ms", "role", "events", "history"}));
    EXPECT_EQ(jsonKeys(snapshot, "history.0"),
              (std::vector<std::string>{
                  "time_unix_ms", "rtt_ms", "rtt_jitter_ms", "tcp_bytes_up", "tcp_bytes_down", "udp_bytes_up",
                  "udp_bytes_down", "active_tcp_streams", "active_udp_flows", "queued_bytes", "reconnects",
                  "udp_local_dropped", "udp_probe_sent", "udp_probe_ack", "udp_auth_rejected", "tunnel_up"}));
    EXPECT_EQ(jsonKeys(snapshot, "events.0"),
              (std::vector<std::string>{"time_unix_ms", "category", "level", "message"}));
}

TEST(TunnelTelemetry, RoundTripIsNullBeforeAPongAndEightSecondsAfterTheLast) {
    tunnelserver::ServerOptions options;
    tunnelserver::ConnectionScript quiet;
    quiet.answerPings = false;
    options.scripts = {quiet};
    TunnelRig rig(71, options);
    rig.startAndWaitUp();
    EXPECT_TRUE(contains(rig.core.telemetry_json(), R"("rtt_ms":null,)"));

    ASSERT_TRUE(rig.server->waitFor([&] { return rig.server->pingsFromClient() >= 1; }));
    advanceTunnelClock(300);
    rig.server->inject(frameBytes(tunnelserver::PONG, 0));
    ASSERT_TRUE(eventually([&] { return !contains(rig.core.telemetry_json(), R"("rtt_ms":null,)"); }));
    std::string rtt = jsonValue(rig.core.telemetry_json(), "rtt_ms");
    ASSERT_GE(std::stoi(rtt), 1) << rtt;
    ASSERT_TRUE(
        eventually([&] { return contains(rig.core.metrics_snapshot_json(), R"("rtt_ms":)" + rtt + ","); }));

    advanceTunnelClock(8000);
    EXPECT_TRUE(contains(rig.core.telemetry_json(), R"("rtt_ms":null,)"));
    // The next sample shows 0 while the jitter stays.
    ASSERT_TRUE(
        eventually([&] { return jsonValue(rig.core.metrics_snapshot_json(), "history.-1.rtt_ms") == "0"; }));
    EXPECT_NE(jsonValue(rig.core.telemetry_json(), "rtt_jitter_ms"), "0");
}

TEST(TunnelTelemetry, StatisticsTextOf4096BytesIsStoredAndOneOf4097Ignored) {
    TarnetTunnelCore core;
    std::string fits = R"({"pad":")" + std::string(4096 - 10, 'a') + R"("})";
    ASSERT_EQ(fits.size(), 4096u);
    TarnetTunnelCore::set_client_stats_text(fits);
    std::string tooLong = R"({"pad":")" + std::string(4097 - 10, 'b') + R"("})";
    TarnetTunnelCore::set_client_stats_text(tooLong);
    std::string telemetry = core.telemetry_json();
    EXPECT_TRUE(contains(telemetry, R"("media":)" + fits + ","));
    EXPECT_FALSE(contains(telemetry, "bbbb"));
}

TEST(TunnelTelemetry, DecoderStatisticsAppearAsMediaUntilFiveSecondsOld) {
    TunnelRig rig(72);
    rig.startAndWaitUp();
    EXPECT_EQ(jsonValue(rig.core.telemetry_json(), "media_age_ms"), "-1");
    EXPECT_TRUE(contains(rig.core.telemetry_json(), R"("media":null,)"));

    TarnetTunnelCore::set_client_stats_text(DECODER_STATS);
    EXPECT_TRUE(contains(rig.core.telemetry_json(), R"("media":)" + DECODER_STATS + ","));
    ASSERT_TRUE(eventually([&] { return contains(rig.core.telemetry_json(), "媒体会话已开始"); }));

    advanceTunnelClock(5000);
    std::string telemetry = rig.core.telemetry_json();
    EXPECT_TRUE(contains(telemetry, R"("media":null,)")) << telemetry;
    EXPECT_GE(std::stoll(jsonValue(telemetry, "media_age_ms")), 5000);
    EXPECT_TRUE(eventually([&] {
        return contains(rig.core.telemetry_json(),
                        R"("category":"media","level":"info","message":"媒体会话已结束")");
    }));
}

TEST(TunnelTelemetry, DeviceNameIsCutAt128BytesAndEscaped) {
    TunnelRig rig(73);
    rig.config.device_name = "\"" + std::string(199, 'd');
    rig.startAndWaitUp();
    std::string telemetry = rig.core.telemetry_json();
    EXPECT_TRUE(contains(telemetry, R"("device_name":"\")" + std::string(127, 'd') + R"(",)")) << telemetry;
}

TEST(TunnelTelemetry, EmptyDeviceNameKeepsTheComputerName) {
    TarnetTunnelCore core;
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof(name) - 1), 0);
    EXPECT_EQ(jsonValue(core.telemetry_json(), "device_name"), std::string("\"") + name + "\"");
}

TEST(TunnelTelemetry, StatsLineEveryFiveSecondsInItsFormat) {
    TunnelRig rig(74);
    rig.startAndWaitUp();
    advanceTunnelClock(5000);
    ASSERT_TRUE(LogLines::waitFor("[stats] ")) << LogLines::dump();
    std::string line;
    for (const std::string& candidate : LogLines::lines()) {
        if (candidate.rfind("[stats] ", 0) == 0) {
            line = candidate;
        }
    }
    std::regex format(
        R"(\[stats\] epoch_ms=\d+ t=\d{2}:\d{2}:\d{2}\.\d{3} up=1 rtt_ms=\d+ tcp_up_B=0 tcp_down_B=0 )"
        R"(udp_up_B=0 udp_down_B=0 tcp_up_Mbps=0\.000 tcp_down_Mbps=0\.000 udp_up_Mbps=0\.000 )"
        R"(udp_down_Mbps=0\.000 drop=0 streams=0 reconn=0)");
    EXPECT_TRUE(std::regex_match(line, format)) << line;
}

} // namespace
