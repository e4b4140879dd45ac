// The event list, its duplicate suppression and message cleaning, the sample history and json_escape.
#include "TunnelEventLog.h"
#include "TunnelJson.h"

#include <gtest/gtest.h>

namespace {

struct EventInput {
    std::string category;
    std::string level;
    std::string message;
    uint64_t time;
};

struct EventCase {
    const char* name;
    std::vector<EventInput> inputs;
    std::vector<std::string> expectedMessages; // "category|message" of the kept events, oldest first
};

void PrintTo(const EventCase& row, std::ostream* out) {
    *out << row.name;
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

std::vector<EventCase> eventCases() {
    return {
        {"Repeat999MsApartIsSuppressed",
         {{"tunnel", "warn", "隧道已断开", 10000}, {"tunnel", "warn", "隧道已断开", 10999}},
         {"tunnel|隧道已断开"}},
        {"Repeat1000MsApartIsKept",
         {{"tunnel", "warn", "隧道已断开", 10000}, {"tunnel", "warn", "隧道已断开", 11000}},
         {"tunnel|隧道已断开", "tunnel|隧道已断开"}},
        {"OtherCategoryIsNotSuppressed",
         {{"tunnel", "warn", "x", 10000}, {"queue", "warn", "x", 10001}},
         {"tunnel|x", "queue|x"}},
        {"LevelIsNotPartOfTheKey",
         {{"tunnel", "info", "x", 10000}, {"tunnel", "warn", "x", 10500}},
         {"tunnel|x"}},
        {"EarlierTimeIsNotSuppressed",
         {{"tunnel", "warn", "x", 10000}, {"tunnel", "warn", "x", 9990}},
         {"tunnel|x", "tunnel|x"}},
        {"ControlBytesAreDropped", {{"tunnel", "warn", "a\tb\nc\x01", 10000}}, {"tunnel|abc"}},
        {"OnlyControlBytesRecordNothing",
         {{"tunnel", "warn", "\r\n\t\x1f", 10000}, {"tunnel", "warn", "", 10000}},
         {}},
        {"LongTextIsCutAtACharacterStart",
         {{"media", "info", repeat("流", 57), 10000}},
         {"media|" + repeat("流", 53) + "…"}},
        {"TextOf160BytesIsKeptWhole",
         {{"media", "info", repeat("a", 160), 10000}},
         {"media|" + repeat("a", 160)}},
    };
}

class TunnelAddEvent : public ::testing::TestWithParam<EventCase> {};

TEST_P(TunnelAddEvent, KeepsWhatTheRulesAllow) {
    TunnelEventLog log;
    for (const EventInput& input : GetParam().inputs) {
        log.add(input.category, input.level, input.message, input.time);
    }
    std::vector<std::string> kept;
    for (const TunnelEvent& event : log.events()) {
        kept.push_back(event.category + "|" + event.message);
    }
    EXPECT_EQ(kept, GetParam().expectedMessages);
}

INSTANTIATE_TEST_SUITE_P(Rows, TunnelAddEvent, ::testing::ValuesIn(eventCases()),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

TEST(TunnelEventLogLimits, The101stEventAndThe301stSampleDropTheFirst) {
    TunnelEventLog log;
    for (int i = 0; i < 101; ++i) {
        log.add("tunnel", "info", "event " + std::to_string(i), 1000 + static_cast<uint64_t>(i));
    }
    ASSERT_EQ(log.events().size(), 100u);
    EXPECT_EQ(log.events().front().message, "event 1");
    EXPECT_EQ(log.events().back().message, "event 100");

    for (uint64_t i = 0; i < 301; ++i) {
        TelemetrySample sample;
        sample.time_unix_ms = 1000 + i;
        log.addSample(sample);
    }
    ASSERT_EQ(log.samples().size(), 300u);
    EXPECT_EQ(log.samples().front().time_unix_ms, 1001u);
}

TEST(TunnelEventLogLimits, AtMost256KeysAndTheOldestGoesFirst) {
    TunnelEventLog log;
    for (int i = 0; i < 256; ++i) {
        log.add("k", "info", std::to_string(i), 5000 + static_cast<uint64_t>(i));
    }
    EXPECT_EQ(log.keyCount(), 256u);
    log.add("k", "info", "new", 6000);
    EXPECT_EQ(log.keyCount(), 256u);
    // "0" was the oldest key: its repeat within a second is no longer suppressed.
    log.add("k", "info", "0", 6001);
    EXPECT_EQ(log.events().back().message, "0");
    // "2" is still known: its repeat 800 ms later is suppressed.
    size_t before = log.events().size();
    log.add("k", "info", "2", 5802);
    EXPECT_EQ(log.events().size(), before);
}

TEST(TunnelJson, EscapesQuotesBackslashesAndControlBytesOnly) {
    EXPECT_EQ(jsonEscape(""), "\"\"");
    EXPECT_EQ(jsonEscape("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(jsonEscape(std::string("\x01\n\x1f", 3)), "\"\\u0001\\u000a\\u001f\"");
    EXPECT_EQ(jsonEscape("隧道/\x7f"), "\"隧道/\x7f\"");
}

TEST(TunnelJson, EventsAndHistoryArrays) {
    TunnelEventLog log;
    EXPECT_EQ(log.eventsJson(), "[]");
    EXPECT_EQ(log.historyJson(), "[]");
    log.add("queue", "warn", "say \"hi\"", 42);
    EXPECT_EQ(log.eventsJson(),
              R"([{"time_unix_ms":42,"category":"queue","level":"warn","message":"say \"hi\""}])");
    TelemetrySample sample;
    sample.time_unix_ms = 7;
    sample.rtt_ms = 3;
    sample.tunnel_up = true;
    log.addSample(sample);
    EXPECT_EQ(log.historyJson(),
              R"([{"time_unix_ms":7,"rtt_ms":3,"rtt_jitter_ms":0,"tcp_bytes_up":0,"tcp_bytes_down":0,)"
              R"("udp_bytes_up":0,"udp_bytes_down":0,"active_tcp_streams":0,"active_udp_flows":0,)"
              R"("queued_bytes":0,"reconnects":0,"udp_local_dropped":0,"udp_probe_sent":0,"udp_probe_ack":0,)"
              R"("udp_auth_rejected":0,"tunnel_up":true}])");
}

} // namespace
