// What the whole-stream tests of a Session share: the session's signals recorded in order, and a fixture
// with a private Xvfb, a temporary portable folder, the preferences of a small H.264 stream in a window,
// and the whole test host added by address and paired by PIN through the registry.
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

namespace twtest {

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
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// Runs on the GUI thread (the session's loop pumps Qt events) and waits until it has.
inline void onGuiThread(const std::function<void()>& work) {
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

// Whether the session has drawn video (its statistics report frames), waited for beside the loop.
inline bool videoDrawn(Session* session) {
    return eventually([&] {
        std::lock_guard<std::mutex> guard(session->statsMutex);
        return session->lastVideoStats.value("fps").toDouble() > 0;
    });
}

class SessionStreamTest : public VideoDisplayTest {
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

    // The whole test host on its own address, streaming a two-second clip of the preferences' size and
    // frame rate, looped, without loss.
    TestHostConfig hostConfigFor(const std::string& address) {
        TestHostConfig config;
        config.api = hostConfig(address, "Den");
        config.api.pairedClientsOnly = true;
        // A host with the extended protocol, which hears of a controller's arrival.
        config.api.appVersion = "7.1.431.-1";
        config.session.clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, 2 * kFps);
        config.session.fps = kFps;
        config.session.frameCount = size_t(kFps) * 120;
        config.session.lossRate = 0;
        // At the sessions' 2000 kbps the client asks for 10 ms audio packets.
        config.session.audioFrameMs = 10;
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

    // For SessionSignals::snapshot: " disconnected" once the host's session has seen the client leave,
    // " cancelled" once the host was asked to quit its app.
    static QString hostState(TestHost& host) {
        QString state;
        const std::shared_ptr<TestHostSession> session = host.session();
        if (session != nullptr && session->waitForClientDisconnect(0ms)) {
            state += QStringLiteral(" disconnected");
        }
        if (hostCancelled(host)) {
            state += QStringLiteral(" cancelled");
        }
        return state;
    }

    static bool hostCancelled(TestHost& host) {
        const auto requests = host.api().requests();
        return std::any_of(requests.begin(), requests.end(), [](const twtesthost::ApiRequestRecord& request) {
            return request.command == "cancel";
        });
    }

    QTemporaryDir root;
    QString previousDir;
    StreamingPreferences* preferences = nullptr;
};

} // namespace twtest
