// The session's event loop in a running stream from the whole test host, with SDL events pushed on the
// GUI thread between the loop's iterations: the menu shortcut and its swallowed release, a resize
// dropped during a window-event flush, a render-device reset that re-creates the decoder without V-sync,
// the controller feedback that the core's callbacks post, routed to a virtual pad, the host's motion
// requests deciding which of the pad's sensor samples reach it, and the full-screen toggle; and the audio
// queue after a burst from the host.
#include "SessionStreamFixture.h"

#include <QFile>

#include <array>

using namespace twtest;

namespace {

using namespace std::chrono_literals;
using Kind = HostInputEvent::Kind;

constexpr uint16_t kF12 = 0x7B | 0x8000;

// An SDL key event as the X11 driver makes it.
SDL_Event keyEvent(bool down, SDL_Keycode key, SDL_Scancode scancode, Uint16 modifiers) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = modifiers;
    return event;
}

void pushKey(bool down, Uint16 modifiers) {
    SDL_Event event = keyEvent(down, SDLK_F12, SDL_SCANCODE_F12, modifiers);
    SDL_PushEvent(&event);
}

class SessionLoop : public SessionStreamTest {
  protected:
    // Streams until video is drawn, runs `during` beside the loop, then quits and waits for the end.
    void stream(const std::string& address, int fps, const std::function<void(Session*, TestHost&)>& during) {
        TestHostConfig config = hostConfigFor(address);
        // Another frame rate than the template's comes with a clip made for the launch's mode.
        config.clipFromMode = fps != kFps;
        config.session.featureFlags = hostFeatures;
        TestHost host(hostApiCertificates(), config);
        ComputerManager manager(preferences);
        NvComputer* den = nullptr;
        NvApp app;
        ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));
        preferences->fps = fps;
        auto* session = new Session(den, app, preferences, &manager);
        SessionSignals recorded(session);
        QObject::connect(session, &Session::menuRequested, [this] { ++menuRequests; });
        ASSERT_TRUE(session->initialize(nullptr)) << SdlLogCapture::dump();

        bool drawn = false;
        std::thread driver([&] {
            drawn = videoDrawn(session);
            if (drawn) {
                during(session, host);
            }
            QMetaObject::invokeMethod(session, &Session::quitStream, Qt::QueuedConnection);
            // SDL's per-thread state of this thread, which SDL did not create, goes with it.
            SDL_TLSCleanup();
        });
        session->start();
        EXPECT_TRUE(waitUntil([&] { return recorded.has("ready"); }, 120000))
            << recorded.lines().join('\n').toStdString();
        driver.join();
        EXPECT_TRUE(drawn) << SdlLogCapture::dump();
        delete session;
        manager.stopPollingAsync();
        waitForTasks();
    }

    std::atomic<int> menuRequests{0};
    // The HOST_FEATURE_* bits the host's description tells of.
    uint32_t hostFeatures = 0;
};

// Ctrl+F12 as the shortcut: it opens on Ctrl+F12 only, neither on F12 nor on Ctrl+Shift+F12, which go
// to the host as keys; the shortcut's release is swallowed, the other releases are the host's.
TEST_F(SessionLoop, MenuShortcutWithExactModifiersAndItsReleaseSwallowed) {
    preferences->menuShortcut = QStringLiteral("Ctrl+F12");
    std::vector<std::pair<uint8_t, uint8_t>> f12;
    int requestsAfterShortcut = -1;
    stream("127.0.0.93", kFps, [&](Session*, TestHost& host) {
        onGuiThread([] {
            pushKey(true, KMOD_LCTRL);
            pushKey(false, KMOD_LCTRL);
        });
        eventually([&] { return menuRequests.load() > 0; });
        requestsAfterShortcut = menuRequests.load();
        onGuiThread([] {
            pushKey(true, KMOD_NONE);
            pushKey(false, KMOD_NONE);
            pushKey(true, KMOD_LCTRL | KMOD_LSHIFT);
            pushKey(false, KMOD_LCTRL | KMOD_LSHIFT);
        });
        const auto keys = [&] {
            std::vector<std::pair<uint8_t, uint8_t>> seen;
            for (const HostInputEvent& event : host.session()->inputEvents()) {
                if (event.kind == Kind::Key && event.keyCode == kF12) {
                    seen.push_back({event.action, event.modifiers});
                }
            }
            return seen;
        };
        eventually([&] { return keys().size() >= 4; }, 20s);
        f12 = keys();
    });
    EXPECT_EQ(requestsAfterShortcut, 1);
    EXPECT_EQ(menuRequests.load(), 1);
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {
        {KEY_ACTION_DOWN, 0},
        {KEY_ACTION_UP, 0},
        {KEY_ACTION_DOWN, MODIFIER_CTRL | MODIFIER_SHIFT},
        {KEY_ACTION_UP, MODIFIER_CTRL | MODIFIER_SHIFT}};
    EXPECT_EQ(f12, expected);
}

// A resize queued before a flush marker belongs to the old renderer: it is dropped with its log line and
// re-creates nothing.
TEST_F(SessionLoop, ResizeWhileFlushMarkerPendingIsDropped) {
    stream("127.0.0.94", kFps, [&](Session* session, TestHost&) {
        SdlLogCapture::clear();
        onGuiThread([session] {
            SDL_Event resize{};
            resize.type = SDL_WINDOWEVENT;
            resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
            resize.window.windowID = SDL_GetWindowID(session->window);
            resize.window.data1 = 640;
            resize.window.data2 = 360;
            SDL_PushEvent(&resize);
            session->startWindowEventFlush();
        });
        eventually([] { return SdlLogCapture::contains("Dropping window event during flush: 6 (640 360)"); });
    });
    EXPECT_TRUE(SdlLogCapture::contains("Dropping window event during flush: 6 (640 360)"))
        << SdlLogCapture::dump();
    EXPECT_FALSE(SdlLogCapture::contains("Recreating renderer for window event: 6 (640 360)"));
}

// A render-device reset re-creates the decoder; a 120 fps stream on a display that reads as 60 Hz
// (Xvfb) gets it without V-sync although V-sync is asked for, and video is drawn again.
TEST_F(SessionLoop, RenderDeviceResetAt120FpsRecreatesWithoutVsync) {
    preferences->enableVsync = true;
    bool drawnAgain = false;
    int hostFps = 0;
    stream("127.0.0.95", 120, [&](Session* session, TestHost& host) {
        // The host made its clip for the launch's mode.
        hostFps = host.session()->config().fps;
        SdlLogCapture::clear();
        onGuiThread([] {
            SDL_Event reset{};
            reset.type = SDL_RENDER_DEVICE_RESET;
            SDL_PushEvent(&reset);
        });
        eventually([] { return SdlLogCapture::contains("FFmpeg-based video decoder chosen"); });
        {
            std::lock_guard<std::mutex> guard(session->statsMutex);
            session->lastVideoStats = QJsonObject();
        }
        drawnAgain = videoDrawn(session);
    });
    const std::vector<std::string> log = SdlLogCapture::messages();
    const auto at = [&](const std::string& fragment) {
        return std::find_if(
                   log.begin(), log.end(),
                   [&](const std::string& line) { return line.find(fragment) != std::string::npos; }) -
               log.begin();
    };
    const auto end = static_cast<ptrdiff_t>(log.size());
    EXPECT_LT(at("Recreating renderer by internal request"), end) << SdlLogCapture::dump();
    EXPECT_LT(at("Recreating renderer by internal request"),
              at("Disabling V-sync because refresh rate limit exceeded"));
    EXPECT_LT(at("Disabling V-sync because refresh rate limit exceeded"), at("V-sync disabled"));
    EXPECT_LT(at("V-sync disabled"), at("FFmpeg-based video decoder chosen"));
    EXPECT_LT(at("FFmpeg-based video decoder chosen"), end);
    EXPECT_TRUE(drawnAgain);
    EXPECT_EQ(hostFps, 120);
}

// One sample of the pad's sensor as SDL's game controller layer delivers it (SDL 2.26's virtual joysticks
// have no sensors of their own), pushed on the GUI thread.
void pushSensorSample(SDL_JoystickID pad, SDL_SensorType sensor, float x) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERSENSORUPDATE;
    event.csensor.which = pad;
    event.csensor.sensor = sensor;
    event.csensor.data[0] = x;
    SDL_PushEvent(&event);
}

// The motion samples the host received, in order.
std::vector<HostInputEvent> hostMotion(TestHost& host) {
    std::vector<HostInputEvent> motion;
    for (const HostInputEvent& event : host.session()->inputEvents()) {
        if (event.kind == Kind::ControllerMotion) {
            motion.push_back(event);
        }
    }
    return motion;
}

// Pushes a batch of samples (the sample number as x, each batch on the GUI thread) until the host has
// received one of `type`; the samples of all batches up to then. False after 20 s.
bool pushUntilHostHas(TestHost& host, SDL_JoystickID pad, uint8_t type, float* sample,
                      const std::vector<SDL_SensorType>& batch) {
    return eventually(
        [&] {
            const std::vector<HostInputEvent> motion = hostMotion(host);
            if (std::any_of(motion.begin(), motion.end(),
                            [&](const HostInputEvent& event) { return event.motionType == type; })) {
                return true;
            }
            *sample += 1;
            onGuiThread([&] {
                for (SDL_SensorType sensor : batch) {
                    pushSensorSample(pad, sensor, *sample);
                }
            });
            return false;
        },
        20s);
}

// What a virtual DualSense's driver is asked to do.
struct PadFeedback {
    std::atomic<uint32_t> rumble{0};
    std::atomic<uint32_t> triggerRumble{0};
    std::atomic<uint32_t> led{0};
    std::mutex lock;
    std::vector<uint8_t> effect;
};

// The core's controller callbacks post user events that the loop routes to the pad: the host's rumble
// through the real core, and trigger rumble, LED and trigger effect as the core would call them; the
// trigger block is freed once used (ASan). The host's motion requests through the real core decide which
// of the pad's sensor samples it receives: none before a request, the gyro's (in degrees per second) once
// asked for, never the accelerometer's that it did not ask for, and no more of the gyro's once it asked
// for 0 Hz.
TEST_F(SessionLoop, ControllerFeedbackAndMotionRequestsReachTheVirtualPad) {
    static PadFeedback feedback;
    SDL_Joystick* pad = nullptr;
    bool arrived = false;
    bool gyroCame = false;
    bool accelCame = false;
    float gyroRequested = 0;  // the last sample pushed before the gyro was asked for
    float accelRequested = 0; // the last sample pushed before the accelerometer was asked for
    float gyroStopped = 0;    // the sample of the batch that showed the gyro was stopped
    std::vector<HostInputEvent> motion;
    hostFeatures = HOST_FEATURE_CONTROLLER_TOUCH;
    stream("127.0.0.96", kFps, [&](Session*, TestHost& host) {
        onGuiThread([&] {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.vendor_id = 0x054C;
            desc.product_id = 0x0CE6;
            desc.name = "Virtual DualSense";
            desc.Rumble = [](void*, Uint16 low, Uint16 high) {
                feedback.rumble = uint32_t(low) << 16 | high;
                return 0;
            };
            desc.RumbleTriggers = [](void*, Uint16 left, Uint16 right) {
                feedback.triggerRumble = uint32_t(left) << 16 | right;
                return 0;
            };
            desc.SetLED = [](void*, Uint8 red, Uint8 green, Uint8 blue) {
                feedback.led = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
                return 0;
            };
            desc.SendEffect = [](void*, const void* data, int size) {
                std::lock_guard<std::mutex> guard(feedback.lock);
                const auto* bytes = static_cast<const uint8_t*>(data);
                feedback.effect.assign(bytes, bytes + size);
                return 0;
            };
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        });
        if (pad == nullptr) {
            return;
        }
        arrived = eventually(
            [&] {
                const auto events = host.session()->inputEvents();
                return std::any_of(events.begin(), events.end(), [](const HostInputEvent& event) {
                    return event.kind == Kind::ControllerArrival;
                });
            },
            20s);
        host.session()->sendRumble(0, 0x1234, 0x5678);
        Session::onTriggerRumble(0, 0x4321, 0x8765);
        Session::onControllerLed(0, 0x11, 0x22, 0x33);
        std::array<uint8_t, 10> left{};
        std::array<uint8_t, 10> right{};
        left.fill(0xAA);
        right.fill(0x55);
        Session::onAdaptiveTriggers(0, 0x0C, 0x21, 0x26, left.data(), right.data());
        eventually([] {
            std::lock_guard<std::mutex> guard(feedback.lock);
            return feedback.rumble != 0 && feedback.triggerRumble != 0 && feedback.led != 0 &&
                   !feedback.effect.empty();
        });

        const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
        float sample = 1;
        onGuiThread([&] { pushSensorSample(id, SDL_SENSOR_GYRO, sample); });
        gyroRequested = sample;
        host.session()->sendMotionRequest(0, MOTION_TYPE_GYRO, 100);
        // The accelerometer's sample goes before the gyro's in each batch: by the time the gyro's is the
        // host's, the accelerometer's was handled, unasked for.
        gyroCame = pushUntilHostHas(host, id, MOTION_TYPE_GYRO, &sample, {SDL_SENSOR_ACCEL, SDL_SENSOR_GYRO});
        // The gyro stopped, then the accelerometer asked for: once an accelerometer sample is the host's,
        // both requests are in force, and a gyro sample of the batch after that goes nowhere.
        accelRequested = sample;
        host.session()->sendMotionRequest(0, MOTION_TYPE_GYRO, 0);
        host.session()->sendMotionRequest(0, MOTION_TYPE_ACCEL, 100);
        accelCame = pushUntilHostHas(host, id, MOTION_TYPE_ACCEL, &sample, {SDL_SENSOR_ACCEL});
        const size_t before = hostMotion(host).size();
        gyroStopped = sample + 1;
        onGuiThread([&] {
            pushSensorSample(id, SDL_SENSOR_GYRO, gyroStopped);
            pushSensorSample(id, SDL_SENSOR_ACCEL, gyroStopped);
        });
        eventually([&] { return hostMotion(host).size() > before; }, 20s);
        motion = hostMotion(host);

        onGuiThread([&] {
            const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
            SDL_JoystickClose(pad);
            for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
                if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                    SDL_JoystickDetachVirtual(i);
                }
            }
        });
    });
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    EXPECT_TRUE(arrived);
    EXPECT_EQ(feedback.rumble.load(), 0x12345678u);
    EXPECT_EQ(feedback.triggerRumble.load(), 0x43218765u);
    EXPECT_EQ(feedback.led.load(), 0x112233u);
    std::lock_guard<std::mutex> guard(feedback.lock);
    ASSERT_EQ(feedback.effect.size(), 47u);
    // The DualSense block: the flags, then the right trigger's type and parameters, then the left's.
    EXPECT_EQ(feedback.effect[0], 0x0C);
    EXPECT_EQ(feedback.effect[10], 0x26);
    EXPECT_EQ(std::vector<uint8_t>(feedback.effect.begin() + 11, feedback.effect.begin() + 21),
              std::vector<uint8_t>(10, 0x55));
    EXPECT_EQ(feedback.effect[21], 0x21);
    EXPECT_EQ(std::vector<uint8_t>(feedback.effect.begin() + 22, feedback.effect.begin() + 32),
              std::vector<uint8_t>(10, 0xAA));

    ASSERT_TRUE(gyroCame);
    ASSERT_TRUE(accelCame);
    ASSERT_FALSE(motion.empty());
    // The first sample the host got is a gyro sample pushed after the request, in degrees per second.
    EXPECT_EQ(motion.front().motionType, MOTION_TYPE_GYRO);
    EXPECT_GT(motion.front().motion[0] / 57.29578f, gyroRequested + 0.5f);
    EXPECT_FLOAT_EQ(motion.front().motion[1], 0.0f);
    for (const HostInputEvent& event : motion) {
        EXPECT_EQ(event.controllerNumber, 0);
        if (event.motionType == MOTION_TYPE_GYRO) {
            EXPECT_LT(event.motion[0] / 57.29578f, gyroStopped - 0.5f);
        } else {
            EXPECT_EQ(event.motionType, MOTION_TYPE_ACCEL);
            EXPECT_GT(event.motion[0], accelRequested + 0.5f);
        }
    }
    // The last batch's accelerometer sample came, its gyro sample did not.
    EXPECT_EQ(motion.back().motionType, MOTION_TYPE_ACCEL);
    EXPECT_FLOAT_EQ(motion.back().motion[0], gyroStopped);
}

// The device the session's audio renderer opened: the only one playing (SDL numbers devices from 1).
SDL_AudioDeviceID playingDevice() {
    for (SDL_AudioDeviceID id = 1; id <= 16; ++id) {
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) {
            return id;
        }
    }
    return 0;
}

// The host's audio stalls for 200 ms and then bursts what fell due: the renderer drops what would
// overfill the device, so that a second after the burst the audio queued on the device (SDL's disk
// driver, writing in real time) is at most 50 ms and a packet, and it never grows by the burst.
TEST_F(SessionLoop, QueuedAudioRecoversWithinASecondOfAHostBurst) {
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(root.filePath(QStringLiteral("audio.f32"))));
    // 48 kHz stereo float.
    constexpr double kBytesPerMs = 48.0 * 2 * 4;
    long burstStart = -1;
    double peakMs = 0;
    double lateMaxMs = -1;
    double packetMs = 0;
    stream("127.0.0.97", kFps, [&](Session* session, TestHost& host) {
        std::shared_ptr<TestHostSession> stream = host.session();
        SDL_AudioDeviceID device = 0;
        if (!eventually([&] {
                device = playingDevice();
                return device != 0 && stream->counts().audioPackets >= 200;
            })) {
            return;
        }
        packetMs = session->activeAudioLayout.samplesPerFrame / 48.0;
        stream->stallAudio(200ms);
        if (!eventually([&] { return stream->audioBurstStart() >= 0; })) {
            return;
        }
        burstStart = stream->audioBurstStart();
        const auto burst = std::chrono::steady_clock::now();
        for (auto now = burst; now - burst < 1500ms; now = std::chrono::steady_clock::now()) {
            const double queuedMs = SDL_GetQueuedAudioSize(device) / kBytesPerMs;
            peakMs = std::max(peakMs, queuedMs);
            if (now - burst >= 1s) {
                lateMaxMs = std::max(lateMaxMs, queuedMs);
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    qputenv("SDL_AUDIODRIVER", "dummy");
    ASSERT_GE(burstStart, 0) << SdlLogCapture::dump();
    EXPECT_GE(lateMaxMs, 0);
    // The renderer queues a packet only while the device holds at most 50 ms; without its drops the
    // burst would leave about 250 ms queued.
    ASSERT_GT(packetMs, 0);
    EXPECT_LE(lateMaxMs, 50 + packetMs) << "peak " << peakMs << " ms";
    EXPECT_LE(peakMs, 50 + packetMs);
}

// The full-screen toggle deletes the decoder at once; the window event that the change brings makes a
// new one, which draws again, on a window that is full screen.
TEST_F(SessionLoop, FullScreenToggleRecreatesTheDecoderOnTheNextWindowEvent) {
    bool decoderGone = false;
    Uint32 flags = 0;
    int fullScreenFlag = 0;
    bool drawnAgain = false;
    stream("127.0.0.98", kFps, [&](Session* session, TestHost&) {
        SdlLogCapture::clear();
        onGuiThread([&] {
            session->toggleFullScreenMode();
            decoderGone = session->videoDecoder == nullptr;
        });
        eventually([] { return SdlLogCapture::contains("Recreating renderer for window event"); });
        {
            std::lock_guard<std::mutex> guard(session->statsMutex);
            session->lastVideoStats = QJsonObject();
        }
        drawnAgain = videoDrawn(session);
        onGuiThread([&] {
            flags = SDL_GetWindowFlags(session->window);
            fullScreenFlag = session->fullScreenFlag;
        });
    });
    EXPECT_TRUE(decoderGone);
    EXPECT_TRUE(SdlLogCapture::contains("Recreating renderer for window event")) << SdlLogCapture::dump();
    EXPECT_TRUE(drawnAgain);
    ASSERT_NE(fullScreenFlag, 0);
    EXPECT_EQ(flags & Uint32(fullScreenFlag), Uint32(fullScreenFlag));
}

} // namespace
