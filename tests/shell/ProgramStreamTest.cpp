// The stream action end to end through the harness (the product's start-up, stream launcher and session,
// with the test main window in place of the stream pages) against the whole test host on its standard
// ports, with the stream window on a private Xvfb and xdotool's keys into it.
#include "GeneratedClip.h"
#include "HostApiTestSupport.h"
#include "ProgramRunner.h"
#include "RegistryTestSupport.h"
#include "Screenshot.h"
#include "TestHost.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace twtest {
namespace {

using namespace std::chrono_literals;

const QString HARNESS = QStringLiteral(TW_SHELL_HARNESS);

// Fixed-port hosts get addresses of their own above the range of testLoopbackAddress.
constexpr char HOST_ADDRESS[] = "127.0.0.213";
// The host's clip: testsrc2 at this size and rate, looped.
constexpr int CLIP_WIDTH = 320;
constexpr int CLIP_HEIGHT = 180;
constexpr int CLIP_FPS = 30;
constexpr int CLIP_FRAMES = 60;
const QString WINDOW_TITLE = QStringLiteral("Den Host - Pebblecast");

std::vector<twtesthost::ApiRequestRecord> commands(const TestHost& host, const std::string& command) {
    const auto requests = const_cast<TestHost&>(host).api().requests();
    std::vector<twtesthost::ApiRequestRecord> found;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(found),
                 [&](const twtesthost::ApiRequestRecord& r) { return r.command == command; });
    return found;
}

class ProgramStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display.running()) << display.error();
        TestHostConfig config;
        config.api = hostConfig(HOST_ADDRESS, "Den Host");
        config.api.httpPort = 47989;
        config.api.httpsPort = 47984;
        config.api.pairedClientsOnly = true;
        config.session.clip = twtesthost::makeH264Clip(CLIP_WIDTH, CLIP_HEIGHT, CLIP_FPS, CLIP_FRAMES);
        config.session.fps = CLIP_FPS;
        config.session.frameCount = size_t(CLIP_FPS) * 300; // looped for longer than the test runs
        config.session.lossRate = 0;
        host = std::make_unique<TestHost>(hostApiCertificates(), std::move(config));

        QProcessEnvironment& environment = runner.environment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.display()));
        environment.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("HAS_DESKTOP_ENVIRONMENT"), QStringLiteral("1"));

        host->pairing().enterPin("1234");
        const ProgramResult paired = runner.run(HARNESS, {QStringLiteral("pair"), QLatin1String(HOST_ADDRESS),
                                                          QStringLiteral("-pin"), QStringLiteral("1234")});
        ASSERT_EQ(paired.exitCode, 0) << paired.standardError.toStdString();
    }

    // The harness streaming `app` at 1280x720x30 in a window, quitting the app afterwards.
    std::unique_ptr<QProcess> startStream(const QString& app) {
        return runner.start(HARNESS, {QStringLiteral("stream"), QLatin1String(HOST_ADDRESS), app,
                                      QStringLiteral("-720"), QStringLiteral("-fps"), QStringLiteral("30"),
                                      QStringLiteral("-display-mode"), QStringLiteral("windowed"),
                                      QStringLiteral("-video-codec"), QStringLiteral("H.264"),
                                      QStringLiteral("-quit-after")});
    }

    // Runs an X tool on the test's display; its standard output, or a null string when it failed.
    QString onDisplay(const QString& tool, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.display()));
        process.setProcessEnvironment(environment);
        process.start(tool, arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            return QString();
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList& arguments) { return onDisplay(QStringLiteral("xdotool"), arguments); }

    // The id of the top-level window titled WINDOW_TITLE, once there is one, focused for xdotool's keys,
    // and its place on the screen; empty when none appears. (xdotool's own search finds no window
    // without a window manager.)
    QString focusStreamWindow(SDL_Rect* place = nullptr) {
        const QRegularExpression titled(QStringLiteral("^\\s*(0x[0-9a-f]+) \"") +
                                            QRegularExpression::escape(WINDOW_TITLE) +
                                            QStringLiteral("\".*\\s(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)\\s"),
                                        QRegularExpression::MultilineOption);
        QString window;
        waitUntil(
            [&] {
                const QRegularExpressionMatch match = titled.match(onDisplay(
                    QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}));
                window = match.hasMatch() ? match.captured(1) : QString();
                if (match.hasMatch() && place != nullptr) {
                    *place = SDL_Rect{match.captured(4).toInt(), match.captured(5).toInt(),
                                      match.captured(2).toInt(), match.captured(3).toInt()};
                }
                return !window.isEmpty();
            },
            60000);
        if (!window.isEmpty()) {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        }
        return window;
    }

    // Presses the quit key combination until the stream ends, as a user would again when a press went
    // to a window that was not ready yet.
    ProgramResult quitWithKeys(QProcess& process, const QString& seen) {
        for (int attempt = 0; attempt < 20 && process.state() != QProcess::NotRunning; attempt++) {
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+q")});
            process.waitForFinished(3000);
        }
        ProgramResult result = ProgramRunner::finish(process);
        result.standardError.prepend(seen);
        return result;
    }

    // Whether a screenshot of the window matches a frame of the host's clip (the clip moves, so each
    // frame is tried until one matches). The window shows the 320x180 stream enlarged by the SDL
    // renderer's own filter, which the comparison's scaler does not follow exactly: a matching frame
    // scores about 0.85, a black or foreign window far below.
    testing::AssertionResult showsAFrameOfTheClip(const SDL_Rect& place) {
        double best = -1;
        std::string error;
        for (int attempt = 0; attempt < 3; attempt++) {
            Screenshot shot;
            if (!grabScreen(display.display(), place, &shot, &error)) {
                return testing::AssertionFailure() << error;
            }
            for (int frame = 0; frame < CLIP_FRAMES; frame++) {
                SourceFrameSpec spec;
                spec.width = CLIP_WIDTH;
                spec.height = CLIP_HEIGHT;
                spec.frameRate = CLIP_FPS;
                spec.frameIndex = frame;
                AVFrame* source = makeSourceFrame(spec, &error);
                if (source == nullptr) {
                    return testing::AssertionFailure() << error;
                }
                best = std::max(best, ssimOfRect(source, shot, SDL_Rect{0, 0, place.w, place.h}, &error));
                av_frame_free(&source);
                if (best >= 0.75) {
                    return testing::AssertionSuccess();
                }
            }
        }
        return testing::AssertionFailure() << "best SSIM " << best << " " << error;
    }

    XvfbDisplay display{"1920x1080x24"};
    ProgramRunner runner;
    std::unique_ptr<TestHost> host;
};

TEST_F(ProgramStreamTest, StreamsInAWindowTakesKeysAndEndsByTheQuitCombination) {
    auto stream = startStream(QStringLiteral("desktop"));
    QString seen;
    ASSERT_TRUE(
        ProgramRunner::waitForError(*stream, seen, QStringLiteral("harness: connectionStarted"), 120000))
        << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("harness: initialView qrc:/gui/CliStartStreamSegue.qml")));
    EXPECT_TRUE(seen.contains(QStringLiteral("harness: sessionCreated Desktop"))) << seen.toStdString();

    const auto launches = commands(*host, "launch");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].arguments.at("mode"), "1280x720x30");

    SDL_Rect place{};
    ASSERT_FALSE(focusStreamWindow(&place).isEmpty()) << seen.toStdString();
    ASSERT_TRUE(waitUntil([&] { return host->streaming(); }));
    EXPECT_TRUE(showsAFrameOfTheClip(place));
    // A key reaches the host's input reader.
    const std::shared_ptr<TestHostSession> session = host->session();
    ASSERT_NE(session, nullptr);
    const size_t before = session->inputPackets().size();
    EXPECT_TRUE(waitUntil(
        [&] {
            xdotool({QStringLiteral("key"), QStringLiteral("a")});
            return session->waitForInputPackets(before + 1, 1000ms);
        },
        60000));

    const ProgramResult ended = quitWithKeys(*stream, seen);
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.toStdString();
    EXPECT_FALSE(ended.crashed) << ended.standardError.right(3000).toStdString();
    EXPECT_TRUE(ended.standardError.contains(QStringLiteral("harness: readyForDeletion")));
    // Quit-after: the host's app is quit at the end.
    EXPECT_EQ(commands(*host, "cancel").size(), 1u);
    EXPECT_EQ(host->api().runningApp(), 0);
}

TEST_F(ProgramStreamTest, AnotherRunningAppIsQuitFirstAndAQuitActionEndsTheStream) {
    host->api().setRunningApp(2);
    auto stream = startStream(QStringLiteral("Desktop"));
    QString seen;
    ASSERT_TRUE(
        ProgramRunner::waitForError(*stream, seen, QStringLiteral("harness: connectionStarted"), 120000))
        << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("harness: appQuitRequired Steam Big Picture")))
        << seen.toStdString();
    // The cancel came before the new launch.
    const auto requests = host->api().requests();
    const auto cancel =
        std::find_if(requests.begin(), requests.end(),
                     [](const twtesthost::ApiRequestRecord& r) { return r.command == "cancel"; });
    const auto launch =
        std::find_if(requests.begin(), requests.end(),
                     [](const twtesthost::ApiRequestRecord& r) { return r.command == "launch"; });
    ASSERT_NE(cancel, requests.end());
    ASSERT_NE(launch, requests.end());
    EXPECT_LT(cancel - requests.begin(), launch - requests.begin());
    ASSERT_TRUE(waitUntil([&] { return host->streaming(); }));

    // The quit action of a second program ends the host's app, which ends the stream.
    const ProgramResult quit = runner.run(HARNESS, {QStringLiteral("quit"), QLatin1String(HOST_ADDRESS)});
    EXPECT_EQ(quit.exitCode, 0) << quit.standardError.toStdString();
    const ProgramResult ended = ProgramRunner::finish(*stream);
    EXPECT_EQ(ended.exitCode, 0) << (seen + ended.standardError).toStdString();
    EXPECT_FALSE(ended.crashed) << ended.standardError.right(3000).toStdString();
    EXPECT_EQ(commands(*host, "cancel").size(), 2u);
    EXPECT_EQ(host->api().runningApp(), 0);
}

} // namespace
} // namespace twtest
