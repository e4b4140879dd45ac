// A stream through Session against the whole test host: the session's signals as lines, a wait beside
// the GUI thread's loop, and a fixture whose host is added by address and paired by PIN through the
// registry, on a private Xvfb screen, with small stream settings in the preferences.
#pragma once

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
#include <QFile>
#include <QReadLocker>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace twtest {

// The session's signals as lines, in the order they came, from whatever thread emitted them.
class SessionSignals {
  public:
    explicit SessionSignals(Session* session) {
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
    std::string dump() const { return lines().join('\n').toStdString(); }

  private:
    mutable std::mutex lock;
    QStringList taken;
};

// Polls from a thread beside the GUI thread's loop.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The statistics of the session's decoder show frames.
inline bool videoShown(Session* session) {
    std::lock_guard<std::mutex> guard(session->statsMutex);
    return session->lastVideoStats.value("fps").toDouble() > 0;
}

inline bool hostGot(TestHost& host, const std::string& command) {
    const auto requests = host.api().requests();
    return std::any_of(requests.begin(), requests.end(), [&](const twtesthost::ApiRequestRecord& request) {
        return request.command == command;
    });
}

class PairedHostStreamTest : public VideoDisplayTest {
  protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 180;
    static constexpr int kFps = 30;
    static constexpr int kKbps = 2000;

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
        // The stream's audio plays into a file of the test's folder, as fast as a real device takes it.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(root.filePath(QStringLiteral("audio.raw"))));

        preferences = StreamingPreferences::instance();
        preferences->detectNetworkBlocking = false;
        preferences->width = kWidth;
        preferences->height = kHeight;
        preferences->fps = kFps;
        preferences->bitrateKbps = kKbps;
        preferences->videoCodecConfig = StreamingPreferences::VCC_FORCE_H264;
        preferences->windowMode = StreamingPreferences::WM_WINDOWED;
        preferences->absoluteMouseMode = false;
        preferences->enableVsync = false;
        preferences->configurationWarnings = false;
        preferences->quitAppAfter = false;
        preferences->save();
    }
    void TearDown() override {
        qunsetenv("SDL_AUDIODRIVER");
        qunsetenv("SDL_DISKAUDIOFILE");
        QDir::setCurrent(previousDir);
        AppPaths::initialize(false);
    }

    // The host at `address` streams a looped H.264 clip made at the mode each launch asks for.
    static TestHostConfig hostConfigFor(const std::string& address) {
        TestHostConfig config;
        config.api = hostConfig(address, "Den");
        config.api.pairedClientsOnly = true;
        config.session.fps = kFps;
        config.session.frameCount = size_t(kFps) * 120; // looped for longer than a test runs
        config.session.lossRate = 0;
        config.session.clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, 60);
        config.clipFromMode = true;
        return config;
    }

    // Added by address, paired by PIN, apps polled: the record and its first app.
    void addAndPair(ComputerManager& manager, TestHost& host, NvComputer** record, NvApp* app) {
        const QString pin = QStringLiteral("5307");
        RegistrySignals registry(manager);
        manager.addNewHostManually(typedAddress(host.api()));
        ASSERT_TRUE(waitUntil([&] { return registry.count(QStringLiteral("added true false")) == 1; }));
        NvComputer* den = knownHost(manager, TEST_HOST_UUID);
        ASSERT_NE(den, nullptr);
        manager.pairHost(den, pin);
        ASSERT_TRUE(host.pairing().waitForPinRequest(std::chrono::seconds(60)));
        host.pairing().enterPin(pin.toStdString());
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

} // namespace twtest
