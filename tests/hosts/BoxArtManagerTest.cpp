// The box-art cache against the test host's API side: placeholder and fetch, the cached file and its
// pixels, failing and silent hosts, pictures that do not decode, and uuids that cannot name a folder.
#include "BoxArtManager.h"
#include "AppPaths.h"
#include "BoxArtTestSupport.h"
#include "FileSizeLimit.h"
#include "HostApiTestSupport.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWriteLocker>

#include <functional>

using twtest::QtLogCapture;

namespace {

constexpr auto HOST_UUID = "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5";
const QUrl PLACEHOLDER(QString::fromLatin1(BoxArtManager::PLACEHOLDER_URL));

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int assetRequests(const twtesthost::HostApiServer& host) {
    int count = 0;
    for (const auto& request : host.requests()) {
        count += request.command == "appasset" ? 1 : 0;
    }
    return count;
}

QImage decoded(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Each test in a temporary root with the working folder below it, the paths in portable mode, so that
// the box-art folder is <root>/work/boxart.
class BoxArtManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("work")));
        previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(root.filePath(QStringLiteral("work"))));
        AppPaths::initialize(true);
        QtLogCapture::clear();
    }
    void TearDown() override {
        QDir::setCurrent(previousDir);
        AppPaths::initialize(false);
    }

    std::unique_ptr<twtesthost::HostApiServer> startHost(const std::string& png) {
        twtesthost::HostApiConfig config;
        config.assetPng = png;
        return twtest::startHostApi(config);
    }
    std::unique_ptr<NvComputer> recordOf(const twtesthost::HostApiServer& host,
                                         const QString& uuid = QString::fromLatin1(HOST_UUID)) {
        return twtest::boxArtHostRecord(host, uuid, twtest::hostApiCertificates().host.certificatePem);
    }
    QString cachedPath(int appId) const {
        return root.filePath(
            QStringLiteral("work/boxart/%1/%2.png").arg(QLatin1String(HOST_UUID)).arg(appId));
    }
    // Lets every queued fetch finish and its queued signal arrive.
    static void drain(BoxArtManager& manager) {
        manager.findChild<QThreadPool*>()->waitForDone();
        QCoreApplication::processEvents();
    }

    QTemporaryDir root;
    QString previousDir;
    NvApp app = [] {
        NvApp desktop;
        desktop.id = 1234;
        desktop.name = QStringLiteral("Desktop");
        return desktop;
    }();
};

TEST_F(BoxArtManagerTest, FetchesOnceThenServesTheCachedPicture) {
    const std::string png = twtesthost::makePngWithFfmpeg(64, 48);
    auto host = startHost(png);
    auto record = recordOf(*host);
    BoxArtManager manager;
    QSignalSpy loaded(&manager, &BoxArtManager::boxArtLoadComplete);

    EXPECT_EQ(manager.loadBoxArt(record.get(), app), PLACEHOLDER);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    const QUrl file = QUrl::fromLocalFile(cachedPath(1234));
    EXPECT_EQ(loaded[0][0].value<NvComputer*>(), record.get());
    EXPECT_EQ(loaded[0][1].value<NvApp>(), app);
    EXPECT_EQ(loaded[0][2].toUrl(), file);
    const QImage served = QImage::fromData(QByteArray::fromStdString(png));
    ASSERT_FALSE(served.isNull());
    EXPECT_EQ(decoded(QImage(cachedPath(1234))), decoded(served));
    EXPECT_EQ(assetRequests(*host), 1);
    EXPECT_EQ(host->requests().back().scheme, "https");
    EXPECT_EQ(host->requests().back().arguments.at("appid"), "1234");

    EXPECT_EQ(manager.loadBoxArt(record.get(), app), file);
    drain(manager);
    EXPECT_EQ(assetRequests(*host), 1);
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(BoxArtManagerTest, EmptyCachedFileIsFetchedAgain) {
    auto host = startHost(twtesthost::makePngWithFfmpeg(32, 32));
    auto record = recordOf(*host);
    BoxArtManager manager;
    QSignalSpy loaded(&manager, &BoxArtManager::boxArtLoadComplete);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cachedPath(1234)).absolutePath()));
    QFile(cachedPath(1234)).open(QIODevice::WriteOnly);

    EXPECT_EQ(manager.loadBoxArt(record.get(), app), PLACEHOLDER);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    EXPECT_GT(QFileInfo(cachedPath(1234)).size(), 0);
    EXPECT_EQ(assetRequests(*host), 1);
}

TEST_F(BoxArtManagerTest, HostThatFailsBothFetchesGivesNoSignal) {
    auto host = startHost(twtesthost::makePngWithFfmpeg(32, 32));
    host->setFault("appasset", twtesthost::ApiFault::Status500);
    auto record = recordOf(*host);
    BoxArtManager manager;
    QSignalSpy loaded(&manager, &BoxArtManager::boxArtLoadComplete);

    EXPECT_EQ(manager.loadBoxArt(record.get(), app), PLACEHOLDER);
    drain(manager);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(assetRequests(*host), 2);
    EXPECT_FALSE(QFile::exists(cachedPath(1234)));
}

// Served bytes that do not decode into a picture the client may hold.
class BoxArtBadPictureTest : public BoxArtManagerTest, public ::testing::WithParamInterface<int> {};

TEST_P(BoxArtBadPictureTest, GivesNoFileAndNoSignal) {
    const std::string png = twtesthost::makePngWithFfmpeg(64, 64);
    const std::string served[] = {std::string("\x89PNG garbage that is no picture at all", 38),
                                  png.substr(0, png.size() / 2),
                                  twtest::pngWithClaimedSize(png, 40000, 40000)};
    auto host = startHost(served[GetParam()]);
    auto record = recordOf(*host);
    BoxArtManager manager;
    QSignalSpy loaded(&manager, &BoxArtManager::boxArtLoadComplete);

    EXPECT_EQ(manager.loadBoxArt(record.get(), app), PLACEHOLDER);
    drain(manager);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(assetRequests(*host), 2);
    EXPECT_FALSE(QFile::exists(cachedPath(1234)));
}

INSTANTIATE_TEST_SUITE_P(GarbageCutShortAndHuge, BoxArtBadPictureTest, ::testing::Values(0, 1, 2));

TEST_F(BoxArtManagerTest, UuidThatIsNoFolderNameIsRefused) {
    auto host = startHost(twtesthost::makePngWithFfmpeg(32, 32));
    const QString uuids[] = {QStringLiteral("../../x"), QStringLiteral("a/b"), QString(), QString(65, u'a'),
                             QStringLiteral("caf\u00e9")};
    BoxArtManager manager;
    QSignalSpy loaded(&manager, &BoxArtManager::boxArtLoadComplete);
    for (const QString& uuid : uuids) {
        QtLogCapture::clear();
        auto record = recordOf(*host, uuid);
        EXPECT_EQ(manager.loadBoxArt(record.get(), app), PLACEHOLDER) << uuid.toStdString();
        EXPECT_EQ(QtLogCapture::count(QStringLiteral("Box art refused")), 1) << uuid.toStdString();
    }
    drain(manager);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(assetRequests(*host), 0);

    QStringList entries;
    QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << QDir(root.path()).relativeFilePath(it.next());
    }
    entries.sort();
    EXPECT_EQ(entries, QStringList({QStringLiteral("work"), QStringLiteral("work/boxart")}));
}

TEST_F(BoxArtManagerTest, LongestUsableUuidNamesItsFolder) {
    auto host = startHost(twtesthost::makePngWithFfmpeg(32, 32));
    const QString uuid = QString(60, u'a') + QStringLiteral("-_Z9");
    auto record = recordOf(*host, uuid);
    BoxArtManager manager;
    QSignalSpy loaded(&manager, &BoxArtManager::boxArtLoadComplete);
    EXPECT_EQ(manager.loadBoxArt(record.get(), app), PLACEHOLDER);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("work/boxart/") + uuid + "/1234.png")));
}

TEST_F(BoxArtManagerTest, ReturnsBeforeTheHostAnswers) {
    auto host = startHost(twtesthost::makePngWithFfmpeg(32, 32));
    host->setFault("appasset", twtesthost::ApiFault::Hold);
    auto record = recordOf(*host);
    BoxArtManager manager;
    QSignalSpy loaded(&manager, &BoxArtManager::boxArtLoadComplete);

    EXPECT_EQ(manager.loadBoxArt(record.get(), app), PLACEHOLDER);
    // The one request the host holds cannot have ended, so the call did not wait for it.
    ASSERT_TRUE(waitUntil([&] { return assetRequests(*host) == 1; }));
    EXPECT_EQ(loaded.count(), 0);
    host->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(assetRequests(*host), 1);
}

TEST_F(BoxArtManagerTest, QueuedFetchUsesTheRecordAsItWasWhenQueued) {
    auto host = startHost(twtesthost::makePngWithFfmpeg(32, 32));
    host->setFault("appasset", twtesthost::ApiFault::Hold);
    auto other = recordOf(*host, QStringLiteral("other-host"));
    auto record = recordOf(*host);
    BoxArtManager manager;
    QSignalSpy loaded(&manager, &BoxArtManager::boxArtLoadComplete);

    // Four held fetches fill the pool, so the fifth waits in its queue.
    for (int id = 1; id <= 4; ++id) {
        NvApp blocker;
        blocker.id = id;
        manager.loadBoxArt(other.get(), blocker);
    }
    ASSERT_TRUE(waitUntil([&] { return assetRequests(*host) == 4; }));
    EXPECT_EQ(manager.loadBoxArt(record.get(), app), PLACEHOLDER);
    {
        QWriteLocker locker(&record->lock);
        record->activeHttpsPort = quint16(twtesthost::closedTcpPort(host->address()));
        record->uuid = QStringLiteral("renamed-host");
    }
    host->releaseHeld();
    // A loaded machine may let a held blocker time out and retry; only the queued fetch is counted.
    const auto recordSignals = [&] {
        int found = 0;
        for (const QList<QVariant>& signal : loaded) {
            if (signal[0].value<NvComputer*>() == record.get()) {
                ++found;
                EXPECT_EQ(signal[2].toUrl(), QUrl::fromLocalFile(cachedPath(1234)));
            }
        }
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return recordSignals() >= 1; }));
    drain(manager);
    EXPECT_EQ(recordSignals(), 1);
    int queuedFetches = 0;
    for (const auto& request : host->requests()) {
        queuedFetches += request.command == "appasset" && request.arguments.count("appid") &&
                                 request.arguments.at("appid") == "1234"
                             ? 1
                             : 0;
    }
    EXPECT_EQ(queuedFetches, 1);
}

TEST_F(BoxArtManagerTest, SaveCutShortKeepsTheOldPictureWhole) {
    auto host = startHost(twtesthost::makePngWithFfmpeg(640, 480));
    auto record = recordOf(*host);
    BoxArtManager manager;
    const QByteArray old(512, 'o');
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cachedPath(1234)).absolutePath()));
    {
        QFile file(cachedPath(1234));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }

    QUrl result;
    {
        twtest::FileSizeLimit limit(1024);
        result = manager.fetchBoxArt(BoxArtHost::of(*record), 1234);
    }
    EXPECT_TRUE(result.isEmpty()) << QFileInfo(cachedPath(1234)).size();
    QFile file(cachedPath(1234));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    EXPECT_EQ(QDir(QFileInfo(cachedPath(1234)).absolutePath()).entryList(QDir::Files),
              QStringList({QStringLiteral("1234.png")}));
}

} // namespace
