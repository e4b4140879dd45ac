// The real program's stream action on a desktop, against the whole test host on its standard ports:
// the stream page's stages and question (read through the probe), the quit page before the stream, the
// stream window with the host's clip (grabbed from the display), the keys a user presses (xdotool), the
// exit code, and what the host saw, in order.
#include "CommandLineRun.h"
#include "GeneratedClip.h"
#include "HostApiTestSupport.h"
#include "PictureLikeness.h"
#include "RegistryTestSupport.h"
#include "Screenshot.h"
#include "TestHost.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <iostream>

namespace twtest {
namespace {

using namespace std::chrono_literals;

// A fixed-port host on an address of its own.
constexpr char HOST_ADDRESS[] = "127.0.0.224";
const QString STREAM_TITLE = QStringLiteral("Den Host - Pebblecast");
const QString GAME = QStringLiteral("Tide Racer");
constexpr int GAME_ID = 3;
constexpr int STEAM_ID = 2;
// The clip at the stream's own size, so that the window shows it pixel for pixel.
constexpr int CLIP_WIDTH = 640;
constexpr int CLIP_HEIGHT = 360;
constexpr int CLIP_FPS = 30;
constexpr int CLIP_FRAMES = 60;

// The API commands the host received, in order.
QStringList commands(TestHost& host) {
    QStringList seen;
    for (const twtesthost::ApiRequestRecord& request : host.api().requests()) {
        seen << QString::fromStdString(request.command);
    }
    return seen;
}

// The commands that change what runs on the host, in order.
QStringList appCommands(TestHost& host) {
    QStringList seen = commands(host);
    seen.removeIf([](const QString& command) {
        return command != QLatin1String("launch") && command != QLatin1String("resume") &&
               command != QLatin1String("cancel");
    });
    return seen;
}

// Structure events of one X window, as xev prints them, from its start until the object goes.
class WindowEvents {
  public:
    WindowEvents(const QProcessEnvironment& environment, quint64 windowId) {
        xev.setProcessEnvironment(environment);
        xev.start(QStringLiteral("xev"), {QStringLiteral("-id"), QString::number(windowId),
                                          QStringLiteral("-event"), QStringLiteral("structure")});
        xev.waitForStarted();
    }
    ~WindowEvents() {
        xev.kill();
        xev.waitForFinished();
    }
    // What xev printed so far.
    QString seen() {
        xev.waitForReadyRead(500);
        printed += QString::fromUtf8(xev.readAllStandardOutput());
        return printed;
    }

  private:
    QProcess xev;
    QString printed;
};

class CommandLineStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
        TestHostConfig config;
        config.api.address = HOST_ADDRESS;
        config.api.httpPort = 47989;
        config.api.httpsPort = 47984;
        config.api.pairedClientsOnly = true;
        config.api.hostName = "Den Host";
        config.api.apps = {
            {1, "Desktop"}, {STEAM_ID, "Steam Big Picture", true}, {GAME_ID, GAME.toStdString()}};
        config.session.clip = twtesthost::makeH264Clip(CLIP_WIDTH, CLIP_HEIGHT, CLIP_FPS, CLIP_FRAMES);
        config.session.fps = CLIP_FPS;
        config.session.frameCount = size_t(CLIP_FPS) * 300; // looped for longer than a case runs
        config.session.lossRate = 0;
        host = std::make_unique<TestHost>(hostApiCertificates(), std::move(config));

        host->pairing().enterPin("1234");
        CommandLineRun pairing(desktop);
        const ProgramResult paired = pairing.pair(QLatin1String(HOST_ADDRESS), QStringLiteral("1234"));
        ASSERT_EQ(paired.exitCode, 0) << paired.standardError.toStdString();
    }

    // The stream action for `app`, windowed at the clip's size.
    testing::AssertionResult startStream(const QString& app) {
        return run.start(
            {QStringLiteral("stream"), QLatin1String(HOST_ADDRESS), app, QStringLiteral("-resolution"),
             QStringLiteral("%1x%2").arg(CLIP_WIDTH).arg(CLIP_HEIGHT), QStringLiteral("-fps"),
             QString::number(CLIP_FPS), QStringLiteral("-display-mode"), QStringLiteral("windowed"),
             QStringLiteral("-video-codec"), QStringLiteral("H.264")});
    }

    QString tool(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(desktop.runner().environment());
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            return QString();
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The client area of window `id` on the screen; empty when the window has gone or has no size yet.
    SDL_Rect placeOf(quint64 id) {
        const QString info = tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
        const auto field = [&](const char* name) {
            const QRegularExpression pattern(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
            return pattern.match(info).captured(1).toInt();
        };
        return SDL_Rect{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                        field("Height")};
    }

    // The stream window as the window manager lists it by its title; 0 when it lists none.
    quint64 listedStreamWindow() {
        quint64 id = 0;
        for (const QString& line : tool(QStringLiteral("wmctrl"), {QStringLiteral("-l")}).split('\n')) {
            if (line.endsWith(STREAM_TITLE)) {
                id = line.section(QLatin1Char(' '), 0, 0).toULongLong(nullptr, 16);
            }
        }
        return id;
    }

    // The stream window, once the window manager lists it and it has a size, raised and focused for the
    // keys. 0 when none appears.
    quint64 streamWindow() {
        for (const QDeadlineTimer mapped(60000); !mapped.hasExpired(); QThread::msleep(100)) {
            const quint64 id = listedStreamWindow();
            if (id == 0) {
                continue;
            }
            const QString window = QString::number(id);
            tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), window});
            tool(QStringLiteral("xdotool"),
                 {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            const SDL_Rect place = placeOf(id);
            if (place.w > 0 && place.h > 0) {
                return id;
            }
        }
        return 0;
    }

    // Whether window `id` shows a frame of the host's clip, pixel for pixel: each grab of its area is
    // compared with every frame of the clip in one ffmpeg run, until one is alike or a minute has passed.
    // The area is read again for every grab, since the window manager may still move the window, and a
    // window that has gone is looked up again by its title, since the stream makes its window anew when
    // it changes its renderer.
    testing::AssertionResult showsTheClip(quint64 id) {
        const std::string display =
            desktop.runner().environment().value(QStringLiteral("DISPLAY")).toStdString();
        const GeneratedClipShape shape{QSize(CLIP_WIDTH, CLIP_HEIGHT), CLIP_FPS, CLIP_FRAMES};
        double best = -1;
        int grabs = 0;
        SDL_Rect place{};
        std::string error;
        const QDeadlineTimer showing(60000);
        while (best < 0.95 && !showing.hasExpired()) {
            place = placeOf(id);
            if (place.w == 0) {
                if (const quint64 listed = listedStreamWindow(); listed != 0 && listed != id) {
                    id = listed;
                    place = placeOf(id);
                }
            }
            if (place.w != CLIP_WIDTH || place.h != CLIP_HEIGHT) {
                error = "the stream window is " + std::to_string(place.w) + "x" + std::to_string(place.h);
                QThread::msleep(100);
                continue;
            }
            Screenshot shot;
            if (!grabScreen(display, place, &shot, &error)) {
                continue;
            }
            grabs++;
            const QImage picture =
                QImage(shot.rgb.data(), shot.width, shot.height, shot.width * 3, QImage::Format_RGB888).copy();
            best = std::max(best, clipSsim(picture, picture.rect(), shape));
        }
        if (best < 0.95) {
            return testing::AssertionFailure() << "best SSIM " << best << " in " << grabs << " grabs at "
                                               << place.x << "," << place.y << " " << error;
        }
        return testing::AssertionSuccess();
    }

    // The quit combination, pressed again until the program ends, as a user would when a press went to
    // a window that was not ready for it yet. After a failed check, the program's log is printed.
    ProgramResult quitWithKeys() {
        for (int attempt = 0; attempt < 20 && run.process().state() != QProcess::NotRunning; attempt++) {
            desktop.keys({QStringLiteral("ctrl+alt+shift+q")});
            run.process().waitForFinished(3000);
        }
        ProgramResult ended = ProgramRunner::finish(run.process());
        if (HasFailure()) {
            std::cerr << "The program's standard error:\n" << ended.standardError.right(20000).toStdString();
        }
        return ended;
    }

    ProgramDesktop desktop;
    std::unique_ptr<TestHost> host;
    CommandLineRun run{desktop};
};

TEST_F(CommandLineStreamTest, AnotherRunningAppIsQuitAfterYesThenTheStreamEndsTheProgram) {
    host->api().setRunningApp(STEAM_ID);
    // The host takes its time over the quit, so that the quit page shows.
    host->api().setFault("cancel", twtesthost::ApiFault::Hold);
    ASSERT_TRUE(startStream(GAME));
    EXPECT_EQ(run.probe().evaluate(QStringLiteral("initialView")),
              QJsonValue(QStringLiteral("qrc:/gui/CliStartStreamSegue.qml")));
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("quitAppDialog.opened")));
    EXPECT_EQ(run.textOnPage(QStringLiteral("stageLabel.text")), std::string("Loading app list..."));
    EXPECT_EQ(
        run.textOnPage(QStringLiteral("quitAppDialog.text")),
        std::string("Are you sure you want to quit Steam Big Picture? Any unsaved progress will be lost."));
    ASSERT_TRUE(desktop.clickItem(run.probe(), QStringLiteral("quitAppDialog.standardButton(Dialog.Yes)"),
                                  QStringLiteral("stackView.get(0)")));
    ASSERT_TRUE(run.probe().waitUntil(QStringLiteral("stackView.currentItem instanceof QuitSegue")))
        << run.probe().error().toStdString();
    EXPECT_EQ(run.probe().evaluate(QStringLiteral("stackView.currentItem.stageText")).toString(),
              QStringLiteral("Quitting Steam Big Picture..."));
    host->api().releaseHeld();

    // The stream window with the clip, while the main window hides.
    ASSERT_TRUE(
        run.probe().waitUntil(QStringLiteral("!window.visible && window.activeStream !== null"), 120000))
        << run.probe().error().toStdString();
    WindowEvents mainWindow(desktop.runner().environment(), run.probe().windowId());
    EXPECT_EQ(run.probe().evaluate(QStringLiteral("stackView.currentItem.quitAfter")), QJsonValue(true));
    const quint64 window = streamWindow();
    ASSERT_NE(window, 0u) << "no stream window named " << STREAM_TITLE.toStdString();
    ASSERT_TRUE(waitUntil([&] { return host->streaming(); }));
    EXPECT_TRUE(showsTheClip(window));
    // A key reaches the host's input reader.
    const std::shared_ptr<TestHostSession> session = host->session();
    ASSERT_NE(session, nullptr);
    const size_t before = session->inputPackets().size();
    EXPECT_TRUE(waitUntil(
        [&] {
            desktop.keys({QStringLiteral("a")});
            return session->waitForInputPackets(before + 1, 1000ms);
        },
        60000));

    const ProgramResult ended = quitWithKeys();
    EXPECT_FALSE(ended.crashed) << ended.standardError.right(3000).toStdString();
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.right(3000).toStdString();
    EXPECT_FALSE(mainWindow.seen().contains(QStringLiteral("MapNotify")))
        << "the main window showed again: " << mainWindow.seen().toStdString();
    // The old app quit, the game launched, and left running: the stream was only disconnected.
    EXPECT_EQ(appCommands(*host), QStringList({QStringLiteral("cancel"), QStringLiteral("launch")}));
    const auto launches = host->api().requests();
    const auto launch =
        std::find_if(launches.begin(), launches.end(),
                     [](const twtesthost::ApiRequestRecord& r) { return r.command == "launch"; });
    ASSERT_NE(launch, launches.end());
    EXPECT_EQ(launch->arguments.at("appid"), std::to_string(GAME_ID));
    EXPECT_EQ(launch->arguments.at("mode"), "640x360x30");
    EXPECT_EQ(host->api().runningApp(), GAME_ID);
}

TEST_F(CommandLineStreamTest, NoToTheQuestionEndsWithOneAndNothingIsQuitOrLaunched) {
    host->api().setRunningApp(STEAM_ID);
    ASSERT_TRUE(startStream(GAME));
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("quitAppDialog.opened")));
    ASSERT_TRUE(desktop.clickItem(run.probe(), QStringLiteral("quitAppDialog.standardButton(Dialog.No)"),
                                  QStringLiteral("stackView.get(0)")));
    const ProgramResult ended = ProgramRunner::finish(run.process());
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 1) << ended.standardError.right(3000).toStdString();
    EXPECT_EQ(appCommands(*host), QStringList());
    EXPECT_EQ(host->api().runningApp(), STEAM_ID);
}

TEST_F(CommandLineStreamTest, TheRunningAppResumesAtOnceAndAStreamTheHostCutsEndsWithOne) {
    host->api().setRunningApp(GAME_ID);
    // The app's name as the command line gives it, in any case.
    ASSERT_TRUE(startStream(GAME.toLower()));
    ASSERT_TRUE(
        run.probe().waitUntil(QStringLiteral("!window.visible && window.activeStream !== null"), 120000))
        << run.probe().error().toStdString();
    EXPECT_EQ(run.onPage(QStringLiteral("quitAppDialog.visible")), QJsonValue(false)) << "no question";
    const quint64 window = streamWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntil([&] { return host->streaming(); }));
    EXPECT_TRUE(showsTheClip(window));
    ProgramResult ended = quitWithKeys();
    EXPECT_FALSE(ended.crashed) << ended.standardError.right(3000).toStdString();
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.right(3000).toStdString();
    EXPECT_EQ(appCommands(*host), QStringList({QStringLiteral("resume")}));

    // Again; then the quit action of a second start ends the host's app, and the test host drops the
    // stream without a word: an error in the stream, shown once the main window is back, whose closing
    // ends the run with 1.
    ASSERT_TRUE(startStream(GAME));
    ASSERT_TRUE(
        run.probe().waitUntil(QStringLiteral("!window.visible && window.activeStream !== null"), 120000))
        << run.probe().error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return host->streaming(); }));
    const ProgramResult quit = desktop.run({QStringLiteral("quit"), QLatin1String(HOST_ADDRESS)});
    EXPECT_EQ(quit.exitCode, 0) << quit.standardError.toStdString();
    ASSERT_TRUE(
        run.probe().waitUntil(QStringLiteral("window.visible && streamSegueErrorDialog.opened"), 120000))
        << run.probe().error().toStdString();
    EXPECT_FALSE(run.probe().evaluate(QStringLiteral("streamSegueErrorDialog.text")).toString().isEmpty());
    ended = run.pressAndFinish(QStringLiteral("Return"));
    EXPECT_FALSE(ended.crashed) << ended.standardError.right(3000).toStdString();
    EXPECT_EQ(ended.exitCode, 1) << ended.standardError.right(3000).toStdString();
    EXPECT_EQ(appCommands(*host),
              QStringList({QStringLiteral("resume"), QStringLiteral("resume"), QStringLiteral("cancel")}));
    EXPECT_EQ(host->api().runningApp(), 0);
}

TEST_F(CommandLineStreamTest, AnAppTheHostDoesNotListFailsAfterTheAppSearch) {
    ASSERT_TRUE(startStream(QStringLiteral("Missing Game")));
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("stageLabel.text === 'Loading app list...'")));
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("errorDialog.opened")));
    EXPECT_EQ(run.textOnPage(QStringLiteral("errorDialog.text")),
              std::string("Failed to find application Missing Game"));
    const ProgramResult ended = run.pressAndFinish(QStringLiteral("Return"));
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 1) << ended.standardError.right(3000).toStdString();
    EXPECT_TRUE(ended.standardError.contains(QStringLiteral("Failed to find application Missing Game")))
        << "the failure is logged";
    EXPECT_TRUE(commands(*host).contains(QStringLiteral("applist")));
    EXPECT_EQ(appCommands(*host), QStringList());
}

} // namespace
} // namespace twtest
