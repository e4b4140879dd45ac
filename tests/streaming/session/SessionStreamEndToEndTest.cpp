// A whole stream through a Session against the whole test host: the host added by address and paired by
// PIN through the registry, its app list polled, then initialize, start, the window on a private Xvfb,
// the video drawn, and the end by quitStream with the one-session gate free again.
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
#include "VideoTestDisplay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QReadLocker>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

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
        QObject::connect(session, &Session::quitStarting, [this] { add("quitStarting"); });
        QObject::connect(session, &Session::sessionFinished,
                         [this](int result) { add(QStringLiteral("finished %1").arg(result)); });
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

  private:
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

    QTemporaryDir root;
    QString previousDir;
    StreamingPreferences* preferences = nullptr;
};

TEST_F(SessionStreamEndToEnd, AddPairLaunchStreamAndQuit) {
    TestHost host(hostApiCertificates(), hostConfigFor("127.0.0.91"));
    ComputerManager manager(preferences);
    NvComputer* den = nullptr;
    NvApp app;
    ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));

    preferences->quitAppAfter = false;
    auto* session = new Session(den, app, preferences, &manager);
    SessionSignals recorded(session);
    ASSERT_TRUE(session->initialize(nullptr)) << SdlLogCapture::dump();

    // What the stream shows, checked beside the GUI thread, which runs the session's loop; the quit is
    // posted to the GUI thread, where the loop's Qt pump runs it.
    bool drawn = false;
    int packetSize = -1;
    std::thread observer([&] {
        drawn = eventually([&] {
            std::lock_guard<std::mutex> guard(session->statsMutex);
            return session->lastVideoStats.value("fps").toDouble() > 0;
        });
        if (host.session() != nullptr) {
            packetSize = host.session()->packetizerFromAnnounce().packetSize;
        }
        QMetaObject::invokeMethod(session, &Session::quitStream, Qt::QueuedConnection);
    });

    session->start();
    EXPECT_TRUE(waitUntil([&] { return recorded.has("ready"); }, 120000))
        << recorded.lines().join('\n').toStdString();
    observer.join();

    EXPECT_TRUE(drawn) << SdlLogCapture::dump();
    EXPECT_EQ(packetSize, 1392);

    const QStringList lines = recorded.lines();
    ASSERT_FALSE(lines.isEmpty());
    const auto at = [&](const QString& line) { return lines.indexOf(line); };
    for (int stage = STAGE_PLATFORM_INIT; stage <= STAGE_INPUT_STREAM_START; stage++) {
        const QString line = QStringLiteral("stage ") + ScGetStageName(stage);
        EXPECT_NE(at(line), -1) << line.toStdString() << "\n" << lines.join('\n').toStdString();
        EXPECT_LT(at(line), at("connected")) << line.toStdString();
    }
    EXPECT_LT(at("connected"), at("finished 0")) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains("quitStarting"));
    EXPECT_EQ(lines.back(), "ready") << lines.join('\n').toStdString();
    // Without quit-app-after, the host's app keeps running.
    EXPECT_NE(host.api().runningApp(), 0);
    const auto requests = host.api().requests();
    EXPECT_TRUE(
        std::none_of(requests.begin(), requests.end(), [](const twtesthost::ApiRequestRecord& request) {
            return request.command == "cancel";
        }));
    EXPECT_EQ(Session::activeSession.load(), nullptr);
    // The gate is free again: a second session could start at once.
    EXPECT_TRUE(Session::activeSessionGate.tryAcquire());
    Session::activeSessionGate.release();
    delete session;

    manager.stopPollingAsync();
    waitForTasks();
}

} // namespace
