// The public calls that a renderer, the audio output and the input layer make from threads of their own,
// made without pause while a real connection to the test host stops and after it stopped: none may meet
// a destroyed lock, event or queue. Run under ThreadSanitizer (build/tsan, TSAN_OPTIONS=halt_on_error=1)
// this is the proof; the plain and ASan builds check the results the calls give.
#include "CallbackRecorder.h"
#include "GeneratedClip.h"
#include "H264ClientSession.h"
#include "StreamCore.h"
#include "TestHostSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace twtest {
namespace {

using namespace std::chrono_literals;

constexpr int kFps = 60;
// Long enough that the host still streams when the stop comes.
constexpr int kFrames = 600;
// Units the renderer has taken before the stop begins; it keeps the last one through the stop.
constexpr int kUnitsBeforeStop = 20;
// Rounds each caller makes after the stop returned.
constexpr int kRoundsAfterStop = 200;

const AesKey kKey = {0x51, 0x0E, 0x9C, 0x23, 0x7A, 0xB4, 0x16, 0xD8,
                     0x3F, 0x62, 0xE1, 0x05, 0x8D, 0xC7, 0x49, 0xAA};

bool becomesTrue(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A caller on a thread of its own that repeats one round of public calls until told to end, counting
// the rounds that began after the stop returned. The round learns whether it began after the stop.
class Caller {
  public:
    using Round = std::function<void(bool afterStop)>;

    Caller(const std::atomic<bool>& stopped, Round round)
        : m_stopped(stopped), m_round(std::move(round)), m_thread([this] { run(); }) {}
    ~Caller() { end(); }

    int roundsAfterStop() const { return m_roundsAfterStop.load(); }
    void end() {
        m_end.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

  private:
    void run() {
        while (!m_end.load()) {
            bool after = m_stopped.load();
            m_round(after);
            std::this_thread::yield();
            if (after) {
                m_roundsAfterStop.fetch_add(1);
            }
        }
    }

    const std::atomic<bool>& m_stopped;
    Round m_round;
    std::atomic<bool> m_end{false};
    std::atomic<int> m_roundsAfterStop{0};
    std::thread m_thread;
};

enum class StopBy {
    Application,
    // The host ends the session; the application stops from onTerminated on AsyncTerm and, at the same
    // time, from its own thread.
    HostTerminationAndApplication,
};

struct StopCase {
    const char* name;
    const char* address;
    StopBy stopBy;
};

class PublicCallsDuringStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(PublicCallsDuringStopTest, EveryCallIsSafeWhileTheConnectionStopsAndAfter) {
    const StopCase& c = GetParam();
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();

    TestHostSessionConfig config;
    config.address = c.address;
    config.appVersion = "7.1.431.-1";
    config.key = kKey;
    config.clip = twtesthost::makeH264Clip(160, 96, kFps, kFrames);
    config.fps = kFps;
    config.lossRate = 0;
    TestHostSession host(config);
    ASSERT_TRUE(host.start());

    twtest::H264ClientSession client(config.address, config.appVersion, host.rtspUrl(), 160, 96, kFps, kKey);
    client.settings.bitrateKbps = 2000;
    CONNECTION_CALLBACKS connection = recorder.connectionCallbacks();
    // The renderer pulls the units itself.
    VIDEO_DECODER_CALLBACKS video = recorder.videoCallbacks(CAPABILITY_PULL_RENDERER | CAPABILITY_RFI_H264);
    video.submitDecodeUnit = nullptr;
    AUDIO_OUTPUT_CALLBACKS audio = recorder.audioCallbacks();

    std::promise<void> stoppedOnAsyncTerm;
    if (c.stopBy == StopBy::HostTerminationAndApplication) {
        recorder.setHook(Slot::Terminated, [&stoppedOnAsyncTerm](const RecordedCall&) {
            ScStopConnection();
            stoppedOnAsyncTerm.set_value();
        });
    }

    ASSERT_EQ(ScStartConnection(&client.server, &client.settings, &connection, &video, &audio, nullptr, 0,
                                nullptr, 0),
              0);
    // Also when a check below gives up early; a stop after the test's own does nothing.
    struct StopAtExit {
        ~StopAtExit() { ScStopConnection(); }
    } stopAtExit;
    ASSERT_TRUE(host.waitForPlayAndStream());

    std::atomic<bool> stopped{false};
    std::atomic<int> unitsTaken{0};
    std::atomic<VIDEO_FRAME_HANDLE> heldUnit{nullptr};
    std::atomic<int> callsAfterStopThatFoundSomething{0};
    auto complete = [&](VIDEO_FRAME_HANDLE handle) {
        int taken = unitsTaken.fetch_add(1) + 1;
        if (taken == kUnitsBeforeStop) {
            heldUnit.store(handle);
            return;
        }
        // Every seventh unit the decoder asks for an IDR frame, which flushes the queue.
        ScCompleteDecodeUnit(handle, taken % 7 == 0 ? DECODE_STATUS_NEED_IDR : DECODE_STATUS_OK);
    };
    // Once ScStopConnection returned, no call may find a unit, audio or a running input stream.
    auto noteAfterStop = [&](bool afterStop, bool foundSomething) {
        if (afterStop && foundSomething) {
            callsAfterStopThatFoundSomething.fetch_add(1);
        }
    };

    {
        // The renderer's thread that blocks for units, and one that polls and asks for IDR frames.
        Caller waiter(stopped, [&](bool afterStop) {
            VIDEO_FRAME_HANDLE handle;
            VIDEO_DECODE_UNIT* unit;
            bool got = ScWaitForNextDecodeUnit(&handle, &unit);
            noteAfterStop(afterStop, got);
            if (got) {
                complete(handle);
            }
        });
        Caller poller(stopped, [&](bool afterStop) {
            VIDEO_FRAME_HANDLE handle;
            VIDEO_DECODE_UNIT* unit;
            bool got = ScPollNextDecodeUnit(&handle, &unit);
            noteAfterStop(afterStop, got);
            if (got) {
                complete(handle);
            }
            ScRequestIdrFrame();
            ScInterruptDecodeUnitWait();
            HDR_METADATA metadata;
            ScIsHdrModeActive();
            ScGetHdrMetadata(&metadata);
            uint32_t rtt = 0;
            uint32_t variance = 0;
            ScGetEstimatedRtt(&rtt, &variance);
            ScGetHostFeatureFlags();
            ScGetTimeMicros();
        });
        // The audio output's backlog check.
        Caller audioOutput(
            stopped, [&](bool afterStop) { noteAfterStop(afterStop, ScGetPendingAudioDurationMs() != 0); });
        // The input layer.
        Caller input(stopped, [&](bool afterStop) {
            noteAfterStop(afterStop, ScQueueMouseMove(1, -1) != SC_ERR_NOT_RUNNING);
            ScQueueKeyboardEvent(0x41, KEY_ACTION_DOWN, 0, 0);
            ScQueueKeyboardEvent(0x41, KEY_ACTION_UP, 0, 0);
            ScQueueControllerState(0, 0x1, PAD_FLAG_A, 10, 0, 100, -100, 0, 0);
        });

        ASSERT_TRUE(becomesTrue([&] { return heldUnit.load() != nullptr; }, 20s));
        if (c.stopBy == StopBy::HostTerminationAndApplication) {
            host.terminate(0x80030023);
            // The callers keep the control stream busy with IDR requests and input; under a sanitizer on a
            // busy machine the host's notice takes seconds to come through.
            ASSERT_TRUE(recorder.waitForCount(Slot::Terminated, 1, 60s));
        }
        ScStopConnection();
        stopped.store(true);
        if (c.stopBy == StopBy::HostTerminationAndApplication) {
            stoppedOnAsyncTerm.get_future().wait();
        }
        // The decoder hands the unit it kept back only now, and asks for an IDR frame with it.
        ScCompleteDecodeUnit(heldUnit.load(), DECODE_STATUS_NEED_IDR);

        for (const Caller* caller : {&waiter, &poller, &audioOutput, &input}) {
            EXPECT_TRUE(becomesTrue([caller] { return caller->roundsAfterStop() >= kRoundsAfterStop; }, 20s));
        }
    }

    EXPECT_EQ(callsAfterStopThatFoundSomething.load(), 0);
    EXPECT_EQ(recorder.count(Slot::VideoCleanup), 1u);
    EXPECT_EQ(recorder.count(Slot::AudioCleanup), 1u);
    if (c.stopBy == StopBy::HostTerminationAndApplication) {
        ASSERT_EQ(recorder.count(Slot::Terminated), 1u);
        EXPECT_EQ(recorder.calls(Slot::Terminated)[0].args[0], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, PublicCallsDuringStopTest,
                         ::testing::Values(StopCase{"ByTheApplication", "127.0.0.71", StopBy::Application},
                                           StopCase{"ByHostTerminationAndTheApplicationAtOnce", "127.0.0.72",
                                                    StopBy::HostTerminationAndApplication}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace twtest
