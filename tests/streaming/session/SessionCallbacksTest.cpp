// The core's connection callbacks with a session active: the termination texts, the port test without
// a connection-test server, the controller feedback as user events, and what a callback does once the
// session has been retired.
#include "Session.h"
#include "IVideoDecoder.h"
#include "SessionUserEvent.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace {

// Calls the static callbacks directly, as the core would, and looks at what they leave behind:
// signals, atomics, overlay texts and events in SDL's queue. Only the event subsystem is started,
// so no window or decoder is involved.
class SessionCallbacksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // Cleared before the session is built, so a server stored in the settings cannot make the
        // port test go out to the network.
        QSettings().remove(QStringLiteral("connectiontestserver"));
        host.name = QStringLiteral("Den");
        // The preferences are one shared instance, so the value is set here instead of relying on
        // what an earlier test left in it.
        preferences->connectionWarnings = true;
        session = std::make_unique<Session>(&host, NvApp(), preferences);
        // A connection to a lambda without a context object runs directly in the emitting thread,
        // so errors is already filled when the callback returns and no Qt event loop is needed.
        QObject::connect(session.get(), &Session::displayLaunchError,
                         [this](const QString& text) { errors.append(text); });
        Session::activeSession.store(session.get());
        // Events left in the queue would spoil the exact counts the tests make.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // Retiring comes first, so that callbacks can no longer queue anything for this session.
        // Then the queued events are discarded along with the memory they own, the session is
        // destroyed, and the event subsystem goes last because the discarding needs its queue.
        Session::retireActiveSession();
        Session::discardQueuedSessionEvents();
        session.reset();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // With a null buffer, SDL_PeepEvents counts the matching events and leaves them in the queue.
    int queued(Uint32 type) { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type); }

    NvComputer host;
    StreamingPreferences* preferences = StreamingPreferences::instance();
    std::unique_ptr<Session> session;
    QStringList errors;
};

TEST_F(SessionCallbacksTest, TerminationTextsByCode) {
    struct Case {
        int code;
        QString text; // empty: no error at all
    };
    const QString drm = QStringLiteral(
        "Something went wrong on your host PC when starting the stream.\n\nMake sure you don't have any "
        "DRM-protected content open on your host PC. You can also try restarting your host PC.");
    // Small codes appear in decimal, so 1000 stays "1000", and large ones as eight hex digits, so
    // 0x1001 (4097) becomes "00001001". A large negative code keeps its sign before the hex
    // magnitude: -2147467259 gives -7fffbffb. Code 0 is the graceful end and has no text.
    const Case cases[] = {
        {0, QString()},
        {-1, QStringLiteral("Connection terminated\n\nError code: -1")},
        {1000, QStringLiteral("Connection terminated\n\nError code: 1000")},
        {-2147467259, QStringLiteral("Connection terminated\n\nError code: -7fffbffb")},
        {0x1001, QStringLiteral("Connection terminated\n\nError code: 00001001")},
        {SC_ERR_NO_VIDEO_TRAFFIC, QStringLiteral("No video received from host.\n\nCheck your firewall and port "
                                                 "forwarding rules for port(s): UDP 47998, UDP 48000")},
        {SC_ERR_NO_VIDEO_FRAME, QStringLiteral("Your network connection isn't performing well. Reduce your video "
                                               "bitrate setting or try a faster connection.")},
        {SC_ERR_TERMINATED_BEFORE_VIDEO, drm},
        {SC_ERR_HOST_START_FAILURE, drm},
        {SC_ERR_HOST_ENCODER_FAILURE,
         QStringLiteral("The host PC reported a fatal video encoding error.\n\nTry disabling HDR mode, changing the "
                        "streaming resolution, or changing your host PC's display resolution.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        errors.clear();
        // Both fields start from values the callback has to settle itself: a port result still at
        // 5 afterwards would mean that it was not written.
        session->unexpectedTermination = false;
        session->portTestResult = 5;
        Session::onTerminated(c.code);
        // Comparing whole lists also catches a text that is emitted twice.
        EXPECT_EQ(errors, c.text.isEmpty() ? QStringList() : QStringList{c.text});
        EXPECT_EQ(session->unexpectedTermination.load(), c.code != 0);
        // No connection-test server: nothing is found blocked.
        EXPECT_EQ(session->portTestResult.load(), 0);
        // Every termination ends the loop, the graceful one too.
        EXPECT_EQ(queued(SDL_QUIT), 1);
        // The quit event is removed so that the next case again counts from zero.
        SDL_FlushEvent(SDL_QUIT);
    }
}

TEST_F(SessionCallbacksTest, StageFailureReportsTheStagePortsWhateverTheTest) {
    // A server that cannot be resolved: the test cannot run, which is not a blocked port.
    QSettings().setValue(QStringLiteral("connectiontestserver"), QStringLiteral("no-such-host.invalid"));
    // The session is rebuilt so that it starts with the changed setting, and activeSession must
    // follow, because the assignment destroys the old object. The fixture's displayLaunchError
    // connection ended with that object, so errors does not hear from the new session.
    session = std::make_unique<Session>(&host, NvApp(), preferences);
    Session::activeSession.store(session.get());
    QStringList failures;
    QObject::connect(session.get(), &Session::stageFailed, [&](const QString& stage, int error, const QString& ports) {
        failures.append(QStringLiteral("%1|%2|%3").arg(stage).arg(error).arg(ports));
    });
    // A non-zero start value shows that a test which could not run resets the result to 0.
    session->portTestResult = 7;
    Session::onStageError(STAGE_RTSP_HANDSHAKE, 61);
    // The one-element list checks the stage name, the unchanged error number and the ports
    // together, and also that the signal came once.
    EXPECT_EQ(failures, QStringList{QStringLiteral("RTSP handshake|61|TCP 48010, UDP 48000, UDP 48010")});
    EXPECT_EQ(session->portTestResult.load(), 0);
    // QSettings outlives the session, so the made-up server must not stay behind for other code.
    QSettings().remove(QStringLiteral("connectiontestserver"));
}

TEST_F(SessionCallbacksTest, ControllerFeedbackIsPackedIntoUserEvents) {
    // The two arrays hold different values throughout, so swapped sides or a shifted offset would
    // show in the comparison below.
    const uint8_t left[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const uint8_t right[10] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    Session::onRumble(3, 0x1234, 0x5678);
    Session::onTriggerRumble(3, 0x0102, 0x0304);
    Session::onMotionReportRequest(3, 2, 200);
    Session::onControllerLed(3, 0x11, 0x22, 0x33);
    Session::onAdaptiveTriggers(3, 0xFF, 0x21, 0x26, left, right);
    SDL_Event events[5];
    // SDL_GETEVENT takes the events out of the queue in the order they were pushed. From here the
    // test owns the trigger block, since the discarding in TearDown no longer sees it.
    ASSERT_EQ(SDL_PeepEvents(events, 5, SDL_GETEVENT, SDL_USEREVENT, SDL_USEREVENT), 5);
    const int codes[] = {SUE_RUMBLE, SUE_TRIGGER_RUMBLE, SUE_MOTION_REPORT_REQUEST, SUE_CONTROLLER_LED,
                         SUE_ADAPTIVE_TRIGGERS};
    // Two 16-bit motor values share one word, the first in the upper half: 0x1234 and 0x5678 give
    // 0x12345678. The motion request puts type 2 above rate 200 (0xC8), giving 0x000200C8, and the
    // LED colour is packed as 0x112233.
    const uintptr_t values[] = {0x12345678, 0x01020304, 0x000200C8, 0x112233};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].user.code, codes[i]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(events[i].user.data1), 3u);
        // The first four events carry a number in data2 itself. The fifth carries a pointer to a
        // heap block, which is checked separately.
        if (i < 4) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(events[i].user.data2), values[i]);
        }
    }
    auto* block = static_cast<uint8_t*>(events[4].user.data2);
    // The block puts the right trigger before the left, the reverse of the argument order: type
    // 0x26 at byte 10 with its ten bytes at 11 to 20, then type 0x21 at byte 21 with its bytes at
    // 22 to 31. Flags 0xFF come out as 0x0C in byte 0, and the remaining bytes are zero.
    uint8_t expected[47] = {};
    expected[0] = 0x0C;
    expected[10] = 0x26;
    memcpy(expected + 11, right, 10);
    expected[21] = 0x21;
    memcpy(expected + 22, left, 10);
    EXPECT_EQ(memcmp(block, expected, sizeof(expected)), 0);
    // The block must be released with SDL's own allocator, because the event handed over
    // ownership.
    SDL_free(block);
}

TEST_F(SessionCallbacksTest, LinkAndMouseModeTexts) {
    StatusOverlays& overlays = session->overlays;
    // 5000 kbps is the boundary: at 5001 the text advises a lower bitrate, at 5000 it only reports
    // the poor connection.
    session->streamSettings.bitrateKbps = 5001;
    Session::onLinkQuality(1);
    EXPECT_STREQ(overlays.textBuffer(Overlay::OVERLAY_STATUS), "Slow connection to PC\nReduce your bitrate");
    session->streamSettings.bitrateKbps = 5000;
    Session::onLinkQuality(1);
    EXPECT_STREQ(overlays.textBuffer(Overlay::OVERLAY_STATUS), "Poor connection to PC");
    Session::onLinkQuality(0);
    EXPECT_FALSE(overlays.isEnabled(Overlay::OVERLAY_STATUS));

    // A poor link while a gamepad moves the mouse leaves the mouse-mode text.
    session->notifyMouseEmulationMode(true);
    Session::onLinkQuality(1);
    EXPECT_STREQ(overlays.textBuffer(Overlay::OVERLAY_STATUS),
                 "Gamepad mouse mode active\nLong press Start to deactivate");
    EXPECT_TRUE(overlays.isEnabled(Overlay::OVERLAY_STATUS));
    session->notifyMouseEmulationMode(false);
    // Leaving mouse mode switches the overlay off even though the last link report was poor; the
    // link text is not brought back.
    EXPECT_FALSE(overlays.isEnabled(Overlay::OVERLAY_STATUS));
}

// A decoder that counts the units it is given.
class CountingDecoder : public IVideoDecoder {
  public:
    bool initialize(PDECODER_PARAMETERS) override { return true; }
    bool hasHardwareAcceleration() override { return false; }
    bool rendererAlwaysFullScreen() override { return false; }
    bool supportsHdr() override { return false; }
    int decoderCapabilities() override { return 0; }
    int colorspace() override { return 0; }
    int colorRange() override { return 0; }
    QSize maximumResolution() override { return {}; }
    int submitDecodeUnit(VIDEO_DECODE_UNIT*) override {
        ++units;
        // Differs from the OK that the session returns for a dropped unit, so the result tells
        // whether the decoder was reached.
        return DECODE_STATUS_NEED_IDR;
    }
    void drawPendingFrame() override {}
    void applyHdrMode(bool) override {}
    bool handleWindowChange(const WindowChangeInfo*) override { return true; }
    IFFmpegRenderer* backendRenderer() override { return nullptr; }
    int units = 0;
};

// While the loop holds the decoder lock to replace the decoder, a unit from the core is dropped at once
// with OK rather than waiting for the GUI thread; afterwards units reach the decoder again.
TEST_F(SessionCallbacksTest, DecodeUnitDuringDecoderRecreationIsDroppedWithOk) {
    CountingDecoder decoder;
    // The session gets a plain pointer to a local object, so it has to be cleared again before the
    // test returns; otherwise TearDown would destroy a session that still points at a dead
    // decoder.
    session->videoDecoder = &decoder;
    VIDEO_DECODE_UNIT unit{};

    // The first promise tells the test that the lock is held, the second tells the thread to give
    // it up. Together they make the overlap certain without any sleeping.
    std::promise<void> locked;
    std::promise<void> release;
    // The lock must be taken by another thread. SDL mutexes are recursive, so if this thread held
    // it, the callback could lock it again and would not find it busy.
    std::thread loop([&] {
        SDL_LockMutex(session->decoderLock);
        locked.set_value();
        release.get_future().wait();
        SDL_UnlockMutex(session->decoderLock);
    });
    locked.get_future().wait();
    // If the callback waited for the lock, this call would never return, because the thread is
    // released only after it.
    EXPECT_EQ(Session::videoSubmitDecodeUnit(&unit), DECODE_STATUS_OK);
    EXPECT_EQ(decoder.units, 0);
    release.set_value();
    loop.join();

    EXPECT_EQ(Session::videoSubmitDecodeUnit(&unit), DECODE_STATUS_NEED_IDR);
    EXPECT_EQ(decoder.units, 1);
    session->videoDecoder = nullptr;
}

TEST_F(SessionCallbacksTest, RetiredSessionGetsNothingAndItsQueuedEventsGoWithIt) {
    const uint8_t effect[10] = {};
    // Queues a user event that owns a heap block; the termination that follows adds an error text
    // and a quit event. Both kinds must be in the queue for the discarding below to mean anything.
    Session::onAdaptiveTriggers(0, 0, 1, 1, effect, effect);
    Session::onTerminated(-1);
    ASSERT_EQ(errors.size(), 1);
    // The clean-up retires the session and takes back its quit and feedback (freeing the trigger block;
    // LSan would report it otherwise).
    Session::retireActiveSession();
    Session::discardQueuedSessionEvents();
    EXPECT_EQ(queued(SDL_QUIT), 0);
    EXPECT_EQ(queued(SDL_USEREVENT), 0);

    // A termination that arrives late finds no session: no text, no quit for the next stream.
    Session::onTerminated(-1);
    // Still zero user events after this call, so a late report leaves nothing queued that somebody
    // would have to free.
    Session::onAdaptiveTriggers(0, 0, 1, 1, effect, effect);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(queued(SDL_QUIT), 0);
    EXPECT_EQ(queued(SDL_USEREVENT), 0);
}

// chooseDisplayMode is static and works on the values passed in, so this test needs neither a
// fixture nor a real display.
TEST(SessionDisplayModeTest, ChoiceFromModeLists) {
    const auto mode = [](int w, int h, int hz) {
        SDL_DisplayMode m{};
        m.w = w;
        m.h = h;
        m.refresh_rate = hz;
        return m;
    };
    const SDL_DisplayMode desktop = mode(1920, 1080, 60);
    struct Case {
        const char* name;
        QList<SDL_DisplayMode> modes;
        int videoWidth, videoHeight, fps;
        bool matchToVideo;
        SDL_DisplayMode expected;
    };
    // At 60 fps a rate must be a multiple of 60, so 120 Hz wins and 144 Hz (2.4 times) is out.
    // Without matchToVideo, modes of the desktop's size come first: 1920x1080 at 60 Hz beats
    // 2560x1440 at 120 Hz. With it, the faster mode wins. At equal rates the shape decides:
    // 1280x720 is 16:9 like 1920x1080, while 1920x1200 and 1680x1050 are 16:10.
    const Case cases[] = {
        {"highest multiple at the desktop size",
         {mode(1920, 1080, 60), mode(1920, 1080, 120), mode(1920, 1080, 144)}, 1920, 1080, 60, false,
         mode(1920, 1080, 120)},
        {"the desktop pass first", {mode(1920, 1080, 60), mode(2560, 1440, 120)}, 1280, 720, 60, false,
         mode(1920, 1080, 60)},
        {"match to video skips the desktop pass", {mode(1920, 1080, 60), mode(2560, 1440, 120)}, 1280, 720, 60,
         true, mode(2560, 1440, 120)},
        {"the closer aspect ratio wins at the same rate",
         {mode(1920, 1200, 60), mode(1920, 1080, 60), mode(1680, 1050, 60)}, 1280, 720, 60, true,
         mode(1920, 1080, 60)},
        {"no match gives the desktop mode", {mode(1280, 720, 50)}, 1920, 1080, 60, false, desktop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SDL_DisplayMode chosen =
            Session::chooseDisplayMode(desktop, c.modes, c.videoWidth, c.videoHeight, c.fps, c.matchToVideo);
        // Size and rate are what the cases define; the pixel format stays zero in the modes built
        // here and is not compared.
        EXPECT_EQ(chosen.w, c.expected.w);
        EXPECT_EQ(chosen.h, c.expected.h);
        EXPECT_EQ(chosen.refresh_rate, c.expected.refresh_rate);
    }
}

} // namespace
