// The host tasks through the registry: adding a host by address or invitation, and quitting its game,
// against test hosts, the connection-test server double and closed ports.
#include "ComputerManager.h"
#include "HostApiTestSupport.h"
#include "PortTestServer.h"
#include "QtLogCapture.h"
#include "RegistryTestSupport.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QReadLocker>
#include <QThreadPool>
#include <QSettings>
#include <QSslCertificate>

#include <atomic>
#include <chrono>

#include <unistd.h>

using namespace twtest;
using twtesthost::ApiFault;
using twtesthost::ApiScheme;
using twtesthost::HostApiConfig;
using twtesthost::HostApiServer;

namespace {

constexpr auto ANOTHER_DEVICE = "此地址返回了另一台设备，请为新设备重新生成邀请。";
constexpr auto IDENTITY_MISMATCH = "设备标识不一致。";
constexpr auto UNREACHABLE_INVITED = "无法读取被控端信息，请检查 Sunshine 服务。";
// Compared in full after the "quit " prefix, so a change to the application's wording has to be
// repeated here.
constexpr auto NOT_STARTED_HERE =
    "The running game wasn't started by this PC. You must quit the game on the host PC manually or use the "
    "device that originally started the game.";

// Holds one registry and the recorder of its signals. A test first writes its saved hosts and
// settings and then calls start(), because the registry already lists the saved hosts when start()
// returns.
class HostTasksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareRegistryTest();
        // The preferences object is shared by the whole process, so the flag is put back for each
        // test; those that want detection turn it on themselves.
        StreamingPreferences::instance()->detectNetworkBlocking = false;
    }
    void TearDown() override {
        // The order matters: the tasks end while the registry they report to still exists, then
        // the recorder goes, and last the manager it was built on.
        waitForTasks();
        recorder.reset();
        manager.reset();
    }

    ComputerManager& start() {
        manager = std::make_unique<ComputerManager>(StreamingPreferences::instance());
        // Attached before any task can be started, so that no signal is missed.
        recorder = std::make_unique<RegistrySignals>(*manager);
        return *manager;
    }

    // Waits for the tasks and then for their queued signals.
    QStringList finish() {
        waitForTasks();
        settleEvents(100);
        // The lines pile up until clear(), so a second finish() in a test also returns those of
        // the first.
        return recorder->lines();
    }

    // Declared before the recorder, so that plain member destruction would also take the recorder
    // first.
    std::unique_ptr<ComputerManager> manager;
    std::unique_ptr<RegistrySignals> recorder;
};

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// ---- Adding by hand ------------------------------------------------------------------------------------

TEST_F(HostTasksTest, NewHostIsInsertedWithItsManualAddress) {
    auto host = startHostApi(hostConfig("127.0.0.60", "Den"));
    ComputerManager& registry = start();
    registry.addNewHostManually(typedAddress(*host));
    // The first flag of an "added" line is success, the second whether the connection test found a
    // port blocked. The "state" line follows because the record is new.
    EXPECT_EQ(finish(), (QStringList{QStringLiteral("added true false"), QStringLiteral("state Den")}));

    NvComputer* den = knownHost(registry, TEST_HOST_UUID);
    ASSERT_NE(den, nullptr);
    QReadLocker locker(&den->lock);
    EXPECT_EQ(den->manualAddress, NvHostAddress(QStringLiteral("127.0.0.60"), quint16(host->httpPort())));
    EXPECT_TRUE(den->remoteAddress.isEmpty()); // loopback: no STUN query
    EXPECT_TRUE(QtLogCapture::contains(
        QStringLiteral("Processing new PC at 127.0.0.60:%1 from user").arg(host->httpPort())));
    EXPECT_FALSE(QtLogCapture::contains(QStringLiteral("STUN")));
}

TEST_F(HostTasksTest, AddedByNameAndPolledWhilePollingRuns) {
    auto host = startHostApi(hostConfig("127.0.0.1", "Den"));
    ComputerManager& registry = start();
    registry.startPolling();
    registry.addNewHostManually(QStringLiteral("localhost:%1").arg(host->httpPort()));
    // Only the first line is checked, as polling may add more; value(0) gives an empty string, not
    // a crash, when there is none.
    ASSERT_EQ(finish().value(0), QStringLiteral("added true false"));
    // Its polling thread comes from the pool thread and answers on the manager's thread.
    const int before = int(host->requests().size());
    // Counted from after the add, so the three further requests can only come from polling.
    ASSERT_TRUE(waitUntil([&] { return int(host->requests().size()) >= before + 3; }));
    EXPECT_FALSE(QtLogCapture::contains(QStringLiteral("STUN")));
    registry.stopPollingAsync();
}

TEST_F(HostTasksTest, KnownUuidIsMergedAndAnnouncedOnlyWhenChanged) {
    auto host = startHostApi(hostConfig("127.0.0.61", "Den"));
    // Saved under another name, so that merging the answer "Den" is a real change and gives a
    // "state" line.
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Old"), true)});
    ComputerManager& registry = start();
    registry.addNewHostManually(typedAddress(*host));
    EXPECT_EQ(finish(), (QStringList{QStringLiteral("added true false"), QStringLiteral("state Den")}));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Den is now at 127.0.0.61:%1").arg(host->httpPort())));
    ASSERT_EQ(registry.getComputers().size(), 1);
    // The second query was pinned: it went over HTTPS with the saved certificate.
    EXPECT_EQ(requestSchemes(*host), (std::vector<std::string>{"http", "https"}));

    // The second add brings the same data again. It still answers "added", but without a "state"
    // line, as nothing changed.
    recorder->clear();
    registry.addNewHostManually(typedAddress(*host));
    EXPECT_EQ(finish(), QStringList{QStringLiteral("added true false")});
    EXPECT_EQ(registry.getComputers().size(), 1);
}

TEST_F(HostTasksTest, BusyHostIsAskedOnceMore) {
    auto host = startHostApi(hostConfig("127.0.0.62", "Den"));
    // The fault is used up by the first request, so the retry is answered; the 5 second pause
    // makes this test slow.
    host->setFault("serverinfo", ApiFault::ServiceUnavailableOnce);
    start().addNewHostManually(typedAddress(*host));
    EXPECT_EQ(finish(), (QStringList{QStringLiteral("added true false"), QStringLiteral("state Den")}));
    EXPECT_TRUE(QtLogCapture::contains(
        QStringLiteral("Retrying request in 5 seconds after ServiceUnavailableError")));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Retry successful")));
}

TEST_F(HostTasksTest, UnreachableWithoutBlockingDetectionRunsNoTest) {
    // Binding a port below 1024 normally needs root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "the connection-test server listens on port 443 (root)";
    }
    PortTestServer tester("127.0.0.63", {47989}, {}, 443);
    QSettings().setValue(QStringLiteral("connectiontestserver"), QStringLiteral("127.0.0.63"));
    // Nothing listens on the chosen port, so the add fails at the host itself.
    start().addNewHostManually(QStringLiteral("127.0.0.64:%1").arg(twtesthost::closedTcpPort("127.0.0.64")));
    EXPECT_EQ(finish(), QStringList{QStringLiteral("added false false")});
    // The test server was up and configured, so zero connections means that it was not asked at
    // all.
    EXPECT_EQ(tester.connections(), 0);
}

TEST_F(HostTasksTest, UnreachableWithBlockingDetectionAsksTheTestServer) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the connection-test server listens on port 443 (root)";
    }
    // 47984 stays closed: the test finds it blocked.
    PortTestServer tester("127.0.0.65", {47989}, {}, 443);
    QSettings().setValue(QStringLiteral("connectiontestserver"), QStringLiteral("127.0.0.65"));
    // Overrides SetUp's value, and has to come before the add that reads it.
    StreamingPreferences::instance()->detectNetworkBlocking = true;
    start().addNewHostManually(QStringLiteral("127.0.0.66:%1").arg(twtesthost::closedTcpPort("127.0.0.66")));
    // The same failed add as without detection, but the second flag is now true, because 47984
    // could not be reached on the test server.
    EXPECT_EQ(finish(), QStringList{QStringLiteral("added false true")});
    EXPECT_GE(tester.connections(), 2); // the lookup and 47989
}

TEST_F(HostTasksTest, UnreachableWithBlockingDetectionButNoTestServer) {
    StreamingPreferences::instance()->detectNetworkBlocking = true;
    start().addNewHostManually(QStringLiteral("127.0.0.67:%1").arg(twtesthost::closedTcpPort("127.0.0.67")));
    // Detection is on, but the connection test cannot be carried out; that is not reported as
    // blocking, so the second flag stays false.
    EXPECT_EQ(finish(), QStringList{QStringLiteral("added false false")});
}

TEST_F(HostTasksTest, SecondAnswerWithAnotherUuidIsRefused) {
    auto host = startHostApi(hostConfig("127.0.0.68", "Den"));
    // Only the HTTPS answer differs. The HTTP one still names the saved host, so the add goes on
    // to the pinned second query and fails there.
    host->setUniqueId("99999999-0000-0000-0000-000000000000", ApiScheme::Https);
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Old"), true)});
    ComputerManager& registry = start();
    registry.addNewHostManually(typedAddress(*host));
    EXPECT_EQ(finish(), QStringList{QStringLiteral("added false false")});

    // An empty expected uuid means that any host would do, so the failure here is about reaching
    // it.
    registry.addInvitedHost(QStringLiteral("127.0.0.68"), QString());
    // The invited add uses port 47989, where nothing listens here.
    EXPECT_EQ(finish().value(1), QStringLiteral("invited 127.0.0.68  false ") + text(UNREACHABLE_INVITED));
    NvComputer* old = knownHost(registry, TEST_HOST_UUID);
    QReadLocker locker(&old->lock);
    // The refused answer changed nothing: the record still has its saved name, not "Den".
    EXPECT_EQ(old->name, QStringLiteral("Old"));
}

// ---- The application's quit ----------------------------------------------------------------------------

namespace {

// What the application emits as its event loop ends.
void announceQuit() {
    QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit)
        .invoke(QCoreApplication::instance(), Qt::DirectConnection);
}

} // namespace

// The pool is held so that the add is certainly still queued when the quit is announced. Released
// afterwards, it must neither send a request nor emit a signal, not even a failure.
TEST_F(HostTasksTest, AnAddWaitingWhenTheQuitIsAnnouncedAsksNothingAndAnswersNothing) {
    auto host = startHostApi(hostConfig("127.0.0.69", "Den"));
    ComputerManager& registry = start();
    BlockedGlobalPool hold;
    registry.addNewHostManually(typedAddress(*host));
    announceQuit();
    hold.release();
    EXPECT_EQ(finish(), QStringList());
    EXPECT_TRUE(host->requests().empty());
    EXPECT_TRUE(registry.getComputers().isEmpty());
}

TEST_F(HostTasksTest, TasksEndingWhileTheQuitIsAnnouncedAgainAndAgain) {
    // The pool deletes each task as it ends, on its own thread, while the GUI thread announces the quit.
    ComputerManager& registry = start();
    // A closed port makes each task fail quickly, so many of them end while the quit is being
    // announced.
    const QString closed = QStringLiteral("127.0.0.70:%1").arg(twtesthost::closedTcpPort("127.0.0.70"));
    constexpr int TASKS = 300;
    for (int i = 0; i < TASKS; i++) {
        registry.addNewHostManually(closed);
        // Announces at i = 0, 3, 6 up to 297, which is 100 times, mixed in with tasks being queued
        // and ending.
        if (i % 3 == 0) {
            announceQuit();
        }
    }
    // Goes on announcing until the pool has no active thread, so that the last tasks to end meet
    // it as well.
    while (QThreadPool::globalInstance()->activeThreadCount() > 0) {
        announceQuit();
    }
    const QStringList lines = finish();
    // An upper bound only: a task that the quit overtakes gives no answer, and how many do depends
    // on timing. Those that answer must report the plain failure.
    EXPECT_LE(lines.size(), TASKS);
    for (const QString& line : lines) {
        EXPECT_EQ(line, QStringLiteral("added false false"));
    }
}

// ---- Adding from an invitation -------------------------------------------------------------------------

struct InvitedCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* hostUuid;     // what the host answers
    const char* httpsUuid;    // what it answers over HTTPS (null: the same)
    const char* expectedId;   // what the invitation names
    bool known;               // the uuid is already saved with the host's certificate
    const char* expectedLine; // %1: the host's uuid
};

class InvitedAddTest : public HostTasksTest, public ::testing::WithParamInterface<InvitedCase> {};

// Starts a host as the row describes, invites it by address and looks for the one expected answer.
// The steps depend on each other: the saved record is made from the running host, and it has to be
// written before the registry starts.
TEST_P(InvitedAddTest, AnswersWithInvitedHostReady) {
    const InvitedCase& row = GetParam();
    HostApiConfig config = hostConfig("127.0.0.70", "Den");
    // addInvitedHost() is given no port and uses 47989, so the host cannot take a free one.
    config.httpPort = 47989;
    config.uniqueId = row.hostUuid;
    auto host = startHostApi(config);
    // Changes the HTTPS answer alone; with null both schemes give `hostUuid`.
    if (row.httpsUuid != nullptr) {
        host->setUniqueId(row.httpsUuid, ApiScheme::Https);
    }
    if (row.known) {
        writeSavedHosts(QStringLiteral("hosts"),
                        {savedHostFor(*host, QString::fromUtf8(row.hostUuid), QStringLiteral("Den"), true)});
    }
    ComputerManager& registry = start();
    registry.addInvitedHost(QStringLiteral("127.0.0.70"), QString::fromUtf8(row.expectedId));
    const QStringList lines = finish();
    // Looks for the line among the others, since an accepted host may bring further signals. In
    // the refusal rows the text has no %1, so arg() leaves it unchanged.
    EXPECT_TRUE(lines.contains(QString::fromUtf8(row.expectedLine).arg(QString::fromUtf8(row.hostUuid))))
        << lines.join('\n').toStdString();
    // An invited add answers through its own signal only, not through that of the manual add.
    EXPECT_TRUE(lines.filter(QStringLiteral("added")).isEmpty());
}

// An accepted line carries the host's uuid and then whether it is already paired, true only for
// the saved host. A refused line has an empty uuid, hence its two spaces, and ends with the
// reason. SecondAnswerDiffers needs a saved host, because the saved certificate is what takes the
// second query to HTTPS.
INSTANTIATE_TEST_SUITE_P(
    Rows, InvitedAddTest,
    ::testing::Values(
        InvitedCase{"NewHost", "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5", nullptr,
                    "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5", false, "invited 127.0.0.70 %1 false "},
        InvitedCase{"AnyUuidWithoutExpectation", "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5", nullptr, "", false,
                    "invited 127.0.0.70 %1 false "},
        InvitedCase{"KnownAndPaired", "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5", nullptr, "", true,
                    "invited 127.0.0.70 %1 true "},
        InvitedCase{"EmptyUuid", "", nullptr, "", false,
                    "invited 127.0.0.70  false 此地址返回了另一台设备，请为新设备重新生成邀请。"},
        InvitedCase{"AnotherUuid", "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5", nullptr,
                    "AAAAAAAA-4A5B-6C7D-8E9F-A0B1C2D3E4F5", false,
                    "invited 127.0.0.70  false 此地址返回了另一台设备，请为新设备重新生成邀请。"},
        InvitedCase{"SecondAnswerDiffers", "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5",
                    "99999999-0000-0000-0000-000000000000", "", true,
                    "invited 127.0.0.70  false 设备标识不一致。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTasksTest, InvitedHostThatIsUnreachable) {
    // No host is started on this address, so the first query already fails.
    start().addInvitedHost(QStringLiteral("127.0.0.71"), QString());
    EXPECT_EQ(finish(),
              QStringList{QStringLiteral("invited 127.0.0.71  false ") + text(UNREACHABLE_INVITED)});
}

// ---- Quitting ------------------------------------------------------------------------------------------

class QuitTest : public HostTasksTest {
  protected:
    // A paired test host running game 1, polled until the registry sees the game.
    NvComputer* pollRunningHost(const char* address) {
        host = startHostApi(hostConfig(address, "Den"));
        // Set before polling starts, so that the first answer already shows the game.
        host->setRunningApp(1);
        writeSavedHosts(QStringLiteral("hosts"),
                        {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), true)});
        ComputerManager& registry = start();
        registry.startPolling();
        NvComputer* den = registry.getComputers().value(0);
        // The record is filled by polling, so its lock is taken for each look and released between
        // them.
        const bool running = waitUntil([&] {
            QReadLocker locker(&den->lock);
            return den->currentGameId == 1;
        });
        EXPECT_TRUE(running);
        // Drops what the start and the polling emitted, which leaves the tests only what comes
        // after.
        recorder->clear();
        return den;
    }

    // Counts the quit requests that reached the host, whatever became of them.
    int cancels() const {
        int count = 0;
        for (const auto& request : host->requests()) {
            count += request.command == "cancel" ? 1 : 0;
        }
        return count;
    }

    // Outlives the registry, because TearDown resets the manager before the fixture's members are
    // destroyed.
    std::unique_ptr<HostApiServer> host;
};

TEST_F(QuitTest, QuitCompletesWhenPollingSeesNoGame) {
    NvComputer* den = pollRunningHost("127.0.0.80");
    manager->quitRunningApp(den);
    // The cancel request alone does not complete the quit; the signal comes once a poll reports no
    // game, so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return recorder->count(QStringLiteral("quit null")) == 1; }));
    EXPECT_EQ(cancels(), 1);
    EXPECT_EQ(host->runningApp(), 0);
    QReadLocker locker(&den->lock);
    // Cleared on completion, so that a later notification does not announce the same quit again.
    EXPECT_FALSE(den->pendingQuit);
}

TEST_F(QuitTest, AGameThatKeepsRunningGivesThe599Text) {
    NvComputer* den = pollRunningHost("127.0.0.81");
    // The host takes the cancel but its game goes on, so the quit must end with an error and not
    // wait for a poll without a game.
    host->setKeepAppOnCancel(true);
    manager->quitRunningApp(den);
    ASSERT_TRUE(waitUntil([&] { return recorder->lines().filter(QStringLiteral("quit ")).size() == 1; }));
    EXPECT_EQ(recorder->lines().filter(QStringLiteral("quit ")),
              QStringList{QStringLiteral("quit ") + text(NOT_STARTED_HERE)});
    QReadLocker locker(&den->lock);
    // A failed quit must clear the mark too; otherwise the game's later end would be announced as
    // this quit's success.
    EXPECT_FALSE(den->pendingQuit);
}

TEST_F(QuitTest, AFailedRequestGivesTheExceptionText) {
    NvComputer* den = pollRunningHost("127.0.0.82");
    // Set only after polling has seen the game, and for "cancel" alone, so polling goes on
    // undisturbed.
    host->setFault("cancel", ApiFault::Status500);
    manager->quitRunningApp(den);
    ASSERT_TRUE(waitUntil([&] { return recorder->lines().filter(QStringLiteral("quit ")).size() == 1; }));
    EXPECT_EQ(recorder->lines().filter(QStringLiteral("quit ")),
              QStringList{QStringLiteral("quit Internal failure (Error 500)")});
}

TEST_F(HostTasksTest, QuitWithNoGameRunningDoesNothingUntilTheNextNotification) {
    auto host = startHostApi(hostConfig("127.0.0.83", "Den"));
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), true)});
    ComputerManager& registry = start();
    NvComputer* den = registry.getComputers().value(0);
    registry.quitRunningApp(den);
    // Polling is not running and no game is known, so there is neither a request to the host nor
    // an answer yet.
    EXPECT_EQ(finish(), QStringList());
    EXPECT_TRUE(host->requests().empty());

    // A rename is such a notification.
    registry.renameHost(den, QStringLiteral("Den 2"));
    // The rename's own notification comes first and then completes the waiting quit. Both lines
    // are there as soon as renameHost() returns, so nothing is waited for.
    EXPECT_EQ(recorder->lines(), (QStringList{QStringLiteral("state Den 2"), QStringLiteral("quit null")}));
}

// ---- PIN pairing ---------------------------------------------------------------------------------------

class PinPairingTest : public HostTasksTest {
  protected:
    // A host added by address (so its record knows the host's version), not yet paired.
    NvComputer* addHost(const char* address) {
        host = startHostApi(hostConfig(address, "Den"));
        ComputerManager& registry = start();
        registry.addNewHostManually(typedAddress(*host));
        // Not fatal, so the function may go on to return null; the tests check for that before
        // they use the record.
        EXPECT_EQ(finish().value(0), QStringLiteral("added true false"));
        recorder->clear();
        return knownHost(registry, TEST_HOST_UUID);
    }

    // Kept in the fixture because the tests steer its pairing side after addHost() has returned.
    std::unique_ptr<HostApiServer> host;
};

TEST_F(PinPairingTest, SuccessPinsTheCertificateAndSavesIt) {
    NvComputer* den = addHost("127.0.0.90");
    ASSERT_NE(den, nullptr);
    // Atomic, so that the hook can count from a thread other than the test's.
    std::atomic<int> writes{0};
    manager->setFlushHook([&] { ++writes; });
    // The PIN is given at the host before the pairing starts, so the host has it when the request
    // arrives and the test need not wait in between.
    host->pairing().enterPin("4821");
    manager->pairHost(den, QStringLiteral("4821"));
    // Nothing after "pairing " means success; on failure the reason follows.
    EXPECT_EQ(finish(), (QStringList{QStringLiteral("state Den"), QStringLiteral("pairing ")}));
    {
        // The inner block releases the record's lock before the wait for the saved hosts below.
        QReadLocker locker(&den->lock);
        EXPECT_EQ(den->pairState, NvComputer::PS_PAIRED);
        EXPECT_EQ(den->serverCert, qtCertificate(hostApiCertificates().host));
    }
    ASSERT_FALSE(host->pairing().stages().empty());
    EXPECT_EQ(host->pairing().stages().front().deviceName, "roth");
    // Saving happens apart from the pairing's answer, so the settings are read only after a write
    // has been counted.
    ASSERT_TRUE(waitUntil([&] { return writes.load() >= 1; }));
    QSettings settings;
    // Fatal unless exactly one host was saved, as index 0 is read next.
    ASSERT_EQ(settings.beginReadArray(QStringLiteral("hosts")), 1);
    settings.setArrayIndex(0);
    EXPECT_EQ(QSslCertificate(settings.value(QStringLiteral("srvcert")).toByteArray()),
              qtCertificate(hostApiCertificates().host));
    settings.endArray();
}

TEST_F(PinPairingTest, AWrongPinIsReported) {
    NvComputer* den = addHost("127.0.0.91");
    ASSERT_NE(den, nullptr);
    // The host gets 1111 while the client pairs with 4821, so their exchange cannot match.
    host->pairing().enterPin("1111");
    manager->pairHost(den, QStringLiteral("4821"));
    EXPECT_EQ(finish(),
              QStringList{QStringLiteral("pairing ") + text("配对未完成。请确认被控端空闲，然后重试。")});
    QReadLocker locker(&den->lock);
    EXPECT_NE(den->pairState, NvComputer::PS_PAIRED);
    // A failed pairing must not pin the host's certificate, or later HTTPS queries would rely on
    // it.
    EXPECT_TRUE(den->serverCert.isNull());
}

TEST_F(PinPairingTest, AHostStatusErrorGivesTheExceptionText) {
    NvComputer* den = addHost("127.0.0.92");
    ASSERT_NE(den, nullptr);
    twtesthost::PairingFaults faults;
    // Fails the second stage, so the pairing is already under way and the PIN, which is right,
    // cannot be the cause.
    faults.status500AtStage = 2;
    host->pairing().setFaults(faults);
    host->pairing().enterPin("4821");
    manager->pairHost(den, QStringLiteral("4821"));
    const QStringList lines = finish();
    // Exactly one line: the failure is answered once and brings no "state" line with it.
    ASSERT_EQ(lines.size(), 1);
    // Only the two ends are compared, which leaves the wording between them open.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("pairing ")) &&
                lines[0].endsWith(QStringLiteral("(Error 500)")))
        << lines[0].toStdString();
}

// The host goes while the pairing waits for the PIN at the host: the pairing still answers, and no
// freed record is touched.
TEST_F(PinPairingTest, DeletingTheHostWhileStageOneWaits) {
    NvComputer* den = addHost("127.0.0.93");
    ASSERT_NE(den, nullptr);
    manager->pairHost(den, QStringLiteral("4821"));
    // Makes sure that the pairing has reached the host and is waiting there before the record is
    // deleted.
    ASSERT_TRUE(host->pairing().waitForPinRequest(std::chrono::seconds(60)));
    manager->deleteHost(den);
    // Deletion finishes later than the call. Once the list is empty `den` must not be used, and
    // the test does not touch it again.
    ASSERT_TRUE(waitUntil([&] { return manager->getComputers().isEmpty(); }));
    // Lets the waiting pairing go on after its record has gone. The PIN is right, yet the answer
    // has to be the failure text, as there is no host left to mark as paired.
    host->pairing().enterPin("4821");
    EXPECT_EQ(finish(),
              QStringList{QStringLiteral("pairing ") + text("配对未完成。请确认被控端空闲，然后重试。")});
}
