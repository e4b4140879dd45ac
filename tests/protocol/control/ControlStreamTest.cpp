// The control stream over ENet against the upstream-ENet control host: start messages, status reports,
// host messages to the callbacks, termination, frame requests, input, and hosts that misbehave.
#include "control/ControlStream.h"
#include "CallbackRecorder.h"
#include "ControlHost.h"
#include "ControlTestConnection.h"
#include "CoreLog.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace twtest;
using std::chrono::milliseconds;

// The tests' own statement of the rule: from 7.1.431 on the stream is encrypted, compared number
// by number. 7.2.0 counts because its minor number already decides, 7.1.430 does not. The build
// plays no part.
bool encryptedVersion(const int v[4]) {
    return v[0] > 7 || (v[0] == 7 && (v[1] > 1 || (v[1] == 1 && v[2] >= 431)));
}

bool containsLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool hasLogLine(const std::string& line) {
    return containsLine(CallbackRecorder::instance().logLines(), line);
}

// Polls a condition that no recorded call signals.
bool eventually(const std::function<bool()>& condition,
                milliseconds timeout = CallbackRecorder::kDefaultWait) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it is evaluated at least once even with a
    // timeout of 0. The steady clock keeps the wait independent of changes to the system time.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// For lines written by another thread after it sent a message: the host may have recorded the
// message before the line is logged.
bool waitForLogLine(const std::string& line) {
    return eventually([&] { return hasLogLine(line); });
}

std::vector<int64_t> terminations() {
    std::vector<int64_t> codes;
    for (auto& call : CallbackRecorder::instance().calls(Slot::Terminated)) {
        codes.push_back(call.args[0]);
    }
    return codes;
}

class ControlStreamTest : public ::testing::Test {
  protected:
    // Each step runs only if its counterpart succeeded. The stream is stopped before it is cleaned
    // up, and the host outlives both so that it can still answer the disconnect.
    void TearDown() override {
        if (m_started) {
            controlStreamStop();
        }
        if (m_initialized) {
            controlStreamCleanup();
        }
        if (m_host) {
            m_host->stop();
        }
        setCoreLogSink(nullptr);
    }

    // Starts the host and readies the control stream (stage 5) for it.
    void initialize(ControlConnection connection) {
        ControlHostOptions options;
        // Encryption, key and IV form have to match what the client derives from the same
        // connection, or the host could not open its messages.
        options.encrypted = encryptedVersion(connection.version);
        options.key = kControlTestKey;
        options.ivForm = controlIvForm(connection);
        m_host = std::make_unique<ControlHost>(options);
        ASSERT_TRUE(m_host->start());
        // The port is known only after the host has started. This is why connection is taken by
        // value and completed here, before the stream is prepared with it.
        connection.controlPort = m_host->port();
        prepareControlConnection(connection);
        ASSERT_EQ(controlStreamInit(), 0);
        m_initialized = true;
    }

    // Stage 8, and the host has seen the connection.
    void startStream() {
        ASSERT_EQ(controlStreamStart(), 0);
        // Set before the next assertion, so that TearDown stops the stream even if the host never
        // sees the connection.
        m_started = true;
        ASSERT_TRUE(m_host->waitForConnection());
    }

    void start(const ControlConnection& connection) {
        ASSERT_NO_FATAL_FAILURE(initialize(connection));
        ASSERT_NO_FATAL_FAILURE(startStream());
    }

    // The first report of the stream's end. Other threads that find the peer gone may report after it;
    // the connection delivers only the first.
    void expectTermination(int64_t code) {
        ASSERT_TRUE(CallbackRecorder::instance().waitForCount(Slot::Terminated, 1));
        EXPECT_EQ(terminations()[0], code);
    }

    ControlTimeoutsScope m_timeouts;
    std::unique_ptr<ControlHost> m_host;
    bool m_initialized = false;
    bool m_started = false;
};

// ---- Start and status -------------------------------------------------------------------------------

struct StartCase {
    const char* name;
    ControlConnection connection;
    uint16_t startA;
    uint16_t statusType;
    size_t statusLength;
};

// ControlStreamTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface. TestWithParam would add a second Test base.
class ControlStartTest : public ControlStreamTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ControlStartTest, StartMessagesThenPeriodicStatus) {
    const StartCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.connection));
    EXPECT_EQ(m_host->connectData(), kControlTestConnectData);
    // Two start messages and three reports make the at least five messages asserted below.
    ASSERT_TRUE(m_host->waitForMessages(c.statusType, 3));

    auto messages = m_host->messages();
    ASSERT_GE(messages.size(), 5u);
    bool encrypted = encryptedVersion(c.connection.version);
    EXPECT_EQ(messages[0].type, c.startA);
    EXPECT_EQ(messages[0].payload, (Bytes{0, 0}));
    EXPECT_EQ(messages[1].type, 0x0307);
    EXPECT_EQ(messages[1].payload, Bytes{0});
    for (size_t i = 0; i < messages.size(); i++) {
        const RecordedControlMessage& m = messages[i];
        // A message the host could not open has no meaningful fields, so the test stops here
        // instead of comparing them.
        ASSERT_TRUE(m.opened) << i;
        EXPECT_EQ(m.channel, 0) << i;
        EXPECT_TRUE(m.reliable) << i;
        if (encrypted) {
            // One sequence number per message, in the order they were queued.
            EXPECT_EQ(m.sequenceNumber, i);
            EXPECT_EQ(m.innerLength, m.payload.size());
        } else {
            EXPECT_EQ(readLe16(m.raw, 0), m.type) << "plain framing starts with the type";
        }
        // This test causes no other traffic, so everything after the two start messages has to be
        // a status report.
        if (i >= 2) {
            EXPECT_EQ(m.type, c.statusType) << i;
            EXPECT_EQ(m.payload.size(), c.statusLength) << i;
        }
    }
    // Only this status has a fixed payload. The loss statistics carry a frame number and are
    // compared in a test of their own.
    if (c.statusType == 0x0200) {
        EXPECT_EQ(messages[2].payload, (Bytes{4, 0, 0, 0, 0, 0, 0, 0}));
    }
}

// 414 and 415 lie on either side of the switch to the periodic status, 430 and 431 on either side
// of encryption, where Start A also changes from 0x0305 to 0x0302. The two extended rows differ
// only in the value after the version, which selects the IV form.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ControlStartTest,
    ::testing::Values(StartCase{"generation5", {{5, 0, 0, 0}}, 0x0305, 0x0201, 32},
                      StartCase{"v7_1_414", {{7, 1, 414, 0}}, 0x0305, 0x0201, 32},
                      StartCase{"v7_1_415", {{7, 1, 415, 0}}, 0x0305, 0x0200, 8},
                      StartCase{"v7_1_430_plain", {{7, 1, 430, 0}}, 0x0305, 0x0200, 8},
                      StartCase{"v7_1_431_encrypted", {{7, 1, 431, 0}}, 0x0302, 0x0200, 8},
                      StartCase{"extended_sequence_byte_iv", {{7, 1, 431, -1}, 0x00}, 0x0302, 0x0200, 8},
                      StartCase{"extended_tagged_iv", {{7, 1, 431, -1}, 0x01}, 0x0302, 0x0200, 8}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(ControlStreamTest, LossStatisticsCarryTheLastGoodFrame) {
    ASSERT_NO_FATAL_FAILURE(start({{5, 0, 0, 0}}));
    notifyFrameCompleted(0x0102A0B0, false);
    // Reports sent before the notification still carry the old frame, so the test polls until one
    // with the new number arrives. No other frame follows, so the last report must hold it too.
    ASSERT_TRUE(eventually([&] {
        auto stats = m_host->messages(0x0201);
        return std::any_of(stats.begin(), stats.end(), [](const RecordedControlMessage& m) {
            return readLe64(m.payload, 12) == 0x0102A0B0;
        });
    }));
    // The frame number 0x0102A0B0 stands at offset 12 as B0 A0 02 01, followed by four zero bytes
    // for its upper half. The fixed values are 50 at offset 4, 1000 at offset 8 and 20 at offset
    // 28.
    Bytes expected = {0, 0, 0, 0, 50, 0, 0, 0, 0xE8, 3, 0, 0, 0xB0, 0xA0, 0x02, 0x01,
                      0, 0, 0, 0, 0,  0, 0, 0, 0,    0, 0, 0, 20,   0,    0,    0};
    EXPECT_EQ(m_host->messages(0x0201).back().payload, expected);
}

struct LossStatsCase {
    const char* name;
    ControlConnection connection;
    bool reliable;
};

class LossStatsDeliveryTest : public ControlStreamTest,
                              public ::testing::WithParamInterface<LossStatsCase> {};

// Hosts older than 7.1.415 get loss statistics every 50 ms: extended hosts unreliably (a lost report is
// replaced by the next), the others reliably like every control message.
TEST_P(LossStatsDeliveryTest, LossStatisticsReliableOnlyForOtherHosts) {
    const LossStatsCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.connection));
    ASSERT_TRUE(m_host->waitForMessages(0x0201, 3));
    for (const RecordedControlMessage& m : m_host->messages(0x0201)) {
        EXPECT_EQ(m.channel, 0);
        EXPECT_EQ(m.reliable, c.reliable);
    }
}

// The two hosts differ only in the build number, so the delivery mode can depend on nothing else.
INSTANTIATE_TEST_SUITE_P(Hosts, LossStatsDeliveryTest,
                         ::testing::Values(LossStatsCase{"extended", {{7, 1, 414, -1}}, false},
                                           LossStatsCase{"other", {{7, 1, 414, 0}}, true}),
                         [](const ::testing::TestParamInfo<LossStatsCase>& info) { return info.param.name; });

TEST_F(ControlStreamTest, GettersFollowThePeer) {
    ASSERT_NO_FATAL_FAILURE(start({{7, 1, 431, -1}, 0x01}));
    ASSERT_TRUE(m_host->waitForMessages(0x0200, 2));
    uint32_t rtt = 0;
    uint32_t variance = 0;
    EXPECT_TRUE(ScGetEstimatedRtt(&rtt, &variance));
    EXPECT_LT(rtt, 1000u);
    // Both output pointers may be null when only the existence of an estimate matters; other tests
    // use this to ask whether the peer is connected.
    EXPECT_TRUE(ScGetEstimatedRtt(nullptr, nullptr));
    EXPECT_EQ(ScGetHostFeatureFlags(), 0x3u);

    // Stopped by hand to see the state afterwards. Clearing m_started keeps TearDown from stopping
    // the stream a second time, while the cleanup still runs there.
    controlStreamStop();
    m_started = false;
    EXPECT_TRUE(hasLogLine("ENet peer acknowledged disconnection"));
    EXPECT_TRUE(m_host->waitForClientDisconnect());
    EXPECT_FALSE(ScGetEstimatedRtt(&rtt, &variance));
}

TEST_F(ControlStreamTest, ConnectTimesOutWhenTheHostNeverAnswers) {
    // Shortened before the start, so the failing connection attempt ends after 300 ms.
    controlStreamTimeouts.connectMs = 300;
    ASSERT_NO_FATAL_FAILURE(initialize({{7, 1, 431, 0}}));
    // The host is silenced only after initialize, which needs it running to learn its port.
    m_host->stopAnswering();
    int result = controlStreamStart();
    // If the start succeeded against expectation, TearDown must still stop the stream.
    m_started = result == 0;
    // 10060 is the Winsock error WSAETIMEDOUT, in line with the "timed out" in the log line.
    EXPECT_EQ(result, 10060);
    EXPECT_TRUE(hasLogLine("Failed to establish ENet connection on UDP port " +
                           std::to_string(m_host->port()) + ": timed out"));
    EXPECT_FALSE(ScGetEstimatedRtt(nullptr, nullptr));
}

// ---- Host messages ------------------------------------------------------------------------------------

struct HostMessageCase {
    const char* name;
    uint16_t type;
    Bytes payload;
    Slot slot;
    std::vector<int64_t> args;
    Bytes bytes;
};

const std::array<uint8_t, 10> kLeft = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// These values all have the top bit set and none occurs in kLeft, so a swapped side would show.
const std::array<uint8_t, 10> kRight = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

class ControlHostMessageTest : public ControlStreamTest,
                               public ::testing::WithParamInterface<HostMessageCase> {};

TEST_P(ControlHostMessageTest, ReachesItsCallbackOnCtrlAsyncCb) {
    const HostMessageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({{7, 1, 431, -1}, 0x01}));
    m_host->send(c.type, c.payload);
    ASSERT_TRUE(CallbackRecorder::instance().waitForCount(c.slot, 1));
    auto call = CallbackRecorder::instance().calls(c.slot)[0];
    EXPECT_EQ(call.args, c.args);
    EXPECT_EQ(call.bytes, c.bytes);
    // These callbacks run on a thread of their own, not on the one that receives. A slow
    // application therefore does not hold up the control stream.
    EXPECT_EQ(call.threadName, "CtrlAsyncCb");
}

// Callback arguments do not always follow the wire order. The motion request is sent as controller
// 3, rate 200, type 1 but reported as 3, 1, 200. The 0xFFFF motor value must arrive as 65535 and
// not as -1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ControlHostMessageTest,
    ::testing::Values(
        HostMessageCase{
            "rumble", 0x010B, rumblePayload(2, 0x8000, 0xFFFF), Slot::Rumble, {2, 0x8000, 0xFFFF}, {}},
        HostMessageCase{"trigger_rumble",
                        0x5500,
                        triggerRumblePayload(1, 300, 400),
                        Slot::TriggerRumble,
                        {1, 300, 400},
                        {}},
        HostMessageCase{"motion_request",
                        0x5501,
                        motionRequestPayload(3, 200, 1),
                        Slot::MotionReportRequest,
                        {3, 1, 200},
                        {}},
        HostMessageCase{"controller_led",
                        0x5502,
                        controllerLedPayload(0, 255, 128, 1),
                        Slot::ControllerLed,
                        {0, 255, 128, 1},
                        {}},
        HostMessageCase{
            "adaptive_triggers",
            0x5503,
            adaptiveTriggersPayload(1, 0x03, 0x21, 0x26, kLeft, kRight),
            Slot::AdaptiveTriggers,
            {1, 0x03, 0x21, 0x26},
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA}},
        HostMessageCase{
            "hdr_mode", 0x010E, hdrModePayload(true, std::nullopt), Slot::HdrModeChange, {1}, {}}),
    [](const ::testing::TestParamInfo<HostMessageCase>& info) { return info.param.name; });

TEST_F(ControlStreamTest, HdrModeWithMetadataOfAnExtendedHost) {
    ASSERT_NO_FATAL_FAILURE(start({{7, 1, 431, -1}, 0x01}));
    // Before any HDR message the mode is off and there is no metadata, so the values read later
    // must come from the message.
    EXPECT_FALSE(ScIsHdrModeActive());
    HDR_METADATA metadata;
    EXPECT_FALSE(ScGetHdrMetadata(&metadata));

    std::array<uint16_t, 13> values = {35400, 14600, 8500, 39850, 6550, 2300, 15635,
                                       16450, 1000,  1,    1000,  400,  9};
    m_host->send(0x010E, hdrModePayload(true, values));
    // The getters are read only after the callback was recorded; by then the new state has to be
    // in place.
    ASSERT_TRUE(CallbackRecorder::instance().waitForCount(Slot::HdrModeChange, 1));
    EXPECT_TRUE(ScIsHdrModeActive());
    ASSERT_TRUE(ScGetHdrMetadata(&metadata));
    EXPECT_EQ(metadata.displayPrimaries[1].y, 39850);
    EXPECT_EQ(metadata.whitePoint.x, 15635);
    EXPECT_EQ(metadata.maxDisplayLuminance, 1000);
    EXPECT_EQ(metadata.minDisplayLuminance, 1);
    EXPECT_EQ(metadata.extraValue, 9);

    // The message switches HDR off but carries the same values again. They must not be handed out,
    // because metadata is available only while HDR is on.
    m_host->send(0x010E, hdrModePayload(false, values));
    ASSERT_TRUE(CallbackRecorder::instance().waitForCount(Slot::HdrModeChange, 2));
    EXPECT_EQ(CallbackRecorder::instance().calls(Slot::HdrModeChange)[1].args, std::vector<int64_t>{0});
    EXPECT_FALSE(ScGetHdrMetadata(&metadata));
}

TEST_F(ControlStreamTest, PlainGeneration7HostHasNoExtendedControllerMessages) {
    ASSERT_NO_FATAL_FAILURE(start({{7, 1, 430, 0}}));
    m_host->send(0x5500, triggerRumblePayload(0, 1, 1));
    m_host->send(0x5501, motionRequestPayload(0, 100, 1));
    m_host->send(0x5502, controllerLedPayload(0, 1, 2, 3));
    m_host->send(0x5503, adaptiveTriggersPayload(0, 1, 2, 3, kLeft, kRight));
    // 0x0302 is Start A of the encrypted table and unknown to the generation 7 table this host
    // uses, so it is ignored like the 0x55xx messages.
    m_host->send(0x0302, Bytes(30, 7));
    m_host->send(0x010E,
                 hdrModePayload(true, std::array<uint16_t, 13>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    // Sent last as a fence: once this rumble is recorded, the messages before it have had their
    // turn. The sequence below then shows that only HDR mode and the rumble got through.
    m_host->send(0x010B, rumblePayload(1, 2, 3));
    ASSERT_TRUE(CallbackRecorder::instance().waitForCount(Slot::Rumble, 1));
    EXPECT_EQ(CallbackRecorder::instance().sequence(),
              (std::vector<Slot>{Slot::HdrModeChange, Slot::Rumble}));
    EXPECT_TRUE(ScIsHdrModeActive());
    HDR_METADATA metadata;
    EXPECT_FALSE(ScGetHdrMetadata(&metadata)) << "only extended hosts send metadata";
}

TEST_F(ControlStreamTest, RumblesQueuedWhileTheApplicationIsBusyMerge) {
    ASSERT_NO_FATAL_FAILURE(start({{7, 1, 431, -1}, 0x01}));
    std::atomic<bool> release{false};
    // The hook holds the callback thread inside the LED callback until release is set, so
    // everything that arrives meanwhile has to queue.
    CallbackRecorder::instance().setHook(Slot::ControllerLed, [&](const RecordedCall&) {
        while (!release) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    m_host->send(0x5502, controllerLedPayload(0, 1, 1, 1));
    // The call has to be counted before its hook ends, since the hook waits for release. From here
    // on the callback thread is known to be blocked.
    ASSERT_TRUE(CallbackRecorder::instance().waitForCount(Slot::ControllerLed, 1));
    // Three rumbles for controller 0 should shrink to the newest, 30 and 31. The one for
    // controller 1 must stay separate.
    m_host->send(0x010B, rumblePayload(0, 10, 11));
    m_host->send(0x010B, rumblePayload(0, 20, 21));
    m_host->send(0x010B, rumblePayload(0, 30, 31));
    m_host->send(0x010B, rumblePayload(1, 40, 41));
    // HDR mode is recorded on the receive thread: once it shows, the rumbles before it are queued.
    m_host->send(0x010E, hdrModePayload(true, std::nullopt));
    // The callback cannot serve as the signal here because its thread is still blocked, so the
    // test polls the state that the receive thread sets.
    ASSERT_TRUE(eventually([] { return ScIsHdrModeActive(); }));
    release = true;
    // The HDR event was queued behind the rumbles, so once it is delivered no further rumble can
    // follow and the count below is final.
    ASSERT_TRUE(CallbackRecorder::instance().waitForCount(Slot::HdrModeChange, 1));

    auto rumbles = CallbackRecorder::instance().calls(Slot::Rumble);
    ASSERT_EQ(rumbles.size(), 2u);
    EXPECT_EQ(rumbles[0].args, (std::vector<int64_t>{0, 30, 31}));
    EXPECT_EQ(rumbles[1].args, (std::vector<int64_t>{1, 40, 41}));
    EXPECT_EQ(rumbles[0].threadName, "CtrlAsyncCb");
}

// ---- Termination --------------------------------------------------------------------------------------

struct TerminationCase {
    const char* name;
    ControlConnection connection;
    uint16_t type;
    Bytes payload;
    bool videoSeen;
    int64_t code;
    const char* log;
};

class ControlTerminationTest : public ControlStreamTest,
                               public ::testing::WithParamInterface<TerminationCase> {};

TEST_P(ControlTerminationTest, ReasonIsMappedAndReported) {
    const TerminationCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.connection));
    if (c.videoSeen) {
        // Moves the last seen frame away from 0, which is how the stream knows that video has
        // arrived. Without it a normal end counts as an end before video.
        updateLinkQuality(7);
    }
    m_host->send(c.type, c.payload);
    ASSERT_NO_FATAL_FAILURE(expectTermination(c.code));
    // Checked without waiting, so the line has to be logged before the callback is made.
    EXPECT_TRUE(hasLogLine(c.log));
    // Unlike the controller messages, the end is reported straight from the receive thread.
    EXPECT_EQ(CallbackRecorder::instance().calls(Slot::Terminated)[0].threadName, "ControlRecv");
    // The client leaves at once.
    EXPECT_TRUE(m_host->waitForClientDisconnect());
}

// The three kinds of host used from here on. The plain one sends its termination as 0x0100, the
// two encrypted ones as 0x0109; the extended one differs in its build of -1 and the IV form.
const ControlConnection kPlain = {{7, 1, 430, 0}};
const ControlConnection kEncrypted = {{7, 1, 431, 0}};
const ControlConnection kExtended = {{7, 1, 431, -1}, 0x01};

// The names count the two type bytes. In "five_bytes_read_short" 00 01 FF gives the u16 0x0100 and
// FF is ignored. In "six_bytes_read_long" 00 00 01 00 gives the u32 0x00000100, which is no normal
// end in this layout and is reported as 0x100 even after video.
INSTANTIATE_TEST_SUITE_P(
    Reasons, ControlTerminationTest,
    ::testing::Values(
        TerminationCase{"short_before_video", kPlain, 0x0100, shortTerminationPayload(0x0100), false,
                        SC_ERR_TERMINATED_BEFORE_VIDEO, "Server notified termination reason: 0x0100"},
        TerminationCase{"short_after_video", kPlain, 0x0100, shortTerminationPayload(0x0100), true, 0,
                        "Server notified termination reason: 0x0100"},
        TerminationCase{"five_bytes_read_short",
                        kPlain,
                        0x0100,
                        {0x00, 0x01, 0xFF},
                        false,
                        SC_ERR_TERMINATED_BEFORE_VIDEO,
                        "Server notified termination reason: 0x0100"},
        // A notice too short for its reason is a normal end, never a success before any frame.
        TerminationCase{"type_only_before_video",
                        kPlain,
                        0x0100,
                        {},
                        false,
                        SC_ERR_TERMINATED_BEFORE_VIDEO,
                        "Server notified termination without a reason"},
        TerminationCase{"three_bytes_before_video",
                        kEncrypted,
                        0x0109,
                        {0x23},
                        false,
                        SC_ERR_TERMINATED_BEFORE_VIDEO,
                        "Server notified termination without a reason"},
        TerminationCase{"type_only_after_video",
                        kExtended,
                        0x0109,
                        {},
                        true,
                        0,
                        "Server notified termination without a reason"},
        TerminationCase{"six_bytes_read_long",
                        kPlain,
                        0x0100,
                        {0x00, 0x00, 0x01, 0x00},
                        true,
                        0x100,
                        "Server notified termination reason: 0x00000100"},
        TerminationCase{"long_before_video", kExtended, 0x0109, longTerminationPayload(0x80030023), false,
                        SC_ERR_TERMINATED_BEFORE_VIDEO, "Server notified termination reason: 0x80030023"},
        TerminationCase{"long_after_video", kExtended, 0x0109, longTerminationPayload(0x80030023), true, 0,
                        "Server notified termination reason: 0x80030023"},
        TerminationCase{"start_failure", kEncrypted, 0x0109, longTerminationPayload(0x800E9302), true,
                        SC_ERR_HOST_START_FAILURE, "Server notified termination reason: 0x800e9302"},
        TerminationCase{"encoder_failure", kEncrypted, 0x0109, longTerminationPayload(0x800E9403), false,
                        SC_ERR_HOST_ENCODER_FAILURE, "Server notified termination reason: 0x800e9403"},
        TerminationCase{"other_reason", kEncrypted, 0x0109, longTerminationPayload(0x00000042), true, 0x42,
                        "Server notified termination reason: 0x00000042"}),
    [](const ::testing::TestParamInfo<TerminationCase>& info) { return info.param.name; });

TEST_F(ControlStreamTest, ReasonSentJustBeforeTheHostsDisconnectStillArrives) {
    ASSERT_NO_FATAL_FAILURE(start(kEncrypted));
    m_host->sendThenDisconnect(0x0109, longTerminationPayload(0x800E9403));
    // The disconnect follows right behind the reason. The client has to read the messages already
    // received before it acts on the disconnect, or the application would get -1 instead of the
    // host's reason.
    ASSERT_NO_FATAL_FAILURE(expectTermination(SC_ERR_HOST_ENCODER_FAILURE));
}

TEST_F(ControlStreamTest, HostDisconnectWithoutReasonEndsTheSession) {
    ASSERT_NO_FATAL_FAILURE(start(kExtended));
    // The first status report shows that the stream is fully running, so the disconnect does not
    // hit the start.
    ASSERT_TRUE(m_host->waitForMessages(0x0200, 1));
    m_host->disconnect();
    ASSERT_NO_FATAL_FAILURE(expectTermination(-1));
    EXPECT_TRUE(hasLogLine("ENet disconnect event pending"));
    // Either line is correct: the disconnect event may be read in time, or the wait for it may run
    // out first. The code is -1 both ways.
    EXPECT_TRUE(hasLogLine("Control stream received unexpected disconnect event") ||
                hasLogLine("Disconnect event timeout expired"));
}

TEST_F(ControlStreamTest, HostThatStopsAnsweringEndsTheSessionAfterThePeerTimeout) {
    // The peer timeouts are lowered before the start so that ENet gives up on the silent host
    // within the test's waiting time. The graceful disconnect is cut to 100 ms because this host
    // will not acknowledge it either.
    controlStreamTimeouts.peerTimeoutMinimumMs = 400;
    controlStreamTimeouts.peerTimeoutMaximumMs = 2000;
    controlStreamTimeouts.gracefulDisconnectMs = 100;
    ASSERT_NO_FATAL_FAILURE(start(kExtended));
    ASSERT_TRUE(m_host->waitForMessages(0x0200, 1));
    EXPECT_TRUE(ScGetEstimatedRtt(nullptr, nullptr));
    m_host->stopAnswering();
    ASSERT_NO_FATAL_FAILURE(expectTermination(-1));
    EXPECT_TRUE(hasLogLine("Control stream received unexpected disconnect event"));
    // With the peer gone there is no estimate any more, although the stream has not been stopped
    // yet.
    EXPECT_FALSE(ScGetEstimatedRtt(nullptr, nullptr));
}

TEST_F(ControlStreamTest, ReliableDataUnacknowledgedKeepsTheStreamBusy) {
    controlStreamTimeouts.gracefulDisconnectMs = 100;
    ASSERT_NO_FATAL_FAILURE(start(kExtended));
    ASSERT_TRUE(m_host->waitForMessages(0x0200, 1));
    // From here on nothing is acknowledged, so the reliable input packet stays outstanding.
    m_host->stopAnswering();
    const uint8_t packet[] = {0, 0, 0, 8, 1, 2, 3, 4};
    ASSERT_EQ(sendInputPacketOnControlStream(packet, sizeof(packet), 2, 1, false), 0);
    EXPECT_TRUE(isControlStreamBusy());
    // Flushing sends what is queued but cannot replace the missing acknowledgement, so the stream
    // is still busy afterwards.
    flushControlStream();
    EXPECT_TRUE(isControlStreamBusy());
}

// ---- Frame requests -----------------------------------------------------------------------------------

struct IdrCase {
    const char* name;
    ControlConnection connection;
    uint32_t lastSeenFrame;
    uint16_t type;
    uint8_t channel;
    Bytes payload;
};

// Builds the expected payload: first, last and a zero as little-endian 64-bit values. For 1 and
// 195 that is 01 and C3, each followed by seven zero bytes, and then eight zeros.
Bytes invalidation(uint64_t first, uint64_t last) {
    Bytes out;
    for (uint64_t value : {first, last, uint64_t{0}}) {
        for (int i = 0; i < 8; i++) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    return out;
}

class ControlIdrTest : public ControlStreamTest, public ::testing::WithParamInterface<IdrCase> {};

TEST_P(ControlIdrTest, RequestGoesOutAsTheTableSays) {
    const IdrCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.connection));
    // On encrypted hosts the IDR request has the same type as Start A. Start B comes after Start
    // A, so waiting for it makes sure that Start A is already in the count and is not mistaken for
    // the request.
    ASSERT_TRUE(m_host->waitForMessages(0x0307, 1)); // Start B
    size_t before = m_host->messages(c.type).size();
    if (c.lastSeenFrame != 0) {
        updateLinkQuality(c.lastSeenFrame);
    }
    ScRequestIdrFrame();
    ASSERT_TRUE(m_host->waitForMessages(c.type, before + 1));
    auto request = m_host->messages(c.type).back();
    EXPECT_EQ(request.payload, c.payload);
    EXPECT_EQ(request.channel, c.channel);
    EXPECT_TRUE(request.reliable);
    // Polled because the host can record the request before the sending thread writes its log
    // line.
    EXPECT_TRUE(waitForLogLine("IDR frame request sent"));
}

// Tables that do not use Start A for this ask for a range of up to 32 frames before the last seen
// one: 10 gives 0 to 10, 100 gives 68 to 100. Extended hosts get the request on channel 1, the
// others on channel 0.
INSTANTIATE_TEST_SUITE_P(
    Tables, ControlIdrTest,
    ::testing::Values(IdrCase{"range_from_zero", {{5, 0, 0, 0}}, 10, 0x0301, 0, invalidation(0, 10)},
                      IdrCase{"range_of_32", {{5, 0, 0, 0}}, 100, 0x0301, 0, invalidation(68, 100)},
                      IdrCase{"no_frame_yet", {{7, 1, 430, -1}}, 0, 0x0301, 1, invalidation(0, 0)},
                      IdrCase{"start_a_encrypted", kEncrypted, 50, 0x0302, 0, {0, 0}},
                      IdrCase{"start_a_extended", kExtended, 50, 0x0302, 1, {0, 0}}),
    [](const ::testing::TestParamInfo<IdrCase>& info) { return info.param.name; });

// Invalidation is usable only if the host supports it and the decoder can do it for the negotiated
// codec, H.264 here, so both are set.
ControlConnection rfiConnection() {
    ControlConnection c = kExtended;
    c.hostSupportsRfi = true;
    c.decoderCapabilities = CAPABILITY_RFI_H264;
    return c;
}

TEST_F(ControlStreamTest, QueuedInvalidationsMergeIntoOneRange) {
    ASSERT_NO_FATAL_FAILURE(initialize(rfiConnection()));
    ASSERT_TRUE(isRfiUsable());
    // The ranges are queued before the stream starts, so nothing takes them out early. They run
    // from 1 to 5 up to 191 to 195 and should merge into 1 to 195, including the gaps between
    // them.
    for (uint32_t i = 0; i < 20; i++) {
        requestInvalidateReferenceFrames(10 * i + 1, 10 * i + 5);
    }
    ASSERT_NO_FATAL_FAILURE(startStream());
    ASSERT_TRUE(m_host->waitForMessages(0x0301, 1));
    EXPECT_TRUE(waitForLogLine("Invalidate reference frame request sent (1 to 195)"));
    auto requests = m_host->messages(0x0301);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].payload, invalidation(1, 195));
    EXPECT_EQ(requests[0].channel, 1);
    // Twenty ranges still fit in the list, so no IDR frame is needed.
    EXPECT_FALSE(hasLogLine("IDR frame request sent"));
}

TEST_F(ControlStreamTest, TheTwentyFirstInvalidationBecomesAnIdrRequest) {
    ASSERT_NO_FATAL_FAILURE(initialize(rfiConnection()));
    // One range more than the list holds. The frames to invalidate can no longer all be recorded,
    // so a full IDR frame is requested instead.
    for (uint32_t i = 0; i < 21; i++) {
        requestInvalidateReferenceFrames(10 * i + 1, 10 * i + 5);
    }
    EXPECT_TRUE(hasLogLine("RFI range list reached maximum size limit"));
    ASSERT_NO_FATAL_FAILURE(startStream());
    // Two messages of this type: Start A from the start itself, then the IDR request, which an
    // extended host gets on channel 1.
    ASSERT_TRUE(m_host->waitForMessages(0x0302, 2));
    EXPECT_TRUE(waitForLogLine("IDR frame request sent"));
    auto startA = m_host->messages(0x0302);
    ASSERT_EQ(startA.size(), 2u);
    EXPECT_EQ(startA[1].channel, 1);
    // The IDR frame superseded every queued range: the fence below arrives alone.
    requestInvalidateReferenceFrames(300, 301);
    ASSERT_TRUE(m_host->waitForMessages(0x0301, 1));
    EXPECT_EQ(m_host->messages(0x0301)[0].payload, invalidation(300, 301));
}

TEST_F(ControlStreamTest, WithoutUsableRfiAnInvalidationAsksForAnIdrFrame) {
    ControlConnection c = rfiConnection();
    c.decoderCapabilities = CAPABILITY_RFI_HEVC; // not for the negotiated H.264
    ASSERT_NO_FATAL_FAILURE(start(c));
    EXPECT_FALSE(isRfiUsable());
    requestInvalidateReferenceFrames(5, 9);
    ASSERT_TRUE(m_host->waitForMessages(0x0302, 2));
    EXPECT_TRUE(waitForLogLine("IDR frame request sent"));
    // The IDR request has already arrived, so an invalidation sent in its place or ahead of it
    // would be here by now.
    EXPECT_TRUE(m_host->messages(0x0301).empty());
}

TEST_F(ControlStreamTest, LongTermReferenceAcknowledgement) {
    ASSERT_NO_FATAL_FAILURE(start(rfiConnection()));
    // Only the frame flagged as a long-term reference is acknowledged; frame 78 completes without
    // the flag. The payload is the frame number as a little-endian value, padded with zeros to 8
    // bytes.
    notifyFrameCompleted(77, true);
    notifyFrameCompleted(78, false);
    ASSERT_TRUE(m_host->waitForMessages(0x0350, 1));
    auto acks = m_host->messages(0x0350);
    EXPECT_EQ(acks[0].payload, (Bytes{77, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(acks[0].channel, 1);
    EXPECT_TRUE(acks[0].reliable);
}

TEST_F(ControlStreamTest, NonExtendedHostsGetNoLongTermReferenceAcknowledgement) {
    ControlConnection c = rfiConnection();
    // The version stays 7.1.431 and invalidation stays usable. Only the build changes, so a
    // missing acknowledgement can only be due to the host not being extended.
    c.version[3] = 0;
    ASSERT_NO_FATAL_FAILURE(start(c));
    notifyFrameCompleted(77, true);
    requestInvalidateReferenceFrames(80, 81); // handled after the acknowledgement would have been
    ASSERT_TRUE(m_host->waitForMessages(0x0301, 1));
    EXPECT_TRUE(m_host->messages(0x0350).empty());
}

// ---- Input and FEC status -------------------------------------------------------------------------------

struct InputCase {
    const char* name;
    ControlConnection connection;
    uint8_t channel;
    uint32_t flags;
    uint16_t type;
    uint8_t receivedChannel;
    bool receivedReliable;
};

class ControlInputTest : public ControlStreamTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(ControlInputTest, PacketArrivesAsInputData) {
    const InputCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.connection));
    // The first four bytes are the big-endian length of the other twelve. The host must get all 16
    // bytes, with this length still in front.
    const uint8_t packet[] = {0, 0, 0, 12, 0x0A, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(sendInputPacketOnControlStream(packet, sizeof(packet), c.channel, c.flags, false), 0);
    ASSERT_TRUE(m_host->waitForMessages(c.type, 1));
    auto input = m_host->messages(c.type)[0];
    EXPECT_EQ(input.payload, Bytes(packet, packet + sizeof(packet)));
    EXPECT_EQ(input.channel, c.receivedChannel);
    EXPECT_EQ(input.reliable, c.receivedReliable);
}

// Extended hosts get the packet as requested, except that channel 60 is out of range and falls
// back to 0. For the other hosts channel and flags are overridden: channel 3 with flag 0 arrives
// reliably on channel 0.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ControlInputTest,
    ::testing::Values(InputCase{"extended_unreliable", kExtended, 3, 0, 0x0206, 3, false},
                      InputCase{"extended_unsequenced", kExtended, 5, 2, 0x0206, 5, false},
                      InputCase{"extended_reliable", kExtended, 0x12, 1, 0x0206, 0x12, true},
                      InputCase{"extended_channel_out_of_range", kExtended, 60, 1, 0x0206, 0, true},
                      InputCase{"gfe_host_always_reliable_on_0", kEncrypted, 3, 0, 0x0206, 0, true},
                      InputCase{"generation5", {{5, 0, 0, 0}}, 3, 0, 0x0207, 0, true}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

TEST_F(ControlStreamTest, InputTooLongForTheEncryptedFramingIsRefused) {
    ASSERT_NO_FATAL_FAILURE(start(kExtended));
    // The encrypted framing counts 4 bytes of sequence number, 16 of tag and 4 of inner header
    // along with the packet. 65512 + 24 = 65536 is one more than the 16-bit length field can hold.
    std::vector<uint8_t> packet(65512);
    EXPECT_EQ(sendInputPacketOnControlStream(packet.data(), packet.size(), 2, 1, false), -1);
    EXPECT_TRUE(hasLogLine("Failed to encrypt control stream message"));
    // A refused packet must not damage the stream. 2000 bytes exceed ENet's default MTU, so this
    // one also travels in fragments and has to be put together again.
    packet.resize(2000);
    EXPECT_EQ(sendInputPacketOnControlStream(packet.data(), packet.size(), 2, 1, false), 0);
    ASSERT_TRUE(m_host->waitForMessages(0x0206, 1));
    EXPECT_EQ(m_host->messages(0x0206)[0].payload.size(), 2000u);
}

TEST_F(ControlStreamTest, FrameFecStatusGoesOutUnsequencedBeforeTheStatus) {
    ASSERT_NO_FATAL_FAILURE(start(kExtended));
    uint8_t record[FRAME_FEC_STATUS_LENGTH];
    for (size_t i = 0; i < sizeof(record); i++) {
        record[i] = static_cast<uint8_t>(0xA0 + i);
    }
    queueFrameFecStatus(record);
    // The same buffer is changed after it was queued. The first message must still begin with
    // 0xA0, so queueing has to copy the record and not keep the pointer.
    record[0] = 0x01;
    queueFrameFecStatus(record);
    // In this direction 0x5502 is the FEC status; the same code from the host is the controller
    // LED. Types are therefore to be read together with their sender.
    ASSERT_TRUE(m_host->waitForMessages(0x5502, 2));
    auto status = m_host->messages(0x5502);
    EXPECT_EQ(status[0].payload[0], 0xA0);
    EXPECT_EQ(status[1].payload, Bytes(record, record + sizeof(record)));
    // Sent without a delivery guarantee, unlike the other reports to this host, which go out
    // reliably.
    EXPECT_FALSE(status[0].reliable);
    EXPECT_EQ(status[0].channel, 0);
}

} // namespace
