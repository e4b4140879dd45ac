// The host client end to end against one whole test host: added by address, paired by PIN, its app
// list and box art, a launch, the core's stream from the launch's URL with every frame decoded, and the
// quit; the host's request log shows the road in order.
#include "AppPaths.h"
#include "BoxArtManager.h"
#include "ComputerManager.h"
#include "GeneratedClip.h"
#include "HostApiTestSupport.h"
#include "HostRoad.h"
#include "RegistryTestSupport.h"
#include "StreamingPreferences.h"
#include "TestHost.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QReadLocker>
#include <QTemporaryDir>

#include <chrono>

using namespace twtest;

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr int kFps = 30;
constexpr size_t kFrames = 120; // four seconds
const QString kPin = QStringLiteral("4821");

// The requests between the polls: a poll's serverinfo, and the app list that every tenth pass
// refreshes, appear only the first time. Each as "command" or "command(https)".
std::vector<std::string> roadRequests(const twtesthost::HostApiServer& host) {
    std::vector<std::string> road;
    bool seenServerInfo = false;
    bool seenAppList = false;
    for (const auto& request : host.requests()) {
        bool& seen = request.command == "serverinfo" ? seenServerInfo : seenAppList;
        if (request.command == "serverinfo" || request.command == "applist") {
            if (seen) {
                continue;
            }
            seen = true;
        }
        road.push_back(request.command + (request.scheme == "https" ? "(https)" : ""));
    }
    return road;
}

} // namespace

TEST(HostEndToEndTest, AddPairListBoxArtLaunchStreamAndQuit) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString previousDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    AppPaths::initialize(true);
    prepareRegistryTest();
    StreamingPreferences::instance()->detectNetworkBlocking = false;

    TestHostConfig config;
    config.api = hostConfig(testLoopbackAddress(), "Den");
    config.api.pairedClientsOnly = true;
    config.api.assetPng = twtesthost::makePngWithFfmpeg(64, 48);
    config.session.clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, int(kFrames));
    config.session.fps = kFps;
    config.session.frameCount = kFrames;
    TestHost host(hostApiCertificates(), config);
    {
        ComputerManager manager(StreamingPreferences::instance());
        RegistrySignals registry(manager);

        // 1. Added by its address.
        manager.addNewHostManually(typedAddress(host.api()));
        ASSERT_TRUE(waitUntil([&] { return registry.count(QStringLiteral("added true false")) == 1; }));
        NvComputer* den = knownHost(manager, TEST_HOST_UUID);
        ASSERT_NE(den, nullptr);

        // 2. Paired, the PIN typed at the host.
        NvComputer* pairedHost = nullptr;
        QObject::connect(&manager, &ComputerManager::pairingCompleted,
                         [&](NvComputer* computer, const QString&) { pairedHost = computer; });
        manager.pairHost(den, kPin);
        ASSERT_TRUE(host.pairing().waitForPinRequest(60s));
        host.pairing().enterPin(kPin.toStdString());
        ASSERT_TRUE(waitUntil([&] { return pairedHost != nullptr; }));
        EXPECT_EQ(registry.lines().filter(QStringLiteral("pairing ")),
                  QStringList{QStringLiteral("pairing ")});
        EXPECT_EQ(pairedHost, den);

        // 3. Polling brings the app list.
        manager.startPolling();
        ASSERT_TRUE(waitUntil([&] {
            QReadLocker locker(&den->lock);
            return !den->appList.isEmpty();
        }));
        NvApp app;
        {
            QReadLocker locker(&den->lock);
            app = den->appList.first();
            EXPECT_EQ(den->pairState, NvComputer::PS_PAIRED);
        }

        // 4. The box art is fetched, cached and then served from the cache.
        BoxArtManager boxArt;
        QUrl loaded;
        QObject::connect(&boxArt, &BoxArtManager::boxArtLoadComplete,
                         [&](NvComputer*, const NvApp&, const QUrl& image) { loaded = image; });
        EXPECT_EQ(boxArt.loadBoxArt(den, app), QUrl(QString::fromLatin1(BoxArtManager::PLACEHOLDER_URL)));
        ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
        const QString cached = QDir(AppPaths::getBoxArtCacheDir())
                                   .filePath(QStringLiteral("%1/%2.png").arg(TEST_HOST_UUID).arg(app.id));
        EXPECT_EQ(loaded, QUrl::fromLocalFile(cached));
        EXPECT_EQ(boxArt.loadBoxArt(den, app), loaded);
        const QByteArray served = QByteArray::fromStdString(config.api.assetPng);
        EXPECT_EQ(QImage(cached).convertToFormat(QImage::Format_ARGB32),
                  QImage::fromData(served).convertToFormat(QImage::Format_ARGB32));

        // 5. Launched with the settings the session makes.
        STREAM_SETTINGS settings = twdemo::sessionStreamSettings(kWidth, kHeight, kFps);
        const QString url = twdemo::launchApp(den, app.id, settings);
        ASSERT_FALSE(url.isEmpty());
        ASSERT_TRUE(host.launchErrors().empty()) << host.launchErrors().front();

        // 6 and 7. The core streams from the launch's URL; every frame decodes, audio arrives; stopped.
        twdemo::ServerInformation server(den, url);
        const twdemo::StreamOutcome stream = twdemo::streamThroughCore(server, settings, kFrames, 60s);
        ASSERT_EQ(stream.startResult, 0);
        EXPECT_TRUE(stream.arrived);
        EXPECT_GE(stream.frames, kFrames);
        EXPECT_EQ(stream.decoded, int(stream.frames));
        EXPECT_EQ(stream.decodeErrors, 0) << stream.error;
        EXPECT_GT(stream.audioPackets, 0u);

        // 8. Quit, complete once polling sees no game.
        manager.quitRunningApp(den);
        ASSERT_TRUE(waitUntil([&] { return registry.count(QStringLiteral("quit null")) == 1; }));
        EXPECT_EQ(host.api().runningApp(), 0);
        manager.stopPollingAsync();
        waitForTasks();
    }
    EXPECT_EQ(
        roadRequests(host.api()),
        (std::vector<std::string>{"serverinfo", "pair", "pair", "pair", "pair", "pair(https)",
                                  "applist(https)", "appasset(https)", "launch(https)", "cancel(https)"}));
    QDir::setCurrent(previousDir);
    AppPaths::initialize(false);
}
