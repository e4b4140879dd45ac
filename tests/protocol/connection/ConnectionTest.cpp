#include "connection/Connection.h"
#include "CallbackRecorder.h"
#include "connection/StageOperations.h"
#include "FakeStageOperations.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using twtest::CallbackRecorder;
using twtest::FakeStageOperations;
using twtest::RecordedCall;
using twtest::Slot;

namespace {

// A late, wrongly started second delivery would show up well within this; it only bounds the
// checks that something does NOT happen.
constexpr std::chrono::milliseconds kQuietPeriod{200};

CallbackRecorder& recorder() {
    return CallbackRecorder::instance();
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        recorder().reset();
        FakeStageOperations::install();
        ScInitStreamSettings(&settings);
        settings.width = 1920;
        settings.height = 1080;
        settings.fps = 60;
        settings.bitrateKbps = 20000;
        settings.packetSize = 1392;
        settings.remoteMode = REMOTE_MODE_LOCAL;
        settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
        settings.videoFormats = VFMT_H264;
        server = SERVER_INFORMATION{"127.0.0.1", "7.1.431.-1", nullptr, "rtsp://127.0.0.1:48010", SCM_H264};
        connection = recorder().connectionCallbacks();
        video = recorder().videoCallbacks();
        audio = recorder().audioCallbacks();
    }

    void TearDown() override {
        ScStopConnection();
        FakeStageOperations::uninstall();
    }

    int start(void* decoderContext = nullptr, int decoderFlags = 0, void* audioContext = nullptr,
              int audioFlags = 0) {
        return ScStartConnection(&server, &settings, &connection, &video, &audio, decoderContext,
                                 decoderFlags, audioContext, audioFlags);
    }

    SERVER_INFORMATION server{};
    STREAM_SETTINGS settings{};
    CONNECTION_CALLBACKS connection{};
    VIDEO_DECODER_CALLBACKS video{};
    AUDIO_OUTPUT_CALLBACKS audio{};
};

// ---- Validation and fix-ups -------------------------------------------------------------------------

struct ValidationCase {
    const char* name;
    std::function<void(SERVER_INFORMATION&, STREAM_SETTINGS&, VIDEO_DECODER_CALLBACKS&)> edit;
    int result;
    const char* expectedLog;  // a whole log line that must appear; null for none
    const char* forbiddenLog; // a whole log line that must not appear; null for none
    int height = -1;          // expected values in the core's copy; -1 = not checked
    int packetSize = -1;
    int videoCapabilities = -1;
    int rtspPort = -1;
};

class ValidationTest : public ConnectionTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ValidationTest, AppliesRule) {
    const ValidationCase& c = GetParam();
    c.edit(server, settings, video);

    ASSERT_EQ(start(), c.result);

    std::vector<std::string> lines = recorder().logLines();
    if (c.expectedLog != nullptr) {
        EXPECT_TRUE(contains(lines, c.expectedLog)) << "missing log line: " << c.expectedLog;
    }
    if (c.forbiddenLog != nullptr) {
        EXPECT_FALSE(contains(lines, c.forbiddenLog)) << "unexpected log line: " << c.forbiddenLog;
    }
    if (c.result != 0) {
        EXPECT_EQ(recorder().count(Slot::StageBegin), 0u);
        EXPECT_EQ(recorder().count(Slot::StageError), 0u);
        EXPECT_TRUE(FakeStageOperations::trace().empty());
        EXPECT_EQ(connectionState.hostAddress, nullptr);
        return;
    }
    EXPECT_EQ(recorder().count(Slot::Connected), 1u);
    if (c.height >= 0) {
        EXPECT_EQ(connectionState.settings.height, c.height);
    }
    if (c.packetSize >= 0) {
        EXPECT_EQ(connectionState.settings.packetSize, c.packetSize);
    }
    if (c.videoCapabilities >= 0) {
        EXPECT_EQ(connectionState.videoCallbacks.capabilityFlags, c.videoCapabilities);
    }
    if (c.rtspPort >= 0) {
        EXPECT_EQ(connectionState.rtspPort, c.rtspPort);
    }
}

void rtspUrl(SERVER_INFORMATION& s, const char* url) {
    s.rtspUrl = url;
}

const ValidationCase kValidationCases[] = {
    {"PullRendererWithSubmitCallback",
     [](auto&, auto&, auto& v) { v.capabilityFlags = CAPABILITY_PULL_RENDERER; }, -1,
     "CAPABILITY_PULL_RENDERER cannot be set with a submitDecodeUnit callback", nullptr},
    {"PullRendererWithDirectSubmit",
     [](auto&, auto&, auto& v) {
         v.capabilityFlags = CAPABILITY_PULL_RENDERER | CAPABILITY_DIRECT_SUBMIT;
         v.submitDecodeUnit = nullptr;
     },
     -1, "CAPABILITY_PULL_RENDERER and CAPABILITY_DIRECT_SUBMIT cannot be set together", nullptr},
    {"PullRendererWithoutSubmitCallback",
     [](auto&, auto&, auto& v) {
         v.capabilityFlags = CAPABILITY_PULL_RENDERER;
         v.submitDecodeUnit = nullptr;
     },
     0, nullptr, nullptr, -1, -1, CAPABILITY_PULL_RENDERER},
    {"CodecModeZero", [](auto& s, auto&, auto&) { s.serverCodecModeSupport = 0; }, -1,
     "serverCodecModeSupport field in SERVER_INFORMATION must be set!", nullptr},
    {"NoHostAddress", [](auto& s, auto&, auto&) { s.hostAddress = nullptr; }, -1,
     "hostAddress field in SERVER_INFORMATION must be set!", nullptr},
    {"SevenOneAudio", [](auto&, auto& st, auto&) { st.audioConfiguration = AUDIO_LAYOUT_7_1; }, 0, nullptr,
     "Invalid audio configuration specified"},
    {"NineAudioChannels", [](auto&, auto& st, auto&) { st.audioConfiguration = 0x000309CA; }, -1,
     "Invalid audio configuration specified", nullptr},
    {"AudioMarkerMissing", [](auto&, auto& st, auto&) { st.audioConfiguration = 0x000302CB; }, -1,
     "Invalid audio configuration specified", nullptr},
    {"PacketSize15", [](auto&, auto& st, auto&) { st.packetSize = 15; }, -1, "Invalid packet size specified",
     nullptr},
    {"PacketSize1400", [](auto&, auto& st, auto&) { st.packetSize = 1400; }, 0, nullptr, nullptr, -1, 1392},
    {"PacketSize1392", [](auto&, auto& st, auto&) { st.packetSize = 1392; }, 0, nullptr, nullptr, -1, 1392},
    {"NegativePacketSize", [](auto&, auto& st, auto&) { st.packetSize = -1400; }, -1,
     "Invalid packet size specified", nullptr},
    {"OddHeight", [](auto&, auto& st, auto&) { st.height = 1081; }, 0,
     "Encoder height must not be odd. Rounding 1081 to 1080", nullptr, 1080},
    {"EvenHeight", [](auto&, auto& st, auto&) { st.height = 1080; }, 0, nullptr,
     "Encoder height must not be odd. Rounding 1080 to 1080", 1080},
    {"Rfi4kOnGfeHost",
     [](auto& s, auto& st, auto& v) {
         s.appVersionText = "7.1.431.0";
         st.width = 3840;
         st.height = 2160;
         v.capabilityFlags = CAPABILITY_RFI_H264 | CAPABILITY_RFI_HEVC;
     },
     0, "Disabling reference frame invalidation for 4K streaming with GFE", nullptr, 2160, -1,
     CAPABILITY_RFI_HEVC},
    {"Rfi4kOnExtendedHost",
     [](auto& s, auto& st, auto& v) {
         s.appVersionText = "7.1.431.-1";
         st.width = 3840;
         st.height = 2160;
         v.capabilityFlags = CAPABILITY_RFI_H264 | CAPABILITY_RFI_HEVC;
     },
     0, nullptr, "Disabling reference frame invalidation for 4K streaming with GFE", 2160, -1,
     CAPABILITY_RFI_H264 | CAPABILITY_RFI_HEVC},
    {"Rfi4kOddHeightOnGfeHost",
     [](auto& s, auto& st, auto& v) {
         s.appVersionText = "7.1.431.0";
         st.width = 3840;
         st.height = 2161;
         v.capabilityFlags = CAPABILITY_RFI_H264;
     },
     0, "Disabling reference frame invalidation for 4K streaming with GFE", nullptr, 2160, -1, 0},
    {"RfiBelow4kOnGfeHost",
     [](auto& s, auto& st, auto& v) {
         s.appVersionText = "7.1.431.0";
         st.width = 2560;
         st.height = 1440;
         v.capabilityFlags = CAPABILITY_RFI_H264;
     },
     0, nullptr, "Disabling reference frame invalidation for 4K streaming with GFE", 1440, -1,
     CAPABILITY_RFI_H264},
    {"H264Above4k",
     [](auto&, auto& st, auto&) {
         st.videoFormats = VFMT_H264;
         st.width = 5120;
         st.height = 2880;
     },
     0, "WARNING: Streaming at resolutions above 4K using H.264 will likely fail! Trying anyway!", nullptr},
    {"HevcAbove8k",
     [](auto&, auto& st, auto&) {
         st.videoFormats = VFMT_H264 | VFMT_HEVC;
         st.width = 8200;
         st.height = 4320;
     },
     0, "WARNING: Streaming at resolutions above 8K will likely fail! Trying anyway!",
     "WARNING: Streaming at resolutions above 4K using H.264 will likely fail! Trying anyway!"},
    {"RtspUrlNull", [](auto& s, auto&, auto&) { rtspUrl(s, nullptr); }, 0,
     "RTSP port: 48010 (RTSP URL parsing failed)", nullptr, -1, -1, -1, 48010},
    {"RtspUrlWithoutPort", [](auto& s, auto&, auto&) { rtspUrl(s, "rtsp://10.0.0.5"); }, 0,
     "RTSP port: 48010 (RTSP URL parsing failed)", nullptr, -1, -1, -1, 48010},
    {"RtspPortZero", [](auto& s, auto&, auto&) { rtspUrl(s, "rtsp://10.0.0.5:0"); }, 0,
     "RTSP port: 48010 (RTSP URL parsing failed)", nullptr, -1, -1, -1, 48010},
    {"RtspPortAbove65535", [](auto& s, auto&, auto&) { rtspUrl(s, "rtsp://10.0.0.5:65536"); }, 0,
     "RTSP port: 48010 (RTSP URL parsing failed)", nullptr, -1, -1, -1, 48010},
    {"RtspPort65535", [](auto& s, auto&, auto&) { rtspUrl(s, "rtsp://10.0.0.5:65535"); }, 0,
     "RTSP port: 65535", nullptr, -1, -1, -1, 65535},
    {"RtspPortBeforePath", [](auto& s, auto&, auto&) { rtspUrl(s, "rtspenc://10.0.0.5:48011/launch"); }, 0,
     "RTSP port: 48011", nullptr, -1, -1, -1, 48011},
    {"RtspBracketedIpv6WithoutPort", [](auto& s, auto&, auto&) { rtspUrl(s, "rtsp://[fe80::1]"); }, 0,
     "RTSP port: 48010 (RTSP URL parsing failed)", "RTSP port: 1", -1, -1, -1, 48010},
    {"RtspBracketedIpv6WithPort", [](auto& s, auto&, auto&) { rtspUrl(s, "rtsp://[fe80::1]:48011"); }, 0,
     "RTSP port: 48011", nullptr, -1, -1, -1, 48011},
    {"RtspUnclosedBracket", [](auto& s, auto&, auto&) { rtspUrl(s, "rtsp://[fe80::1:48011"); }, 0,
     "RTSP port: 48010 (RTSP URL parsing failed)", nullptr, -1, -1, -1, 48010},
};

INSTANTIATE_TEST_SUITE_P(Records, ValidationTest, ::testing::ValuesIn(kValidationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, NullRecordsAreRejected) {
    EXPECT_EQ(ScStartConnection(nullptr, &settings, &connection, &video, &audio, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(ScStartConnection(&server, nullptr, &connection, &video, &audio, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(recorder().count(Slot::StageBegin), 0u);
    EXPECT_TRUE(FakeStageOperations::trace().empty());
}

// ---- Default handlers ---------------------------------------------------------------------------------

TEST_F(ConnectionTest, NullTablesStartWithDefaults) {
    ASSERT_EQ(ScStartConnection(&server, &settings, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0), 0);

    const CONNECTION_CALLBACKS& c = connectionState.callbacks;
    for (auto slot :
         {(void*)c.onStageBegin, (void*)c.onStageDone, (void*)c.onStageError, (void*)c.onConnected,
          (void*)c.onTerminated, (void*)c.onLog, (void*)c.onRumble, (void*)c.onLinkQuality,
          (void*)c.onHdrModeChange, (void*)c.onTriggerRumble, (void*)c.onMotionReportRequest,
          (void*)c.onControllerLed, (void*)c.onAdaptiveTriggers}) {
        EXPECT_NE(slot, nullptr);
    }
    EXPECT_EQ(connectionState.videoCallbacks.setup(VFMT_H264, 1920, 1080, 60, nullptr, 0), 0);
    EXPECT_EQ(connectionState.videoCallbacks.submitDecodeUnit(nullptr), DECODE_STATUS_OK);
    EXPECT_EQ(connectionState.videoCallbacks.capabilityFlags, 0);
    EXPECT_EQ(connectionState.audioCallbacks.setup(AUDIO_LAYOUT_STEREO, nullptr, nullptr, 0), 0);
    EXPECT_EQ(connectionState.audioCallbacks.capabilityFlags, 0);
    // A termination with the default handler goes nowhere and breaks nothing.
    connectionTerminated(SC_ERR_NO_VIDEO_TRAFFIC);
}

TEST_F(ConnectionTest, NullSlotsAreFilledInTheCallersTables) {
    CONNECTION_CALLBACKS partial{};
    partial.onLog = connection.onLog;
    partial.onTerminated = connection.onTerminated;
    VIDEO_DECODER_CALLBACKS emptyVideo{};
    emptyVideo.capabilityFlags = CAPABILITY_DIRECT_SUBMIT;
    AUDIO_OUTPUT_CALLBACKS emptyAudio{};

    ASSERT_EQ(
        ScStartConnection(&server, &settings, &partial, &emptyVideo, &emptyAudio, nullptr, 0, nullptr, 0), 0);

    EXPECT_EQ(partial.onLog, connection.onLog);
    EXPECT_EQ(partial.onTerminated, connection.onTerminated);
    EXPECT_NE(partial.onStageBegin, nullptr);
    EXPECT_NE(partial.onAdaptiveTriggers, nullptr);
    EXPECT_NE(emptyVideo.setup, nullptr);
    EXPECT_NE(emptyVideo.submitDecodeUnit, nullptr);
    EXPECT_NE(emptyVideo.cleanup, nullptr);
    EXPECT_EQ(emptyVideo.capabilityFlags, CAPABILITY_DIRECT_SUBMIT);
    EXPECT_NE(emptyAudio.setup, nullptr);
    EXPECT_NE(emptyAudio.submitAudioPacket, nullptr);
    // The core's copy reports terminations through its own hook, not the application's handler.
    EXPECT_EQ(connectionState.callbacks.onTerminated, &connectionTerminated);
    EXPECT_FALSE(recorder().logLines().empty());
}

// ---- Stage order and unwind ---------------------------------------------------------------------------

struct StageData {
    const char* startText;
    const char* failureFormat;
    const char* operation;
    const char* undoText; // null: nothing to undo
    const char* undoOperation;
};

const StageData kStages[] = {
    {},
    {"Initializing platform...", "failed: %d", "platformInit", "Cleaning up platform...", "platformCleanup"},
    {"Resolving host name...", "failed: %d", "resolveHostName:47984", nullptr, nullptr},
    {"Initializing audio stream...", "failed: %d", "audioStreamInit", "Cleaning up audio stream...",
     "audioStreamCleanup"},
    {"Starting RTSP handshake...", "failed: %d", "performRtspHandshake", nullptr, nullptr},
    {"Initializing control stream...", "failed: %d", "controlStreamInit", "Cleaning up control stream...",
     "controlStreamCleanup"},
    {"Initializing video stream...", "failed: %d", "videoStreamInit", "Cleaning up video stream...",
     "videoStreamCleanup"},
    {"Initializing input stream...", "failed: %d", "inputStreamInit", "Cleaning up input stream...",
     "inputStreamCleanup"},
    {"Starting control stream...", "failed: %d", "controlStreamStart", "Stopping control stream...",
     "controlStreamStop"},
    {"Starting video stream...", "Video stream start failed: %d", "videoStreamStart",
     "Stopping video stream...", "videoStreamStop"},
    {"Starting audio stream...", "Audio stream start failed: %d", "audioStreamStart",
     "Stopping audio stream...", "audioStreamStop"},
    {"Starting input stream...", "Input stream start failed: %d", "inputStreamStart",
     "Stopping input stream...", "inputStreamStop"},
};

std::string format(const char* pattern, int value) {
    char text[128];
    snprintf(text, sizeof(text), pattern, value);
    return text;
}

// The operations that completing stages 1..last run, in order.
std::vector<std::string> operationsThrough(int last) {
    std::vector<std::string> operations;
    for (int stage = 1; stage <= last; ++stage) {
        operations.push_back(kStages[stage].operation);
        if (stage == STAGE_NAME_RESOLUTION) {
            operations.push_back("findLocalAddress");
        }
    }
    return operations;
}

TEST_F(ConnectionTest, RunsElevenStagesInOrderThenStopsInReverse) {
    int decoderContext = 0;
    int audioContext = 0;
    ASSERT_EQ(start(&decoderContext, 5, &audioContext, 7), 0);

    std::vector<Slot> expectedSequence;
    for (int stage = 1; stage <= 11; ++stage) {
        expectedSequence.push_back(Slot::StageBegin);
        expectedSequence.push_back(Slot::StageDone);
    }
    expectedSequence.push_back(Slot::Connected);
    EXPECT_EQ(recorder().sequence(), expectedSequence);
    int stage = 1;
    for (const RecordedCall& call : recorder().calls()) {
        EXPECT_TRUE(pthread_equal(call.threadId, pthread_self()))
            << slotName(call.slot) << " not on the caller";
        if (call.slot == Slot::StageDone) {
            EXPECT_EQ(call.args, std::vector<int64_t>{stage++});
        }
    }

    std::vector<std::string> expectedOperations = operationsThrough(11);
    expectedOperations.push_back("queueMouseMove(1,1)");
    expectedOperations.push_back("queueMouseMove(-1,-1)");
    EXPECT_EQ(FakeStageOperations::trace(), expectedOperations);
    FakeStageOperations::StartArguments arguments = FakeStageOperations::lastStartArguments();
    EXPECT_EQ(arguments.decoderContext, &decoderContext);
    EXPECT_EQ(arguments.decoderFlags, 5);
    EXPECT_EQ(arguments.audioContext, &audioContext);
    EXPECT_EQ(arguments.audioFlags, 7);

    std::vector<std::string> expectedLog = {
        "RTSP port: 48010",
        "Initializing platform...done",
        "Resolving host name...done",
        "Initializing audio stream...done",
        "Starting RTSP handshake...done",
        "Initializing control stream...done",
        "Initializing video stream...done",
        "Initializing input stream...done",
        "Starting control stream...done",
        "Starting video stream...done",
        "Starting audio stream...done",
        "Starting input stream...done",
    };
    EXPECT_EQ(recorder().logLines(), expectedLog);

    recorder().reset();
    ScStopConnection();
    EXPECT_EQ(recorder().logLines(), (std::vector<std::string>{
                                         "Stopping input stream...done",
                                         "Stopping audio stream...done",
                                         "Stopping video stream...done",
                                         "Stopping control stream...done",
                                         "Cleaning up input stream...done",
                                         "Cleaning up video stream...done",
                                         "Cleaning up control stream...done",
                                         "Cleaning up audio stream...done",
                                         "Cleaning up platform...done",
                                     }));
    std::vector<std::string> trace = FakeStageOperations::trace();
    std::vector<std::string> undone(trace.begin() + static_cast<long>(expectedOperations.size()),
                                    trace.end());
    EXPECT_EQ(undone,
              (std::vector<std::string>{"inputStreamStop", "audioStreamStop", "videoStreamStop",
                                        "controlStreamStop", "inputStreamCleanup", "videoStreamCleanup",
                                        "controlStreamCleanup", "audioStreamCleanup", "platformCleanup"}));
    EXPECT_EQ(connectionState.hostAddress, nullptr);

    // A second stop finds nothing left and does nothing.
    recorder().reset();
    ScStopConnection();
    EXPECT_TRUE(recorder().calls().empty());
    EXPECT_EQ(FakeStageOperations::trace(), trace);
}

TEST_F(ConnectionTest, StopWithoutStartDoesNothing) {
    ScStopConnection();
    EXPECT_TRUE(recorder().calls().empty());
    EXPECT_TRUE(FakeStageOperations::trace().empty());
}

class StageFailureTest : public ConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(StageFailureTest, UndoesCompletedStagesInReverse) {
    const int failing = GetParam();
    const int error = failing == STAGE_NAME_RESOLUTION ? 10060 : -(1000 + failing);
    if (failing == STAGE_NAME_RESOLUTION) {
        for (int port : {47984, 47989, 48010}) {
            FakeStageOperations::failWith("resolveHostName:" + std::to_string(port), error);
        }
    } else {
        FakeStageOperations::failWith(kStages[failing].operation, error);
    }

    ASSERT_EQ(start(), error);

    std::vector<Slot> expectedSequence;
    for (int stage = 1; stage < failing; ++stage) {
        expectedSequence.push_back(Slot::StageBegin);
        expectedSequence.push_back(Slot::StageDone);
    }
    expectedSequence.push_back(Slot::StageBegin);
    expectedSequence.push_back(Slot::StageError);
    EXPECT_EQ(recorder().sequence(), expectedSequence);
    EXPECT_EQ(recorder().calls(Slot::StageError).at(0).args, (std::vector<int64_t>{failing, error}));

    std::vector<std::string> expectedLog = {"RTSP port: 48010"};
    for (int stage = 1; stage < failing; ++stage) {
        expectedLog.push_back(std::string(kStages[stage].startText) + "done");
    }
    expectedLog.push_back(kStages[failing].startText + format(kStages[failing].failureFormat, error));
    std::vector<std::string> expectedOperations = operationsThrough(failing - 1);
    if (failing == STAGE_NAME_RESOLUTION) {
        expectedOperations.insert(expectedOperations.end(), {"resolveHostName:47984", "resolveHostName:47989",
                                                             "resolveHostName:48010"});
    } else {
        expectedOperations.push_back(kStages[failing].operation);
    }
    for (int stage = failing - 1; stage >= 1; --stage) {
        if (kStages[stage].undoText != nullptr) {
            expectedLog.push_back(std::string(kStages[stage].undoText) + "done");
            expectedOperations.push_back(kStages[stage].undoOperation);
        }
    }
    EXPECT_EQ(recorder().logLines(), expectedLog);
    EXPECT_EQ(FakeStageOperations::trace(), expectedOperations);
    EXPECT_EQ(connectionState.hostAddress, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EachStage, StageFailureTest, ::testing::Range(1, 12),
                         [](const auto& info) { return "Stage" + std::to_string(info.param); });

TEST_F(ConnectionTest, VideoStartFailureLogsThisExactUnwind) {
    FakeStageOperations::failWith("videoStreamStart", -42);
    ASSERT_EQ(start(), -42);
    std::vector<std::string> lines = recorder().logLines();
    ASSERT_GE(lines.size(), 7u);
    std::vector<std::string> tail(lines.end() - 7, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "Starting video stream...Video stream start failed: -42",
                        "Stopping control stream...done",
                        "Cleaning up input stream...done",
                        "Cleaning up video stream...done",
                        "Cleaning up control stream...done",
                        "Cleaning up audio stream...done",
                        "Cleaning up platform...done",
                    }));
    EXPECT_EQ(recorder().calls(Slot::StageError).at(0).args, (std::vector<int64_t>{9, -42}));
}

// ---- Stage 2: name resolution and the remote-mode decision ---------------------------------------------

struct ResolutionCase {
    const char* name;
    const char* rtspUrl;
    std::vector<std::pair<std::string, int>> failures; // operation, times (each fails with 10060)
    int result;
    std::vector<std::string> stageTwoOperations;
};

class ResolutionTest : public ConnectionTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(ResolutionTest, TriesTestPortsInOrder) {
    const ResolutionCase& c = GetParam();
    server.rtspUrl = c.rtspUrl;
    for (const auto& [operation, times] : c.failures) {
        FakeStageOperations::failWith(operation, 10060, times);
    }

    ASSERT_EQ(start(), c.result);

    std::vector<std::string> trace = FakeStageOperations::trace();
    ASSERT_GE(trace.size(), 1 + c.stageTwoOperations.size());
    EXPECT_EQ(std::vector<std::string>(trace.begin() + 1,
                                       trace.begin() + 1 + static_cast<long>(c.stageTwoOperations.size())),
              c.stageTwoOperations);
    if (c.result != 0) {
        EXPECT_TRUE(contains(recorder().logLines(), "Resolving host name...failed: 10060"));
    }
}

const ResolutionCase kResolutionCases[] = {
    {"DefaultPortFirstTestPortAnswers",
     "rtsp://127.0.0.1:48010",
     {},
     0,
     {"resolveHostName:47984", "findLocalAddress"}},
    {"DefaultPortFallsBackToSecond",
     "rtsp://127.0.0.1:48010",
     {{"resolveHostName:47984", -1}},
     0,
     {"resolveHostName:47984", "resolveHostName:47989", "findLocalAddress"}},
    {"DefaultPortAllFail",
     nullptr,
     {{"resolveHostName:47984", -1}, {"resolveHostName:47989", -1}, {"resolveHostName:48010", -1}},
     10060,
     {"resolveHostName:47984", "resolveHostName:47989", "resolveHostName:48010", "platformCleanup"}},
    {"OtherPortRetriedOnce",
     "rtsp://127.0.0.1:50000",
     {{"resolveHostName:50000", 1}},
     0,
     {"resolveHostName:50000", "resolveHostName:50000", "findLocalAddress"}},
    {"OtherPortFailsTwice",
     "rtsp://127.0.0.1:50000",
     {{"resolveHostName:50000", -1}},
     10060,
     {"resolveHostName:50000", "resolveHostName:50000", "platformCleanup"}},
};

INSTANTIATE_TEST_SUITE_P(Stage2, ResolutionTest, ::testing::ValuesIn(kResolutionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, LocalAddressFailureHasItsOwnText) {
    FakeStageOperations::failWith("findLocalAddress", 10051);
    ASSERT_EQ(start(), 10051);
    EXPECT_TRUE(contains(recorder().logLines(), "Resolving host name...failed to resolve local addr: 10051"));
    EXPECT_EQ(recorder().calls(Slot::StageError).at(0).args,
              (std::vector<int64_t>{STAGE_NAME_RESOLUTION, 10051}));
}

struct RemoteModeCase {
    const char* name;
    int remoteMode;
    const char* address;
    bool isPrivate;
    bool isNat64;
    int packetSize;
    int expectedMode;
    int expectedPacketSize;
    const char* expectedLog;
};

class RemoteModeTest : public ConnectionTest, public ::testing::WithParamInterface<RemoteModeCase> {};

TEST_P(RemoteModeTest, DecidesFromResolvedAddress) {
    const RemoteModeCase& c = GetParam();
    settings.remoteMode = c.remoteMode;
    settings.packetSize = c.packetSize;
    FakeStageOperations::setRemoteAddress(c.address);
    FakeStageOperations::setClassification(c.isPrivate, c.isNat64);

    ASSERT_EQ(start(), 0);

    EXPECT_EQ(connectionState.settings.remoteMode, c.expectedMode);
    EXPECT_EQ(connectionState.settings.packetSize, c.expectedPacketSize);
    std::vector<std::string> lines = recorder().logLines();
    auto resolved = std::find(lines.begin(), lines.end(), "Resolving host name...done");
    ASSERT_NE(resolved, lines.end());
    if (c.expectedLog != nullptr) {
        ASSERT_NE(resolved + 1, lines.end());
        EXPECT_EQ(*(resolved + 1), c.expectedLog);
    } else {
        EXPECT_FALSE(contains(lines, "Packet size capped at 1024 bytes for remote IPv4 streaming"));
        EXPECT_FALSE(contains(lines, "Packet size capped at 1184 bytes for remote IPv6 streaming"));
    }
    EXPECT_EQ(connectionState.remoteAddress.ss_family, strchr(c.address, ':') ? AF_INET6 : AF_INET);
}

const RemoteModeCase kRemoteModeCases[] = {
    {"AutoPrivateIpv4StaysLocal", REMOTE_MODE_AUTO, "192.168.1.20", true, false, 1392, REMOTE_MODE_LOCAL,
     1392, nullptr},
    {"AutoPublicIpv6", REMOTE_MODE_AUTO, "2001:db8::1", false, false, 1392, REMOTE_MODE_REMOTE, 1184,
     "Packet size capped at 1184 bytes for remote IPv6 streaming"},
    {"AutoPublicIpv4RaisesSmallPacketSize", REMOTE_MODE_AUTO, "203.0.113.5", false, false, 512,
     REMOTE_MODE_REMOTE, 1024, "Packet size capped at 1024 bytes for remote IPv4 streaming"},
    {"AutoNat64CountsAsIpv4", REMOTE_MODE_AUTO, "64:ff9b::c0a8:114", true, true, 1392, REMOTE_MODE_REMOTE,
     1024, "Packet size capped at 1024 bytes for remote IPv4 streaming"},
    {"AutoPrivateIpv6StaysLocal", REMOTE_MODE_AUTO, "fd12::1", true, false, 1392, REMOTE_MODE_LOCAL, 1392,
     nullptr},
    {"LocalIsKept", REMOTE_MODE_LOCAL, "203.0.113.5", false, false, 1392, REMOTE_MODE_LOCAL, 1392, nullptr},
    {"RemoteIsKept", REMOTE_MODE_REMOTE, "192.168.1.20", true, false, 1392, REMOTE_MODE_REMOTE, 1392,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Stage2, RemoteModeTest, ::testing::ValuesIn(kRemoteModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Termination delivery -----------------------------------------------------------------------------

// Calls connectionTerminated from eight threads released together; returns the errors they reported.
std::vector<int> raceTerminations(int base) {
    constexpr int kThreads = 8;
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> errors;
    for (int i = 0; i < kThreads; ++i) {
        errors.push_back(base + i);
        threads.emplace_back([&go, error = base + i] {
            go.arrive_and_wait();
            connectionTerminated(error);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return errors;
}

TEST_F(ConnectionTest, RacingTerminationsDeliverExactlyOnceOnAsyncTerm) {
    for (int round = 1; round <= 10; ++round) {
        recorder().reset();
        ASSERT_EQ(start(), 0);

        std::vector<int> errors = raceTerminations(-100 * round);

        ASSERT_TRUE(recorder().waitForCount(Slot::Terminated, 1));
        EXPECT_FALSE(recorder().waitForCount(Slot::Terminated, 2, kQuietPeriod));
        RecordedCall delivered = recorder().calls(Slot::Terminated).at(0);
        EXPECT_EQ(delivered.threadName, "AsyncTerm");
        EXPECT_NE(std::find(errors.begin(), errors.end(), delivered.args.at(0)), errors.end());
        ScStopConnection();
    }
}

enum class Silencer { Interrupt, Stop };

class SilencedTerminationTest : public ConnectionTest, public ::testing::WithParamInterface<Silencer> {};

TEST_P(SilencedTerminationTest, NothingIsDelivered) {
    ASSERT_EQ(start(), 0);
    if (GetParam() == Silencer::Interrupt) {
        ScInterruptConnection();
        EXPECT_TRUE(isConnectionInterrupted());
    } else {
        ScStopConnection();
    }

    raceTerminations(SC_ERR_NO_VIDEO_FRAME);

    EXPECT_FALSE(recorder().waitForCount(Slot::Terminated, 1, kQuietPeriod));
}

INSTANTIATE_TEST_SUITE_P(After, SilencedTerminationTest,
                         ::testing::Values(Silencer::Interrupt, Silencer::Stop), [](const auto& info) {
                             return info.param == Silencer::Interrupt ? "Interrupt" : "Stop";
                         });

// Holds an AsyncTerm thread in the delivery probe, between taking a termination and deciding on it.
struct HeldDelivery {
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> finished;
};

HeldDelivery* g_heldDelivery = nullptr;

void holdDelivery(TerminationDeliveryPoint point) {
    if (point == TERMINATION_DELIVERY_HELD) {
        g_heldDelivery->held.set_value();
        g_heldDelivery->released.wait();
    } else {
        g_heldDelivery->finished.set_value();
    }
}

enum class HeldSilencer { None, Interrupt, Stop };

class HeldTerminationTest : public ConnectionTest, public ::testing::WithParamInterface<HeldSilencer> {};

TEST_P(HeldTerminationTest, IsDroppedWhenAStopOrInterruptBeganMeanwhile) {
    ASSERT_EQ(start(), 0);
    auto delivery = std::make_unique<HeldDelivery>();
    std::future<void> held = delivery->held.get_future();
    std::future<void> finished = delivery->finished.get_future();
    g_heldDelivery = delivery.get();
    terminationDeliveryProbe = holdDelivery;

    connectionTerminated(SC_ERR_HOST_START_FAILURE);
    bool arrived = held.wait_for(CallbackRecorder::kDefaultWait) == std::future_status::ready;
    if (GetParam() == HeldSilencer::Interrupt) {
        ScInterruptConnection();
    } else if (GetParam() == HeldSilencer::Stop) {
        ScStopConnection();
    }
    delivery->release.set_value();
    if (!arrived) {
        // A delivery that comes late still finds its probe state.
        delivery.release();
    }
    ASSERT_TRUE(arrived);
    finished.wait();
    terminationDeliveryProbe = nullptr;

    if (GetParam() == HeldSilencer::None) {
        ASSERT_EQ(recorder().count(Slot::Terminated), 1u);
        EXPECT_EQ(recorder().calls(Slot::Terminated).at(0).args,
                  std::vector<int64_t>{SC_ERR_HOST_START_FAILURE});
    } else {
        EXPECT_EQ(recorder().count(Slot::Terminated), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(During, HeldTerminationTest,
                         ::testing::Values(HeldSilencer::None, HeldSilencer::Interrupt, HeldSilencer::Stop),
                         [](const auto& info) {
                             switch (info.param) {
                             case HeldSilencer::None:
                                 return "Nothing";
                             case HeldSilencer::Interrupt:
                                 return "Interrupt";
                             case HeldSilencer::Stop:
                                 return "Stop";
                             }
                             return "";
                         });

// Polls a condition that no recorded call signals; false once the time is up.
bool becomesTrue(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(ConnectionTest, OverlappingStopsUndoEachStageOnce) {
    ASSERT_EQ(start(), 0);
    const size_t started = FakeStageOperations::trace().size();
    std::promise<void> entered;
    std::future<void> stopping = entered.get_future();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> inputStops{0};
    FakeStageOperations::setHook("inputStreamStop", [&entered, released, &inputStops] {
        if (inputStops.fetch_add(1) == 0) {
            entered.set_value();
            released.wait();
        }
    });
    std::promise<void> asyncStopDone;
    recorder().setHook(Slot::Terminated, [&asyncStopDone](const RecordedCall&) {
        ScStopConnection();
        asyncStopDone.set_value();
    });

    // The application's handler stops on AsyncTerm and is held in the first undo; meanwhile another
    // thread of the application stops too.
    connectionTerminated(SC_ERR_HOST_ENCODER_FAILURE);
    ASSERT_EQ(stopping.wait_for(CallbackRecorder::kDefaultWait), std::future_status::ready);
    std::thread application([] { ScStopConnection(); });
    bool undoneTwice = becomesTrue([&] { return inputStops.load() > 1; }, kQuietPeriod);
    release.set_value();
    application.join();
    asyncStopDone.get_future().wait();

    EXPECT_FALSE(undoneTwice);
    std::vector<std::string> trace = FakeStageOperations::trace();
    std::vector<std::string> undone(trace.begin() + static_cast<long>(started), trace.end());
    EXPECT_EQ(undone,
              (std::vector<std::string>{"inputStreamStop", "audioStreamStop", "videoStreamStop",
                                        "controlStreamStop", "inputStreamCleanup", "videoStreamCleanup",
                                        "controlStreamCleanup", "audioStreamCleanup", "platformCleanup"}));
    EXPECT_EQ(connectionState.hostAddress, nullptr);
}

TEST_F(ConnectionTest, InterruptIsClearedByTheNextStart) {
    ScInterruptConnection();
    ASSERT_EQ(start(), 0);
    EXPECT_FALSE(isConnectionInterrupted());
    connectionTerminated(SC_ERR_HOST_START_FAILURE);
    ASSERT_TRUE(recorder().waitForCount(Slot::Terminated, 1));
    EXPECT_EQ(recorder().calls(Slot::Terminated).at(0).args, std::vector<int64_t>{SC_ERR_HOST_START_FAILURE});
}

TEST_F(ConnectionTest, DeliveryInFlightOutlivesStopAndRestart) {
    ASSERT_EQ(start(), 0);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<int> finished;
    recorder().setHook(Slot::Terminated, [&, released](const RecordedCall& call) {
        released.wait();
        finished.set_value(static_cast<int>(call.args.at(0)));
    });

    connectionTerminated(SC_ERR_TERMINATED_BEFORE_VIDEO);
    ASSERT_TRUE(recorder().waitForCount(Slot::Terminated, 1));

    // The handler is still running on AsyncTerm: stopping must neither wait for it nor pull state from
    // under it, and the next connection may already replace everything.
    ScStopConnection();
    server.hostAddress = "127.0.0.2";
    server.appVersionText = "7.1.431.0";
    ASSERT_EQ(start(), 0);
    ScStopConnection();

    release.set_value();
    EXPECT_EQ(finished.get_future().get(), SC_ERR_TERMINATED_BEFORE_VIDEO);
    EXPECT_EQ(recorder().count(Slot::Terminated), 1u);
}

TEST_F(ConnectionTest, StopFromWithinOnTerminated) {
    ASSERT_EQ(start(), 0);
    std::promise<void> stopped;
    recorder().setHook(Slot::Terminated, [&](const RecordedCall&) {
        ScStopConnection();
        stopped.set_value();
    });

    connectionTerminated(SC_ERR_HOST_ENCODER_FAILURE);

    stopped.get_future().get();
    std::vector<std::string> lines = recorder().logLines();
    EXPECT_EQ(lines.back(), "Cleaning up platform...done");
    EXPECT_EQ(FakeStageOperations::trace().back(), "platformCleanup");
    EXPECT_EQ(connectionState.hostAddress, nullptr);
}

// ---- Host version ---------------------------------------------------------------------------------------

struct AppVersionCase {
    const char* text;
    std::array<int, 4> numbers;
};

class AppVersionTest : public ::testing::TestWithParam<AppVersionCase> {};

TEST_P(AppVersionTest, ParsesFourNumbers) {
    int numbers[4] = {9, 9, 9, 9};
    EXPECT_EQ(parseAppVersion(GetParam().text, numbers), 0);
    EXPECT_EQ((std::array<int, 4>{numbers[0], numbers[1], numbers[2], numbers[3]}), GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(Texts, AppVersionTest,
                         ::testing::Values(AppVersionCase{"7.1.431.-1", {7, 1, 431, -1}},
                                           AppVersionCase{"7.1", {7, 1, 0, 0}},
                                           AppVersionCase{"", {0, 0, 0, 0}},
                                           AppVersionCase{"7.a.3", {7, 0, 0, 3}},
                                           AppVersionCase{" 7.1.450.0", {7, 1, 450, 0}},
                                           AppVersionCase{"7.1.431.-1.5", {7, 1, 431, -1}},
                                           AppVersionCase{"99999999999.1", {2147483647, 1, 0, 0}},
                                           AppVersionCase{nullptr, {0, 0, 0, 0}}));

TEST_F(ConnectionTest, HostVersionHelpersReadTheParsedVersion) {
    server.appVersionText = "7.1.431.-1";
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(hostGeneration(), 7);
    EXPECT_TRUE(isExtendedHost());
    EXPECT_TRUE(hostVersionAtLeast(7, 1, 431));
    EXPECT_TRUE(hostVersionAtLeast(7, 0, 999));
    EXPECT_TRUE(hostVersionAtLeast(5, 0, 0));
    EXPECT_FALSE(hostVersionAtLeast(7, 1, 432));
    EXPECT_FALSE(hostVersionAtLeast(8, 0, 0));
    ScStopConnection();

    server.appVersionText = "7.1.431.0";
    ASSERT_EQ(start(), 0);
    EXPECT_FALSE(isExtendedHost());
}

TEST_F(ConnectionTest, StartCopiesTheRecords) {
    std::string host = "127.0.0.1";
    server.hostAddress = host.c_str();
    ASSERT_EQ(start(), 0);
    host.assign("overwritten");
    ASSERT_NE(connectionState.hostAddress, nullptr);
    EXPECT_STREQ(connectionState.hostAddress.get(), "127.0.0.1");
    EXPECT_EQ(connectionState.negotiatedVideoFormat, 0);
    EXPECT_EQ(connectionState.controlPort, 0);
    EXPECT_EQ(connectionState.audioPort, 0);
    EXPECT_EQ(connectionState.videoPort, 0);
    EXPECT_EQ(connectionState.localAddress.ss_family, AF_INET);
    settings.width = 1;
    EXPECT_EQ(connectionState.settings.width, 1920);
}

} // namespace
