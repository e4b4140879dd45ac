// The release check: the version rule and the release selection as tables, and the checker against the
// loopback HTTPS release server double.
#include "AutoUpdateChecker.h"
#include "QtLogCapture.h"
#include "ReleaseSelection.h"
#include "ReleaseServer.h"
#include "TestCertificateAuthority.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

namespace twtest {
namespace {

// An upper limit and not a delay: each wait ends as soon as its condition holds, so the length is
// felt when a test fails.
constexpr int WAIT_MS = 30000;
const QString WEB_URL = QStringLiteral("https://pebblecast.example/client");

// Joins raw JSON text without escaping. The flags must therefore end with a comma, and a tag may
// carry a JSON escape: "\\n" in the source reaches the parser as a line feed inside the tag.
std::string release(const char* tag, const char* assets,
                    const char* flags = R"("draft":false,"prerelease":false,)") {
    return std::string("{") + flags + R"("tag_name":")" + tag + R"(","assets":)" + assets + "}";
}
// An asset list that passes. Failing rows of the selection table alter its name, state or size.
constexpr char INSTALLER[] = R"([{"name":"Pebblecast-Client-Setup.exe","state":"uploaded","size":1024}])";

struct VersionCase {
    const char* text;
    const char* version; // "" for none
};

TEST(ReleaseSelection, VersionRule) {
    // A version has three or four numeric fields of up to six digits, with an optional single v in
    // either case and spaces around it. Trailing zeros are dropped, so "2.4.0" reads as "2.4",
    // while the inner zero of "123456.0.1" stays. A version of zeros alone counts as none.
    const VersionCase cases[] = {
        {"2.4.0", "2.4"},
        {"v2.3.7.0", "2.3.7"},
        {" V1.2.3 ", "1.2.3"},
        {"0.0.0", ""},
        {"123456.0.1", "123456.0.1"},
        {"1.2.1234567", ""},
        {"2.3", ""},
        {"1.2.3.4.5", ""},
        {"v2.3.8-beta", ""},
        {"vv1.2.3", ""},
        {"1.2.3\n4", ""},
        {"", ""},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.text);
        const QVersionNumber number = ReleaseSelection::parseVersion(QString::fromLatin1(c.text));
        // A null QVersionNumber prints as an empty string, which is how the rows with no version
        // are matched.
        EXPECT_EQ(number.toString(), QString::fromLatin1(c.version));
    }
    EXPECT_TRUE(ReleaseSelection::isNewerThanRunning(QStringLiteral("2.4.1"), QStringLiteral("2.4.0")));
    EXPECT_FALSE(ReleaseSelection::isNewerThanRunning(QStringLiteral("2.4.0"), QStringLiteral("2.4")));
    // Fields compare as numbers: 10 is greater than 9, although as text "2.10.0" would sort before
    // "2.9.9".
    EXPECT_TRUE(ReleaseSelection::isNewerThanRunning(QStringLiteral("2.10.0"), QStringLiteral("2.9.9")));
    // If the running version cannot be read, nothing counts as newer. A test suffix with no number
    // after its dot is such a case.
    EXPECT_FALSE(
        ReleaseSelection::isNewerThanRunning(QStringLiteral("2.3.8"), QStringLiteral("2.3.7-test.")));
    EXPECT_FALSE(ReleaseSelection::isNewerThanRunning(QStringLiteral("2.3.8"), QStringLiteral("garbage")));
}

struct SelectionCase {
    const char* name;
    std::string body;
    const char* running;
    const char* tag; // "" for none
};

TEST(ReleaseSelection, ChoosesOnlyAFinishedNewerReleaseWithItsInstaller) {
    const SelectionCase cases[] = {
        {"newer", release("v2.3.8", INSTALLER), "2.3.7", "v2.3.8"},
        {"still uploading",
         release("v2.3.8", R"([{"name":"Pebblecast-Client-Setup.exe","state":"new","size":9}])"), "2.3.7",
         ""},
        {"size 0",
         release("v2.3.8", R"([{"name":"Pebblecast-Client-Setup.exe","state":"uploaded","size":0}])"),
         "2.3.7", ""},
        {"no size", release("v2.3.8", R"([{"name":"Pebblecast-Client-Setup.exe","state":"uploaded"}])"),
         "2.3.7", ""},
        {"name case",
         release("v2.3.8", R"([{"name":"pebblecast-client-setup.exe","state":"uploaded","size":9}])"),
         "2.3.7", ""},
        {"second asset",
         release("v2.3.8", R"([{"name":"notes.txt","state":"uploaded","size":9},)"
                           R"({"name":"Pebblecast-Client-Setup.exe","state":"uploaded","size":9}])"),
         "2.3.7", "v2.3.8"},
        {"no assets", release("v2.3.8", "[]"), "2.3.7", ""},
        {"capital V", release("V2.3.8", INSTALLER), "2.3.7", ""},
        {"same version", release("v2.3.7", INSTALLER), "2.3.7", ""},
        {"same version, test build", release("v2.3.7", INSTALLER), "2.3.7-test.4", "v2.3.7"},
        {"trailing zero", release("v2.3.7.0", INSTALLER), "2.3.7", ""},
        {"older", release("v2.3.6", INSTALLER), "2.3.7", ""},
        {"suffix", release("v2.3.8-beta", INSTALLER), "2.3.7", ""},
        {"seven digits", release("v2.3.1234567", INSTALLER), "2.3.7", ""},
        {"line feed after the tag", release("v2.3.8\\n", INSTALLER), "2.3.7", ""},
        {"space after the tag", release("v2.3.8 ", INSTALLER), "2.3.7", ""},
        {"draft missing", release("v2.3.8", INSTALLER, R"("prerelease":false,)"), "2.3.7", ""},
        {"prerelease missing", release("v2.3.8", INSTALLER, R"("draft":false,)"), "2.3.7", ""},
        {"draft", release("v2.3.8", INSTALLER, R"("draft":true,"prerelease":false,)"), "2.3.7", ""},
        {"prerelease", release("v2.3.8", INSTALLER, R"("draft":false,"prerelease":true,)"), "2.3.7", ""},
        {"draft as text", release("v2.3.8", INSTALLER, R"("draft":"false","prerelease":false,)"), "2.3.7",
         ""},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(c.body)).object();
        // A typing mistake in a body would parse to an empty object and let the rows that expect
        // no release pass for the wrong reason.
        ASSERT_FALSE(object.isEmpty());
        EXPECT_EQ(ReleaseSelection::selectRelease(object, QString::fromLatin1(c.running)),
                  QString::fromLatin1(c.tag));
    }
}

class UpdateCheckerTest : public ::testing::Test {
  protected:
    // Both settings are process-wide and are made once, before any checker sends a request. The
    // version is what releases are compared with, and the added authority lets the loopback
    // server's certificate pass the normal TLS check.
    static void SetUpTestSuite() {
        QCoreApplication::setApplicationVersion(QStringLiteral("2.3.7"));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromData(testCaCertificatePem()));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    // One test calls this again between its cases, so it must bring settings, log and manager
    // pointer back to the same starting point each time.
    void SetUp() override {
        QSettings settings;
        settings.clear();
        settings.setValue(QStringLiteral("updates/releaseQueryUrl"), QString::fromLatin1(server.queryUrl()));
        settings.setValue(QStringLiteral("updates/releaseWebUrl"), WEB_URL);
        QtLogCapture::clear();
        // The checker's network manager is found as its child object, which lets the tests watch
        // replies without an accessor for it.
        manager = checker.findChild<QNetworkAccessManager*>();
        ASSERT_NE(manager, nullptr);
    }

    // Starts a query and waits until its reply has been handled.
    void check() {
        // The spy exists before the query starts, so the signal cannot be missed. It fires for
        // failed replies too, which lets the error tests use this helper.
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        checker.start();
        ASSERT_TRUE(finished.wait(WAIT_MS));
    }

    // Declaration order matters: the server is destroyed last and so outlives the checker that
    // talks to it, and the two spies come after the checker because their initialisers connect to
    // it.
    ReleaseServer server;
    AutoUpdateChecker checker;
    QNetworkAccessManager* manager = nullptr;
    QSignalSpy noUpdate{&checker, &AutoUpdateChecker::noUpdateAvailable};
    QSignalSpy update{&checker, &AutoUpdateChecker::updateAvailable};
};

TEST_F(UpdateCheckerTest, NewerReleaseIsOfferedWithItsPage) {
    server.answer(ReleaseAnswer::Body, release("v2.3.8", INSTALLER));
    check();
    ASSERT_EQ(update.size(), 1);
    // The signal carries the plain number, while the page address keeps the tag as published, with
    // its v.
    EXPECT_EQ(update[0][0].toString(), QStringLiteral("2.3.8"));
    EXPECT_EQ(update[0][1].toString(), WEB_URL + QStringLiteral("/releases/tag/v2.3.8"));
    EXPECT_EQ(noUpdate.size(), 0);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].count("user-agent"), 1u);
    EXPECT_EQ(requests[0].find("user-agent")->second, "Pebblecast/2.3.7");
    ASSERT_EQ(requests[0].count("accept"), 1u);
    EXPECT_EQ(requests[0].find("accept")->second, "application/vnd.github+json");
}

TEST_F(UpdateCheckerTest, ReleaseWithoutItsInstallerGivesNoUpdate) {
    // A well-formed release that cannot be offered still counts as an answer, so the checker
    // reports no update. Replies it cannot use give no signal at all, as the malformed cases show.
    server.answer(ReleaseAnswer::Body,
                  release("v2.3.8", R"([{"name":"Pebblecast-Client-Setup.exe","state":"new","size":9}])"));
    check();
    EXPECT_EQ(noUpdate.size(), 1);
    EXPECT_EQ(update.size(), 0);
}

TEST_F(UpdateCheckerTest, StalledQueryBlocksStartsUntilItTimesOut) {
    server.answer(ReleaseAnswer::Stall);
    // One second is far below the limit of the waits, so the finished signal below comes from this
    // timeout.
    checker.setTransferTimeoutMs(1000);
    QSignalSpy finished(manager, &QNetworkAccessManager::finished);
    checker.start();
    // The first query has to be in flight at the server before the second start, or the test would
    // not show that a pending query blocks it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, WAIT_MS));
    checker.start();
    // Replies are children of the network manager until deleted, so one child means the second
    // start created no request.
    EXPECT_TRUE(manager->findChildren<QNetworkReply*>().size() == 1);
    ASSERT_TRUE(finished.wait(WAIT_MS));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(noUpdate.size() + update.size(), 0);

    // The timeout must also release the block: this query goes through and raises the request
    // count to 2.
    server.answer(ReleaseAnswer::Body, release("v2.3.9", INSTALLER));
    check();
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(update.size(), 1);
}

TEST_F(UpdateCheckerTest, FailedOrMalformedRepliesGiveNoSignal) {
    // The rows are a server error, an array, a bare string, a cut-off object and an empty body.
    // None of them yields a JSON object to choose from.
    const struct {
        ReleaseAnswer answer;
        const char* body;
    } cases[] = {{ReleaseAnswer::ServerError, ""},
                 {ReleaseAnswer::Body, "[1,2]"},
                 {ReleaseAnswer::Body, "\"v2.3.8\""},
                 {ReleaseAnswer::Body, "{\"draft\":false"},
                 {ReleaseAnswer::Body, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.answer(c.answer, c.body);
        check();
        EXPECT_EQ(noUpdate.size() + update.size(), 0);
    }
    // One request for each case shows that the silence came from handling the reply and not from a
    // query that was never sent.
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(UpdateCheckerTest, OversizedReplyIsAbandoned) {
    // The body has no end of its own, so check() can return in time because the checker gives up
    // on the reply. The server then sees the connection cut.
    server.answer(ReleaseAnswer::EndlessBody);
    check();
    EXPECT_EQ(noUpdate.size() + update.size(), 0);
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Abandoned the release reply")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.transferCut(); }, WAIT_MS));
}

TEST_F(UpdateCheckerTest, OnlyHttpsAddressesAreQueried) {
    // The first row is the running server's own address with the scheme changed, so nothing but
    // the scheme can be the reason for the refusal. The web address is held to the same rule
    // although it is not the one queried.
    const struct {
        const char* key;
        QString value;
    } cases[] = {
        {"updates/releaseQueryUrl",
         QString::fromLatin1(server.queryUrl()).replace(QStringLiteral("https:"), QStringLiteral("http:"))},
        {"updates/releaseWebUrl", QStringLiteral("http://pebblecast.example/client")},
        {"updates/releaseQueryUrl", QStringLiteral("file:///etc/passwd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Restores both addresses and clears the log, so each case has one bad setting and the
        // count of 1 belongs to it alone.
        SetUp();
        QSettings().setValue(QLatin1String(c.key), c.value);
        checker.start();
        EXPECT_TRUE(manager->findChildren<QNetworkReply*>().isEmpty());
        EXPECT_EQ(QtLogCapture::count(QStringLiteral("that is not an https address")), 1);
    }
    SetUp();
    // With no query address stored, a start also creates no reply.
    QSettings().remove(QStringLiteral("updates/releaseQueryUrl"));
    checker.start();
    EXPECT_TRUE(manager->findChildren<QNetworkReply*>().isEmpty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheckerTest, DismissedVersionIsNotOfferedAgain) {
    // The running version is not newer than itself, so dismissing it stores nothing and gives no
    // signal.
    checker.dismiss(QStringLiteral("2.3.7"));
    EXPECT_EQ(noUpdate.size(), 0);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("updates/dismissedClientVersion")));

    // Dismissing a newer version stores it and reports no update at once, without waiting for
    // another query.
    checker.dismiss(QStringLiteral("2.3.8"));
    EXPECT_EQ(noUpdate.size(), 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("updates/dismissedClientVersion")).toString(),
              QStringLiteral("2.3.8"));
    noUpdate.clear();

    server.answer(ReleaseAnswer::Body, release("v2.3.8", INSTALLER));
    check();
    EXPECT_EQ(noUpdate.size(), 1);
    EXPECT_EQ(update.size(), 0);

    // The stored version blocks 2.3.8 but not the later 2.3.9.
    server.answer(ReleaseAnswer::Body, release("v2.3.9", INSTALLER));
    check();
    ASSERT_EQ(update.size(), 1);
    EXPECT_EQ(update[0][0].toString(), QStringLiteral("2.3.9"));

    // The version is stored in its parsed form, so the v and the trailing zero are gone: "v2.4.0"
    // becomes "2.4".
    checker.dismiss(QStringLiteral("v2.4.0"));
    EXPECT_EQ(QSettings().value(QStringLiteral("updates/dismissedClientVersion")).toString(),
              QStringLiteral("2.4"));
}

TEST_F(UpdateCheckerTest, UnreadableDismissedVersionCountsAsNone) {
    // This text does not parse as a version, so it must not suppress the offer of 2.3.8.
    QSettings().setValue(QStringLiteral("updates/dismissedClientVersion"), QStringLiteral("someday"));
    server.answer(ReleaseAnswer::Body, release("v2.3.8", INSTALLER));
    check();
    EXPECT_EQ(update.size(), 1);
}

} // namespace
} // namespace twtest
