// The mapping download against a loopback HTTPS server whose certificate comes from a test CA that the
// process trusts. Each case builds a fetcher of its own and waits for the line its reply logs.
#include "MappingFetcher.h"

#include "AppPaths.h"
#include "MappingServer.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkReply>
#include <QSettings>
#include <QSslConfiguration>
#include <QThread>

#include <memory>

namespace {

using twtest::MappingAnswer;
using twtest::MappingServer;
using twtest::QtLogCapture;

constexpr char CACHE_FILE[] = "gamecontrollerdb.txt";
// The three lines that can end a request; fetchFrom() waits for one of them. FAILED is a prefix,
// followed in the log by the name of the network error.
const QString DOWNLOADED = QStringLiteral("Downloaded updated gamepad mappings");
const QString UP_TO_DATE = QStringLiteral("Gamepad mappings are up to date");
const QString FAILED = QStringLiteral("Failed to download updated gamepad mappings:");

// Returns an empty array both for a missing file and for an empty one. Cases that must tell the
// two apart ask for the file's existence instead.
QByteArray cached() {
    QFile file(AppPaths::getCacheFileInfo(CACHE_FILE).filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the time after the contents, as writing would move it to now. Opening with ReadWrite does
// not truncate, so the contents stay. A failed ASSERT leaves this helper only, and the calling
// case goes on.
void writeCached(const QByteArray& contents, const QDateTime& modified) {
    AppPaths::writeCacheFile(CACHE_FILE, contents);
    QFile file(AppPaths::getCacheFileInfo(CACHE_FILE).filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

class MappingFetcherTest : public ::testing::Test {
  protected:
    // Runs once, before the first case, and adds the test CA to the process-wide TLS defaults.
    // Without it the server's certificate would be refused and the requests would end in a failure
    // line.
    static void SetUpTestSuite() {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromData(MappingServer::caCertificatePem()));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    // Also called by hand in the table-driven cases, to give each row a fresh start. The log must
    // be emptied because a line left from the previous row would end the wait in fetchFrom() at
    // once.
    void SetUp() override {
        QSettings().clear();
        AppPaths::deleteCacheFile(CACHE_FILE);
        QtLogCapture::clear();
    }

    // Starts a fetcher against `host` and runs the event loop until one of the reply's log lines comes.
    static std::unique_ptr<MappingFetcher> fetchFrom(const QByteArray& host) {
        // The host is stored before the fetcher is built and started, so the fetcher finds it
        // whichever step reads it.
        QSettings().setValue("gamepadmappinghost", QString::fromLatin1(host));
        auto fetcher = std::make_unique<MappingFetcher>();
        fetcher->start();
        QDeadlineTimer deadline(60000);
        // The reply arrives through the event loop, so it has to be run here; the 50 ms limit
        // makes the loop look at the log and the deadline again and again.
        while (!deadline.hasExpired() && !QtLogCapture::contains(DOWNLOADED) &&
               !QtLogCapture::contains(UP_TO_DATE) && !QtLogCapture::contains(FAILED)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // An expired deadline fails the case without stopping it. The fetcher is returned so that
        // a caller can start it again; where the result is ignored, it is destroyed after the
        // reply's line was logged.
        EXPECT_FALSE(deadline.hasExpired()) << "no reply was logged";
        return fetcher;
    }
};

TEST_F(MappingFetcherTest, WithoutCacheTheBodyIsWrittenAndTheRequestIsUnconditional) {
    MappingServer server(MappingAnswer::Body, "03000000aa5500000101000000000000,Fetched Pad,a:b0,\n");
    fetchFrom(server.hostSetting());
    EXPECT_TRUE(QtLogCapture::contains(DOWNLOADED));
    EXPECT_EQ(cached(), QByteArray("03000000aa5500000101000000000000,Fetched Pad,a:b0,\n"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].count("if-modified-since"), 0u);
}

TEST_F(MappingFetcherTest, CachedCopySendsItsTimeAndA304KeepsIt) {
    // A fixed UTC time makes the header predictable: it must come out as an HTTP date in GMT,
    // weekday included, whatever the machine's time zone.
    const QDateTime modified(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC);
    writeCached("cached database\n", modified);
    MappingServer server(MappingAnswer::NotModified);
    fetchFrom(server.hostSetting());
    EXPECT_TRUE(QtLogCapture::contains(UP_TO_DATE));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto header = requests[0].find("if-modified-since");
    ASSERT_NE(header, requests[0].end());
    EXPECT_EQ(header->second, "Mon, 02 Jan 2023 03:04:05 GMT");
    EXPECT_EQ(cached(), QByteArray("cached database\n"));
}

// Four ways for a download to bring nothing usable. The empty 200 is the odd one: it logs the
// success line, yet the cached copy must survive it.
TEST_F(MappingFetcherTest, FailuresAndEmptyOrOversizedBodiesKeepTheCachedCopy) {
    struct Case {
        const char* name;
        std::optional<MappingAnswer> answer; // none: a closed port
        QString logged;
    };
    const std::vector<Case> cases = {
        {"empty 200", MappingAnswer::EmptyBody, DOWNLOADED},
        {"500", MappingAnswer::ServerError, FAILED + " InternalServerError"},
        {"closed port", std::nullopt, FAILED + " ConnectionRefusedError"},
        {"over the cap", MappingAnswer::OversizedBody, FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // One hour old and not empty, so the copy is not discarded before the request and its
        // survival depends on the reply alone.
        writeCached("cached database\n", QDateTime::currentDateTimeUtc().addSecs(-3600));
        std::unique_ptr<MappingServer> server;
        // Used by the row without an answer, where no server is started; the other rows replace it
        // with their server's address.
        QByteArray host = "127.0.0.1:9";
        if (c.answer) {
            server = std::make_unique<MappingServer>(*c.answer);
            host = server->hostSetting();
        }
        fetchFrom(host);
        EXPECT_TRUE(QtLogCapture::contains(c.logged)) << QtLogCapture::text().toStdString();
        EXPECT_EQ(cached(), QByteArray("cached database\n"));
    }
}

TEST_F(MappingFetcherTest, OversizedBodyWithoutCacheWritesNothing) {
    MappingServer server(MappingAnswer::OversizedBody);
    fetchFrom(server.hostSetting());
    EXPECT_TRUE(QtLogCapture::contains(FAILED));
    EXPECT_FALSE(QtLogCapture::contains(DOWNLOADED));
    // Not even a partial file may remain from the part received before the download failed.
    EXPECT_FALSE(AppPaths::getCacheFileInfo(CACHE_FILE).exists());
}

// Each row has one defect only: the future-dated copy has contents, and the empty one has a
// plausible time.
TEST_F(MappingFetcherTest, FutureDatedOrEmptyCacheIsDeletedAndTheRequestIsUnconditional) {
    struct Case {
        const char* name;
        QByteArray contents;
        QDateTime modified;
    };
    const std::vector<Case> cases = {
        {"future-dated", "cached database\n", QDateTime::currentDateTimeUtc().addDays(2)},
        {"empty", QByteArray(), QDateTime::currentDateTimeUtc().addSecs(-3600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeCached(c.contents, c.modified);
        // Proves that the file was there, as its absence below would otherwise say nothing.
        ASSERT_TRUE(AppPaths::getCacheFileInfo(CACHE_FILE).exists());
        // An error reply brings no new database, so the file cannot be deleted and then written
        // again unnoticed.
        MappingServer server(MappingAnswer::ServerError);
        fetchFrom(server.hostSetting());
        EXPECT_FALSE(AppPaths::getCacheFileInfo(CACHE_FILE).exists());
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].count("if-modified-since"), 0u);
    }
}

TEST_F(MappingFetcherTest, WithoutAHostNothingIsSentAndASecondStartSendsNothing) {
    MappingServer server(MappingAnswer::Body, "database\n");
    MappingFetcher idle;
    idle.start();
    // SetUp() cleared the settings, so no host is configured. A request would show at once as a
    // reply object below the fetcher, without running the event loop.
    EXPECT_TRUE(idle.findChildren<QNetworkReply*>().isEmpty());

    std::unique_ptr<MappingFetcher> fetcher = fetchFrom(server.hostSetting());
    QtLogCapture::clear();
    fetcher->start();
    // An empty list needs two things: the first reply is gone by now, and the second start()
    // created no other.
    EXPECT_TRUE(fetcher->findChildren<QNetworkReply*>().isEmpty());
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
