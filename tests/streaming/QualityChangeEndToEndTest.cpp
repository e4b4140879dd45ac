// The in-stream menu, the quality change and the diagnostic stream against the whole test host, on a
// private Xvfb screen: the menu's shortcut and what opening and closing it does to the input the host
// reads; the menu's change ends the stream without quitting the host's app, the replacement resumes at
// the new mode and saves it once video flows; a replacement that ends before its first frame changes
// nothing; the diagnostic stream ends by itself with a scored report.
#include "InputReader.h"
#include "InputTranslator.h"
#include "PairedHostStream.h"
#include "StreamMenu.h"

#include <QSettings>

#include <SDL_syswm.h>

#include <atomic>
#include <cstdlib>

namespace twtest {
namespace {

using namespace std::chrono_literals;

class QualityChangeEndToEnd : public PairedHostStreamTest {
  protected:
    // Starts the session as the stream page does and waits until the host streams to it.
    static void startAndWaitForConnection(Session* session, const SessionSignals& recorded) {
        ASSERT_TRUE(session->initialize(nullptr)) << SdlLogCapture::dump();
        session->start();
        ASSERT_TRUE(waitUntil([&] { return recorded.has("connected") || recorded.has("ready"); }, 120000));
        ASSERT_TRUE(recorded.has("connected")) << recorded.dump();
    }

    // The mode of the latest launch or resume of `command`.
    static std::string lastMode(TestHost& host, const std::string& command) {
        std::string mode;
        for (const auto& request : host.api().requests()) {
            if (request.command == command) {
                mode = request.arguments.count("mode") ? request.arguments.at("mode") : std::string();
            }
        }
        return mode;
    }

    // Runs `work` on the GUI thread, inside the session's loop, and waits for it.
    static void onGuiThread(QObject* context, const std::function<void()>& work) {
        QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
    }

    static int xdotool(const std::string& arguments) {
        return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
    }

    StreamMenu menu;
};

size_t countOf(TestHost& host, HostInputEvent::Kind kind, uint8_t action = 0, uint16_t keyCode = 0) {
    const auto events = host.session()->inputEvents();
    return size_t(std::count_if(events.begin(), events.end(), [&](const HostInputEvent& event) {
        return event.kind == kind && (action == 0 || (event.action == action && event.keyCode == keyCode));
    }));
}

// The shortcut (F12) toggles the menu; opening raises the held key at the host and releases the
// capture, so the pointer's moves stop reaching the host; closing captures it again.
TEST_F(QualityChangeEndToEnd, MenuShortcutHoldsTheInputWhileOpen) {
    TestHost host(hostApiCertificates(), hostConfigFor("127.0.0.95"));
    ComputerManager manager(preferences);
    NvComputer* den = nullptr;
    NvApp app;
    ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));

    preferences->menuShortcut = QStringLiteral("F12");
    auto* session = new Session(den, app, preferences, &manager);
    SessionSignals recorded(session);
    std::atomic<bool> menuOpen{false};
    QObject::connect(&menu, &StreamMenu::menuOpenChanged, [&] { menuOpen = menu.menuOpen(); });
    menu.attachSession(session);
    ASSERT_NO_FATAL_FAILURE(startAndWaitForConnection(session, recorded));

    constexpr uint16_t keyA = 0x41 | 0x8000;
    using Kind = HostInputEvent::Kind;
    bool captureWhileOpen = true;
    bool captureAfterClose = false;
    std::thread user([&] {
        ASSERT_TRUE(eventually([&] { return videoShown(session); }));
        // The stream window gets the focus and the pointer is captured, as a click into it does.
        onGuiThread(&menu, [&] {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            ASSERT_TRUE(SDL_GetWindowWMInfo(session->window, &info)) << SDL_GetError();
            xdotool("windowfocus --sync " + std::to_string(info.info.x11.window));
            session->inputHandler->setCaptureActive(true);
        });
        ASSERT_EQ(xdotool("mousemove_relative 12 9"), 0);
        ASSERT_TRUE(eventually([&] { return countOf(host, Kind::RelativeMove) > 0; }, 20s));
        ASSERT_EQ(xdotool("keydown a"), 0);
        ASSERT_TRUE(eventually([&] { return countOf(host, Kind::Key, 3, keyA) == 1; }, 20s));

        ASSERT_EQ(xdotool("key F12"), 0);
        ASSERT_TRUE(eventually([&] { return menuOpen.load(); }, 20s));
        EXPECT_TRUE(eventually([&] { return countOf(host, Kind::Key, 4, keyA) == 1; }, 20s));
        onGuiThread(&menu, [&] { captureWhileOpen = session->inputHandler->isCaptureActive(); });
        ASSERT_EQ(xdotool("keyup a"), 0);

        ASSERT_EQ(xdotool("key F12"), 0);
        ASSERT_TRUE(eventually([&] { return !menuOpen.load(); }, 20s));
        onGuiThread(&menu, [&] { captureAfterClose = session->inputHandler->isCaptureActive(); });
        const size_t moves = countOf(host, Kind::RelativeMove);
        ASSERT_EQ(xdotool("mousemove_relative 7 5"), 0);
        EXPECT_TRUE(eventually([&] { return countOf(host, Kind::RelativeMove) > moves; }, 20s));
        QMetaObject::invokeMethod(&menu, &StreamMenu::quitStream, Qt::QueuedConnection);
    });
    EXPECT_TRUE(waitUntil([&] { return recorded.has("ready"); }, 120000)) << recorded.dump();
    user.join();
    EXPECT_FALSE(captureWhileOpen);
    EXPECT_TRUE(captureAfterClose);
    // The key went up once, when the menu opened, and its release while the menu was open stayed here.
    EXPECT_EQ(countOf(host, Kind::Key, 4, keyA), 1u);
    menu.detachSession();
    delete session;

    manager.stopPollingAsync();
    waitForTasks();
}

TEST_F(QualityChangeEndToEnd, MenuChangeResumesAtTheNewModeAndSavesItOnceVideoFlows) {
    TestHost host(hostApiCertificates(), hostConfigFor("127.0.0.92"));
    ComputerManager manager(preferences);
    NvComputer* den = nullptr;
    NvApp app;
    ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));

    auto* first = new Session(den, app, preferences, &manager);
    SessionSignals firstSignals(first);
    bool pendingAtFinish = false;
    bool takenBeforeReady = true;
    // The clean-up task emits sessionFinished while the session is still the active one.
    QObject::connect(first, &Session::sessionFinished, [&] {
        pendingAtFinish = first->qualityPending();
        takenBeforeReady = first->takeQualitySession() != nullptr;
    });
    menu.attachSession(first);
    ASSERT_NO_FATAL_FAILURE(startAndWaitForConnection(first, firstSignals));
    EXPECT_EQ(lastMode(host, "launch"), "320x180x30");

    // Once frames show, the user opens the menu and picks 960 x 540 at 30 fps and 6000 kbps.
    bool applied = false;
    bool closedAfter = false;
    QVariantMap snapshot;
    std::thread user([&] {
        ASSERT_TRUE(eventually([&] { return videoShown(first); }));
        QMetaObject::invokeMethod(
            &menu,
            [&] {
                menu.openMenu();
                snapshot = menu.snapshot();
                applied = menu.applyQuality(960, 540, 30, 6000);
                closedAfter = !menu.menuOpen();
            },
            Qt::QueuedConnection);
    });
    EXPECT_TRUE(waitUntil([&] { return firstSignals.has("ready"); }, 120000)) << firstSignals.dump();
    user.join();
    EXPECT_TRUE(applied);
    EXPECT_TRUE(closedAfter);
    // What the open menu showed of the running stream, the core's round-trip estimate among it.
    EXPECT_EQ(snapshot.value("device").toString(), QStringLiteral("Den"));
    EXPECT_EQ(snapshot.value("route").toString(), QStringLiteral("IPv4 · 直接连接"));
    EXPECT_EQ(snapshot.value("codec").toString(), QStringLiteral("H.264"));
    EXPECT_EQ(snapshot.value("width").toInt(), kWidth);
    EXPECT_EQ(snapshot.value("kbps").toInt(), kKbps);
    EXPECT_TRUE(snapshot.contains("rtt"));
    EXPECT_TRUE(snapshot.contains("variance"));
    EXPECT_GT(snapshot.value("video").toMap().value("fps").toDouble(), 0);
    EXPECT_EQ(firstSignals.lines(), QStringList({"connected", "finished 0", "ready"}));
    EXPECT_TRUE(pendingAtFinish);
    EXPECT_FALSE(takenBeforeReady);
    EXPECT_FALSE(hostGot(host, "cancel"));
    EXPECT_NE(host.api().runningApp(), 0);
    // Nothing was saved yet.
    EXPECT_EQ(QSettings().value(QStringLiteral("width")).toInt(), kWidth);

    // An invitation while the page waits for the replacement reaches the ended session: its menu and
    // switch calls change nothing and leave no quit event that would end the next stream.
    first->setMenuOpen(true);
    first->disconnectForSwitch();
    EXPECT_TRUE(first->qualityPending());
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 0);

    // The stream page takes the replacement after readyForDeletion and starts it.
    Session* second = first->takeQualitySession();
    ASSERT_NE(second, nullptr);
    menu.attachSession(second);
    delete first;
    int displayModeSaves = 0;
    int bitrateSaves = 0;
    QObject::connect(preferences, &StreamingPreferences::displayModeChanged, [&] { ++displayModeSaves; });
    QObject::connect(preferences, &StreamingPreferences::bitrateChanged, [&] { ++bitrateSaves; });
    SessionSignals secondSignals(second);
    ASSERT_NO_FATAL_FAILURE(startAndWaitForConnection(second, secondSignals));
    EXPECT_EQ(lastMode(host, "resume"), "960x540x30");

    int shownWidth = 0;
    int shownHeight = 0;
    bool saved = false;
    std::thread observer([&] {
        saved = eventually([&] { return QSettings().value(QStringLiteral("bitrate")).toInt() == 6000; });
        {
            std::lock_guard<std::mutex> guard(second->statsMutex);
            shownWidth = second->lastVideoStats.value("width").toInt();
            shownHeight = second->lastVideoStats.value("height").toInt();
        }
        QMetaObject::invokeMethod(second, &Session::quitStream, Qt::QueuedConnection);
    });
    // Its end with quit-app-after quits the app on the host.
    preferences->quitAppAfter = true;
    EXPECT_TRUE(waitUntil([&] { return secondSignals.has("ready"); }, 120000)) << secondSignals.dump();
    observer.join();
    EXPECT_TRUE(saved) << SdlLogCapture::dump();
    EXPECT_EQ(shownWidth, 960);
    EXPECT_EQ(shownHeight, 540);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("width")).toInt(), 960);
    EXPECT_EQ(settings.value(QStringLiteral("height")).toInt(), 540);
    EXPECT_EQ(settings.value(QStringLiteral("fps")).toInt(), 30);
    EXPECT_EQ(settings.value(QStringLiteral("bitrate")).toInt(), 6000);
    EXPECT_EQ(displayModeSaves, 1);
    EXPECT_EQ(bitrateSaves, 1);
    EXPECT_EQ(secondSignals.lines(), QStringList({"connected", "quitStarting", "finished 0", "ready"}));
    EXPECT_TRUE(hostGot(host, "cancel"));
    EXPECT_EQ(host.api().runningApp(), 0);
    menu.detachSession();
    delete second;

    manager.stopPollingAsync();
    waitForTasks();
}

// The host holds the replacement's streams back; the user quits with quit-app-after on before the
// first frame: the host's app keeps running and the preferences stay as they were.
TEST_F(QualityChangeEndToEnd, ReplacementEndedBeforeItsFirstFrameChangesNothing) {
    TestHost host(hostApiCertificates(), hostConfigFor("127.0.0.93"));
    ComputerManager manager(preferences);
    NvComputer* den = nullptr;
    NvApp app;
    ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));

    auto* first = new Session(den, app, preferences, &manager);
    SessionSignals firstSignals(first);
    menu.attachSession(first);
    ASSERT_NO_FATAL_FAILURE(startAndWaitForConnection(first, firstSignals));
    std::thread user([&] {
        ASSERT_TRUE(eventually([&] { return videoShown(first); }));
        host.holdStreams(true);
        QMetaObject::invokeMethod(
            &menu,
            [&] {
                menu.openMenu();
                EXPECT_TRUE(menu.applyQuality(960, 540, 30, 6000));
            },
            Qt::QueuedConnection);
    });
    EXPECT_TRUE(waitUntil([&] { return firstSignals.has("ready"); }, 120000)) << firstSignals.dump();
    user.join();

    Session* second = first->takeQualitySession();
    ASSERT_NE(second, nullptr);
    menu.attachSession(second);
    delete first;
    SessionSignals secondSignals(second);
    ASSERT_NO_FATAL_FAILURE(startAndWaitForConnection(second, secondSignals));
    EXPECT_EQ(lastMode(host, "resume"), "960x540x30");
    preferences->quitAppAfter = true;
    QMetaObject::invokeMethod(&menu, &StreamMenu::quitStream, Qt::QueuedConnection);
    EXPECT_TRUE(waitUntil([&] { return secondSignals.has("ready"); }, 120000)) << secondSignals.dump();

    EXPECT_FALSE(second->videoFlowing.load());
    EXPECT_FALSE(secondSignals.has("quitStarting")) << secondSignals.dump();
    EXPECT_FALSE(hostGot(host, "cancel"));
    EXPECT_NE(host.api().runningApp(), 0);
    EXPECT_EQ(preferences->width, kWidth);
    EXPECT_EQ(preferences->bitrateKbps, kKbps);
    EXPECT_EQ(QSettings().value(QStringLiteral("width")).toInt(), kWidth);
    EXPECT_EQ(QSettings().value(QStringLiteral("bitrate")).toInt(), kKbps);
    menu.detachSession();
    delete second;

    manager.stopPollingAsync();
    waitForTasks();
}

// The diagnostic stream ends by itself after 14 s, samples from the 2nd second on, counts the audio,
// scores the stream and quits the host's app without quitStarting.
TEST_F(QualityChangeEndToEnd, DiagnosticStreamEndsByItselfWithAScore) {
    TestHost host(hostApiCertificates(), hostConfigFor("127.0.0.94"));
    ComputerManager manager(preferences);
    NvComputer* den = nullptr;
    NvApp app;
    ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));

    auto* session = new Session(den, app, preferences, &manager);
    session->diagnosticMode = true;
    SessionSignals recorded(session);
    ASSERT_NO_FATAL_FAILURE(startAndWaitForConnection(session, recorded));
    EXPECT_TRUE(waitUntil([&] { return recorded.has("ready"); }, 120000)) << recorded.dump();

    const QVariantMap report = session->diagnosticReport();
    EXPECT_TRUE(report.value("completed").toBool());
    EXPECT_GE(report.value("videoSamples").toInt(), 5);
    EXPECT_LE(report.value("videoSamples").toInt(), 13);
    EXPECT_GT(report.value("audioPackets").toInt(), 0);
    EXPECT_GT(report.value("audioSubmitted").toInt(), 0);
    EXPECT_EQ(report.value("targetFps").toInt(), kFps);
    EXPECT_EQ(report.value("width").toInt(), kWidth);
    EXPECT_EQ(report.value("height").toInt(), kHeight);
    ASSERT_TRUE(report.contains("score")) << SdlLogCapture::dump();
    EXPECT_GT(report.value("score").toInt(), 0);
    EXPECT_LE(report.value("score").toInt(), 100);
    EXPECT_EQ(recorded.lines(), QStringList({"connected", "finished 0", "ready"}));
    EXPECT_TRUE(hostGot(host, "cancel"));
    EXPECT_EQ(host.api().runningApp(), 0);
    delete session;

    manager.stopPollingAsync();
    waitForTasks();
}

} // namespace
} // namespace twtest
