// A whole stream through a Session against the whole test host: the host added by address and paired by
// PIN through the registry, its app list polled, then initialize, start, the window on a private Xvfb,
// the video drawn and matched on screen with the host's clip, the audio written as libopus decodes the
// host's packets, xdotool's keys, pointer and buttons and a
// virtual pad through the window to the host's input reader, the end by the quit key combination with the
// host's app quit, and a second session started at once.
#include "SessionStreamFixture.h"

#include "DecodedClip.h"
#include "OpusReference.h"
#include "Screenshot.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

using namespace twtest;

namespace {

using namespace std::chrono_literals;

class SessionStreamEndToEnd : public SessionStreamTest {
  protected:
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

    // From a thread beside the loop: the stream window's video rectangle (the whole window: the stream
    // is shown at its own size) as the screen shows it now. False with the reason in *error.
    static bool grabVideo(Session* session, Screenshot* shot, std::string* error) {
        SDL_Rect rect{};
        onGuiThread([&] {
            SDL_GetWindowPosition(session->window, &rect.x, &rect.y);
            SDL_GetWindowSize(session->window, &rect.w, &rect.h);
        });
        return grabScreen(display->display(), rect, shot, error);
    }

    // The clip's picture that the screenshot matches best. False with the reason in *error.
    static bool bestMatch(const Screenshot& shot, const std::vector<FramePtr>& pictures, double* ssim,
                          size_t* index, std::string* error) {
        *ssim = -1;
        const SDL_Rect whole{0, 0, shot.width, shot.height};
        for (size_t i = 0; i < pictures.size(); ++i) {
            const double likeness = ssimOfRect(pictures[i].get(), shot, whole, error);
            if (likeness < 0) {
                return false;
            }
            if (likeness > *ssim) {
                *ssim = likeness;
                *index = i;
            }
        }
        return true;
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
};

TEST_F(SessionStreamEndToEnd, AddPairLaunchStreamInputAndQuitByKeys) {
    TestHostConfig config = hostConfigFor("127.0.0.91");
    // Four seconds before the clip repeats: far more than the time between the two screenshots, so that
    // the second cannot show the first one's picture again.
    config.session.clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, 4 * kFps);
    TestHost host(hostApiCertificates(), config);
    ComputerManager manager(preferences);
    NvComputer* den = nullptr;
    NvApp app;
    ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));

    // Absolute mouse mode captures the pointer once the decoder is made, so that every event xdotool
    // sends after the first frame is the host's.
    preferences->absoluteMouseMode = true;
    preferences->quitAppAfter = true;
    // The statistics would cover the picture.
    preferences->showPerformanceOverlay = false;
    // Every packet is decoded, whatever has the focus, so that the written audio follows libopus's decode.
    preferences->muteOnFocusLoss = false;
    const QString audioPath = root.filePath(QStringLiteral("audio.f32"));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(audioPath));
    auto* session = new Session(den, app, preferences, &manager);
    SessionSignals recorded(session);
    // At the end signals, whether the core has stopped and the host has been asked to quit its app.
    recorded.snapshot = [&] { return hostState(host); };
    std::atomic<uint64_t> connectedUs{0};
    QObject::connect(session, &Session::connectionStarted, [&] { connectedUs = ScGetTimeMicros(); });
    ASSERT_TRUE(session->initialize(nullptr)) << SdlLogCapture::dump();

    // The stream is driven beside the GUI thread, which runs the session's loop: xdotool's real X input
    // into the window, found by its title, and the virtual pad attached and pressed on the GUI thread
    // (posted, run by the loop's Qt pump). The stream ends by the quit key combination.
    bool drawn = false;
    int packetSize = -1;
    std::string inputFailure;
    SDL_Joystick* pad = nullptr;
    // Two screenshots a second apart, each matched against the host's clip.
    struct Match {
        double ssim = -1;
        size_t index = 0;
    };
    Match matches[2];
    std::string shotError;
    // Grabbed during the stream, matched after it: the matching runs ffmpeg once per picture of the clip,
    // which on a busy machine takes longer than a stream should last.
    Screenshot shots[2];
    bool shotsTaken = false;
    std::thread observer([&] {
        drawn = videoDrawn(session);
        std::shared_ptr<TestHostSession> stream = host.session();
        if (stream != nullptr) {
            packetSize = stream->packetizerFromAnnounce().packetSize;
            if (grabVideo(session, &shots[0], &shotError)) {
                std::this_thread::sleep_for(1s);
                shotsTaken = grabVideo(session, &shots[1], &shotError);
            }
            inputFailure = driveInput(*stream, &pad);
        } else {
            inputFailure = "no host session";
        }
        if (!inputFailure.empty() || xdotool("key ctrl+alt+shift+q") != 0) {
            QMetaObject::invokeMethod(session, &Session::quitStream, Qt::QueuedConnection);
        }
    });

    session->start();
    const bool ready = waitUntil([&] { return recorded.has("ready"); }, 120000);
    EXPECT_TRUE(ready) << recorded.lines().join('\n').toStdString();
    observer.join();
    // A session that is not ready for deletion still runs: it is left alone, and the test has failed.
    ASSERT_TRUE(ready);

    EXPECT_TRUE(drawn) << SdlLogCapture::dump();
    // The first frame was drawn in the window, which opens once the core has started.
    EXPECT_GT(connectedUs.load(), 0u);
    EXPECT_GT(session->firstFrameDrawnUs.load(), connectedUs.load());
    if (shotsTaken && host.session() != nullptr) {
        const std::vector<FramePtr> pictures = decodeClip(host.session()->config().clip, AV_CODEC_ID_H264);
        for (size_t i = 0; i < 2; ++i) {
            bestMatch(shots[i], pictures, &matches[i].ssim, &matches[i].index, &shotError);
        }
    }
    // The session's 1392 bytes on a LAN path, less the 32 of the video encryption header that this host
    // asks for.
    EXPECT_EQ(packetSize, 1392 - 32);
    EXPECT_EQ(inputFailure, "") << SdlLogCapture::dump();
    // The video shown is the host's: each screenshot matches some picture of the clip, the second a
    // later one than the first.
    EXPECT_GE(matches[0].ssim, 0.95) << shotError;
    EXPECT_GE(matches[1].ssim, 0.95) << shotError;
    EXPECT_NE(matches[0].index, matches[1].index);

    const QStringList lines = recorded.lines();
    ASSERT_FALSE(lines.isEmpty());
    const auto at = [&](const QString& line) { return lines.indexOf(line); };
    for (int stage = STAGE_PLATFORM_INIT; stage <= STAGE_INPUT_STREAM_START; stage++) {
        const QString line = QStringLiteral("stage ") + ScGetStageName(stage);
        EXPECT_NE(at(line), -1) << line.toStdString() << "\n" << lines.join('\n').toStdString();
        EXPECT_LT(at(line), at("connected")) << line.toStdString();
    }
    // With quit-app-after, the quit starts before the core stops and the host is asked to end its app;
    // the session finishes after both.
    EXPECT_LT(at("connected"), at("quitStarting")) << lines.join('\n').toStdString();
    EXPECT_LT(at("quitStarting"), at("finished 0 disconnected cancelled")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.back(), "ready") << lines.join('\n').toStdString();
    EXPECT_EQ(host.api().runningApp(), 0);
    EXPECT_EQ(Session::activeSession.load(), nullptr);
    delete session;

    // The audio written is libopus's decode of the host's packets in order, from the first packet the
    // session received, up to the end of the file; only packets that the renderer dropped are missing.
    qputenv("SDL_AUDIODRIVER", "dummy");
    const std::shared_ptr<TestHostSession> stream = host.session();
    ASSERT_NE(stream, nullptr);
    const std::vector<float> samples = readFloats(audioPath);
    const auto& packets = stream->opusPackets();
    const size_t sent = std::min(stream->counts().audioPackets, packets.size());
    // The first packet received: the one whose fresh decode (or that of one of the next two, if the
    // renderer dropped the first) starts the first sound in the file.
    const int channels = stream->opus().channels;
    size_t firstSound = 0;
    while (firstSound < samples.size() && samples[firstSound] == 0.0f) {
        ++firstSound;
    }
    firstSound -= firstSound % size_t(channels);
    const auto startsTheSound = [&](size_t first) {
        const std::vector<std::vector<uint8_t>> head(packets.begin() + std::ptrdiff_t(first),
                                                     packets.begin() +
                                                         std::ptrdiff_t(std::min(first + 3, sent)));
        for (const std::vector<float>& block : referenceDecode(stream->opus(), head)) {
            if (firstSound + block.size() <= samples.size() &&
                std::equal(block.begin(), block.end(), samples.begin() + std::ptrdiff_t(firstSound))) {
                return true;
            }
        }
        return false;
    };
    size_t first = 0;
    while (first < sent && !startsTheSound(first)) {
        ++first;
    }
    size_t found = 0;
    size_t skipped = 0;
    std::string detail = "no packet starts the first sound at sample " + std::to_string(firstSound);
    if (first < sent) {
        const std::vector<std::vector<uint8_t>> received(packets.begin() + std::ptrdiff_t(first),
                                                         packets.begin() + std::ptrdiff_t(sent));
        found =
            blocksFound(samples, referenceDecode(stream->opus(), received), channels, &detail, 50, &skipped);
    }
    EXPECT_GE(found, 100u) << detail << "; " << samples.size() << " samples, " << sent
                           << " packets sent, the first " << first << " received";
    EXPECT_EQ(detail.rfind("file ends before block", 0), 0u) << detail;
    EXPECT_LT(skipped, found / 2);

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
