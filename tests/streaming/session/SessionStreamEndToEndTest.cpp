// A whole stream through a Session against the whole test host: the host added by address and paired by
// PIN through the registry, its app list polled, then initialize, start, the window on a private Xvfb,
// the video drawn, xdotool's keys, pointer and buttons and a virtual pad through the window to the host's
// input reader, the end by the quit key combination with the host's app quit, and a second session
// started at once.
#include "AppPaths.h"
#include "ComputerManager.h"
#include "GeneratedClip.h"
#include "HostApiTestSupport.h"
#include "KeepDriversLoaded.h"
#include "RegistryTestSupport.h"
#include "SdlLogCapture.h"
#include "Session.h"
#include "StreamingPreferences.h"
#include "TestHost.h"
#include "TestHostSession.h"
#include "VideoTestDisplay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QReadLocker>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace twtest;

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 30;
const QString kPin = QStringLiteral("5307");

// The session's signals as lines, in the order they came, from whatever thread emitted them.
class SessionSignals {
  public:
    explicit SessionSignals(Session* session) {
        QObject::connect(session, &Session::stageStarting,
                         [this](const QString& stage) { add("stage " + stage); });
        QObject::connect(session, &Session::stageFailed,
                         [this](const QString& stage, int error, const QString& ports) {
                             add(QStringLiteral("failed %1 %2 %3").arg(stage).arg(error).arg(ports));
                         });
        QObject::connect(session, &Session::connectionStarted, [this] { add("connected"); });
        QObject::connect(session, &Session::displayLaunchError,
                         [this](const QString& text) { add("error " + text); });
        QObject::connect(session, &Session::quitStarting, [this] { add("quitStarting" + extra()); });
        QObject::connect(session, &Session::sessionFinished,
                         [this](int result) { add(QStringLiteral("finished %1").arg(result) + extra()); });
        QObject::connect(session, &Session::readyForDeletion, [this] { add("ready"); });
    }
    void add(const QString& line) {
        std::lock_guard<std::mutex> guard(lock);
        taken.append(line);
    }
    QStringList lines() const {
        std::lock_guard<std::mutex> guard(lock);
        return taken;
    }
    bool has(const QString& line) const { return lines().contains(line); }
    // Appended to the quitStarting and sessionFinished lines when set.
    std::function<QString()> snapshot;

  private:
    QString extra() const { return snapshot ? snapshot() : QString(); }
    mutable std::mutex lock;
    QStringList taken;
};

// Polls from a thread beside the GUI thread's loop.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

class SessionStreamEndToEnd : public VideoDisplayTest {
  protected:
    void SetUp() override {
        VideoDisplayTest::SetUp();
        keepGlDriverLoaded();
        keepVulkanDriverLoaded();
        ASSERT_TRUE(root.isValid());
        previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(root.path()));
        AppPaths::initialize(true);
        prepareRegistryTest();
        if (qEnvironmentVariableIsEmpty("TW_TEST_SDL_LOG")) {
            SdlLogCapture::install();
        }
        qputenv("HAS_DESKTOP_ENVIRONMENT", "1");

        preferences = StreamingPreferences::instance();
        preferences->detectNetworkBlocking = false;
        preferences->width = kWidth;
        preferences->height = kHeight;
        preferences->fps = kFps;
        preferences->bitrateKbps = 2000;
        preferences->videoCodecConfig = StreamingPreferences::VCC_FORCE_H264;
        preferences->windowMode = StreamingPreferences::WM_WINDOWED;
        preferences->absoluteMouseMode = false;
        preferences->enableVsync = false;
        preferences->configurationWarnings = false;
    }
    void TearDown() override {
        QDir::setCurrent(previousDir);
        AppPaths::initialize(false);
    }

    TestHostConfig hostConfigFor(const std::string& address) {
        TestHostConfig config;
        config.api = hostConfig(address, "Den");
        config.api.pairedClientsOnly = true;
        // A host with the extended protocol, which hears of a controller's arrival.
        config.api.appVersion = "7.1.431.-1";
        config.session.clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, 60);
        config.session.fps = kFps;
        config.session.frameCount = size_t(kFps) * 120; // looped for longer than the test runs
        config.session.lossRate = 0;
        return config;
    }

    // Added by address, paired by PIN, apps polled: the record and its first app.
    void addAndPair(ComputerManager& manager, TestHost& host, NvComputer** record, NvApp* app) {
        RegistrySignals registry(manager);
        manager.addNewHostManually(typedAddress(host.api()));
        ASSERT_TRUE(waitUntil([&] { return registry.count(QStringLiteral("added true false")) == 1; }));
        NvComputer* den = knownHost(manager, TEST_HOST_UUID);
        ASSERT_NE(den, nullptr);
        manager.pairHost(den, kPin);
        ASSERT_TRUE(host.pairing().waitForPinRequest(60s));
        host.pairing().enterPin(kPin.toStdString());
        ASSERT_TRUE(waitUntil([&] { return registry.count(QStringLiteral("pairing ")) == 1; }))
            << registry.lines().join('\n').toStdString();
        manager.startPolling();
        ASSERT_TRUE(waitUntil([&] {
            QReadLocker locker(&den->lock);
            return !den->appList.isEmpty();
        }));
        QReadLocker locker(&den->lock);
        *app = den->appList.first();
        *record = den;
    }

    static bool hostCancelled(TestHost& host) {
        const auto requests = host.api().requests();
        return std::any_of(requests.begin(), requests.end(), [](const twtesthost::ApiRequestRecord& request) {
            return request.command == "cancel";
        });
    }

    // Runs xdotool on the test's display; its exit status, and its output lines when asked.
    static int xdotool(const std::string& arguments, std::vector<std::string>* output = nullptr) {
        FILE* pipe = popen(("xdotool " + arguments + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) {
            return -1;
        }
        char line[256] = {};
        while (fgets(line, sizeof(line), pipe) != nullptr) {
            if (output != nullptr) {
                std::string text = line;
                text.erase(text.find_last_not_of("\r\n") + 1);
                output->push_back(text);
            }
        }
        return pclose(pipe);
    }

    // The X window with this title, once there is one. xdotool's own name search does not read the
    // UTF-8 titles that SDL sets, so every window's name is compared.
    static std::string windowTitled(const std::string& title) {
        std::string found;
        eventually([&] {
            std::vector<std::string> windows;
            xdotool("search --class .", &windows);
            for (const std::string& window : windows) {
                std::vector<std::string> name;
                if (xdotool("getwindowname " + window, &name) == 0 && name.size() == 1 && name[0] == title) {
                    found = window;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Runs on the GUI thread (the session's loop pumps Qt events) and waits until it has.
    static void onGuiThread(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                work();
                done = true;
            },
            Qt::QueuedConnection);
        eventually([&] { return done.load(); });
    }

    // From a thread beside the loop: focuses the stream window, types Shift+A, moves, clicks and scrolls
    // with xdotool, attaches a virtual pad that presses A, and checks each at the host's input reader.
    // Empty when all arrived; else what did not.
    static std::string driveInput(TestHostSession& host, SDL_Joystick** pad) {
        using Kind = HostInputEvent::Kind;
        const auto count = [&](Kind kind) {
            const auto events = host.inputEvents();
            return std::count_if(events.begin(), events.end(),
                                 [kind](const HostInputEvent& event) { return event.kind == kind; });
        };
        const auto hostSees = [&](const std::function<bool(const std::vector<HostInputEvent>&)>& seen) {
            return eventually([&] { return seen(host.inputEvents()); }, 20s);
        };

        const std::string window = windowTitled("Den - Pebblecast");
        if (window.empty()) {
            return "no window titled \"Den - Pebblecast\"";
        }
        if (xdotool("windowfocus --sync " + window) != 0 ||
            xdotool("mousemove --sync --window " + window + " 40 30") != 0) {
            return "the window could not be focused";
        }

        if (xdotool("key shift+a") != 0) {
            return "xdotool key failed";
        }
        const auto key = [](const HostInputEvent& event, uint8_t action, uint16_t code) {
            return event.kind == Kind::Key && event.action == action && event.keyCode == code;
        };
        if (!hostSees([&](const auto& events) {
                return std::any_of(events.begin(), events.end(),
                                   [&](const HostInputEvent& event) {
                                       return key(event, KEY_ACTION_DOWN, 'A' | 0x8000) &&
                                              event.modifiers == MODIFIER_SHIFT;
                                   }) &&
                       std::any_of(events.begin(), events.end(), [&](const HostInputEvent& event) {
                           return key(event, KEY_ACTION_UP, 'A' | 0x8000);
                       });
            })) {
            return "Shift+A did not reach the host";
        }

        const auto positions = count(Kind::AbsolutePosition);
        if (xdotool("mousemove --sync --window " + window + " 80 60") != 0 ||
            !hostSees([&](const auto&) { return count(Kind::AbsolutePosition) > positions; })) {
            return "the motion did not reach the host";
        }
        if (xdotool("click 1") != 0 || xdotool("click 4") != 0 || !hostSees([&](const auto& events) {
                std::vector<HostInputEvent> buttons;
                std::copy_if(events.begin(), events.end(), std::back_inserter(buttons),
                             [](const HostInputEvent& event) { return event.kind == Kind::MouseButton; });
                const bool scrolled =
                    std::any_of(events.begin(), events.end(), [](const HostInputEvent& event) {
                        return event.kind == Kind::Scroll && event.scrollAmount == 120;
                    });
                return scrolled && buttons.size() == 2 && buttons[0].action == BUTTON_ACTION_PRESS &&
                       buttons[1].action == BUTTON_ACTION_RELEASE && buttons[0].button == BUTTON_LEFT;
            })) {
            return "the click and the scroll did not reach the host";
        }

        // An Xbox 360 pad arrives and presses A, then goes again before the stream ends.
        onGuiThread([pad] {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = 15;
            desc.vendor_id = 0x045E;
            desc.product_id = 0x028E;
            desc.name = "Virtual Pad";
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            *pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        });
        if (*pad == nullptr) {
            return "no virtual pad";
        }
        std::string failure;
        if (!hostSees([&](const auto&) { return count(Kind::ControllerArrival) > 0; })) {
            failure = "the pad's arrival did not reach the host";
        } else {
            onGuiThread([pad] { SDL_JoystickSetVirtualButton(*pad, SDL_CONTROLLER_BUTTON_A, 1); });
            if (!hostSees([](const auto& events) {
                    return std::any_of(events.begin(), events.end(), [](const HostInputEvent& event) {
                        return event.kind == Kind::ControllerState && event.buttons == PAD_FLAG_A &&
                               event.activeGamepadMask == 0x1;
                    });
                })) {
                failure = "the pad's A did not reach the host";
            }
        }
        onGuiThread([pad] {
            const SDL_JoystickID id = SDL_JoystickInstanceID(*pad);
            SDL_JoystickClose(*pad);
            for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
                if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                    SDL_JoystickDetachVirtual(i);
                }
            }
            *pad = nullptr;
        });
        std::vector<std::string> unread;
        host.inputEvents(&unread);
        if (failure.empty() && !unread.empty()) {
            failure = std::to_string(unread.size()) + " input packets the host cannot read";
        }
        return failure;
    }

    QTemporaryDir root;
    QString previousDir;
    StreamingPreferences* preferences = nullptr;
};

TEST_F(SessionStreamEndToEnd, AddPairLaunchStreamInputAndQuitByKeys) {
    TestHost host(hostApiCertificates(), hostConfigFor("127.0.0.91"));
    ComputerManager manager(preferences);
    NvComputer* den = nullptr;
    NvApp app;
    ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));

    // Absolute mouse mode captures the pointer once the decoder is made, so that every event xdotool
    // sends after the first frame is the host's.
    preferences->absoluteMouseMode = true;
    preferences->quitAppAfter = true;
    auto* session = new Session(den, app, preferences, &manager);
    SessionSignals recorded(session);
    // At the end signals, whether the host has already been asked to quit its app.
    recorded.snapshot = [&] { return hostCancelled(host) ? QStringLiteral(" cancelled") : QString(); };
    ASSERT_TRUE(session->initialize(nullptr)) << SdlLogCapture::dump();

    // The stream is driven beside the GUI thread, which runs the session's loop: xdotool's real X input
    // into the window, found by its title, and the virtual pad attached and pressed on the GUI thread
    // (posted, run by the loop's Qt pump). The stream ends by the quit key combination.
    bool drawn = false;
    int packetSize = -1;
    std::string inputFailure;
    SDL_Joystick* pad = nullptr;
    std::thread observer([&] {
        drawn = eventually([&] {
            std::lock_guard<std::mutex> guard(session->statsMutex);
            return session->lastVideoStats.value("fps").toDouble() > 0;
        });
        std::shared_ptr<TestHostSession> stream = host.session();
        if (stream != nullptr) {
            packetSize = stream->packetizerFromAnnounce().packetSize;
            inputFailure = driveInput(*stream, &pad);
        } else {
            inputFailure = "no host session";
        }
        if (!inputFailure.empty() || xdotool("key ctrl+alt+shift+q") != 0) {
            QMetaObject::invokeMethod(session, &Session::quitStream, Qt::QueuedConnection);
        }
    });

    session->start();
    EXPECT_TRUE(waitUntil([&] { return recorded.has("ready"); }, 120000))
        << recorded.lines().join('\n').toStdString();
    observer.join();

    EXPECT_TRUE(drawn) << SdlLogCapture::dump();
    // The session's 1392 bytes on a LAN path, less the 32 of the video encryption header that this host
    // asks for.
    EXPECT_EQ(packetSize, 1392 - 32);
    EXPECT_EQ(inputFailure, "") << SdlLogCapture::dump();

    const QStringList lines = recorded.lines();
    ASSERT_FALSE(lines.isEmpty());
    const auto at = [&](const QString& line) { return lines.indexOf(line); };
    for (int stage = STAGE_PLATFORM_INIT; stage <= STAGE_INPUT_STREAM_START; stage++) {
        const QString line = QStringLiteral("stage ") + ScGetStageName(stage);
        EXPECT_NE(at(line), -1) << line.toStdString() << "\n" << lines.join('\n').toStdString();
        EXPECT_LT(at(line), at("connected")) << line.toStdString();
    }
    // With quit-app-after, the quit starts before the host is asked to end its app, and the session
    // finishes after it was.
    EXPECT_LT(at("connected"), at("quitStarting")) << lines.join('\n').toStdString();
    EXPECT_LT(at("quitStarting"), at("finished 0 cancelled")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.back(), "ready") << lines.join('\n').toStdString();
    EXPECT_EQ(host.api().runningApp(), 0);
    EXPECT_EQ(Session::activeSession.load(), nullptr);
    delete session;

    // The gate is free again: a second session starts at once and streams.
    auto* second = new Session(den, app, preferences, &manager);
    SessionSignals again(second);
    ASSERT_TRUE(second->initialize(nullptr)) << SdlLogCapture::dump();
    std::thread quitter([&] {
        if (eventually([&] { return again.has("connected") || again.has("ready"); })) {
            QMetaObject::invokeMethod(second, &Session::quitStream, Qt::QueuedConnection);
        }
    });
    second->start();
    EXPECT_TRUE(waitUntil([&] { return again.has("ready"); }, 120000))
        << again.lines().join('\n').toStdString();
    quitter.join();
    EXPECT_TRUE(again.has("connected")) << again.lines().join('\n').toStdString();
    EXPECT_EQ(host.sessionsStarted(), 2u);
    delete second;

    manager.stopPollingAsync();
    waitForTasks();
}

} // namespace
