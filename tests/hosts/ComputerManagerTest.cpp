// The host registry: the saved host list, polling against test hosts, the polling count, typed
// addresses, PIN strings and the lifetime of records under deletion and shutdown.
#include "ComputerManager.h"
#include "HostApiTestSupport.h"
#include "ManualHostAddress.h"
#include "QtLogCapture.h"
#include "RegistryTestSupport.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QReadLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QWriteLocker>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace twtest;
using twtesthost::HostApiConfig;
using twtesthost::HostApiServer;

namespace {

// Shared fixture for the registry tests. A test writes its saved hosts first and then calls
// start(), because the tests expect getComputers() to hold the saved records as soon as the
// manager exists. Results are then read from the manager's records, the signals kept by the
// recorder, the requests a test host received, the log and the settings.
class ComputerManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { prepareRegistryTest(); }
    void TearDown() override {
        // The wait comes before the reset, so background work that a test has set off can end
        // while the manager still exists. A test that destroyed the manager itself leaves a null
        // pointer here, and resetting that does nothing.
        waitForTasks();
        manager.reset();
    }

    ComputerManager& start() {
        manager = std::make_unique<ComputerManager>(StreamingPreferences::instance());
        // Attached right after construction, before the test goes on, so the signals of each later
        // step are recorded. Tests that compare the whole list of lines depend on this.
        recorder = std::make_unique<RegistrySignals>(*manager);
        return *manager;
    }

    // Requests of one command and scheme the host received.
    static int requestCount(const HostApiServer& host, const std::string& command,
                            const std::string& scheme) {
        int count = 0;
        for (const auto& request : host.requests()) {
            // The && binds tighter than the conditional, so a request adds 1 when both command and
            // scheme match, and 0 otherwise.
            count += request.command == command && request.scheme == scheme ? 1 : 0;
        }
        return count;
    }

    // Counts plain HTTP polls. The app list test polls over HTTPS and has to count its passes
    // through requestCount() instead.
    static int serverInfoCount(const HostApiServer& host) { return requestCount(host, "serverinfo", "http"); }

    std::unique_ptr<ComputerManager> manager;
    std::unique_ptr<RegistrySignals> recorder;
};

NvApp app(int id, const char* name) {
    NvApp made;
    made.id = id;
    made.name = QString::fromLatin1(name);
    return made;
}

// A gate that the flush hook waits at on its first write, counting every write.
struct FlushGate {
    // Guards both open and writes, which the flush thread and the test thread share.
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once release() has set it: writes before that are held, later ones are counted
    // and pass straight through.
    bool open = false;
    int writes = 0;

    // The returned function keeps a bare pointer to the gate, so the gate has to outlive every
    // write that can call it.
    std::function<void()> hook() {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex);
            // Counted before the wait, so a count of 1 tells the test that the flush thread is now
            // held inside the hook, not that it has moved on.
            ++writes;
            changed.notify_all();
            // Waiting gives up the mutex, which lets count() and release() run while the thread is
            // held. The predicate handles a gate that is already open and wake-ups that come
            // without a release.
            changed.wait(lock, [this] { return open; });
        };
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return writes;
    }
};

} // namespace

// ---- Meta-object interface ------------------------------------------------------------------------------

TEST_F(ComputerManagerTest, MetaMethodsInTheirOrder) {
    // Qt numbers a class's own methods from methodOffset() with the signals first, so this list
    // fixes both the names and their indexes. Inserting a method, or reordering two, shifts the
    // later entries and fails the test.
    const char* expected[] = {"computerStateChanged", "pairingCompleted",           "computerAddCompleted",
                              "invitedHostReady",     "invitationPairingFinished",  "quitAppCompleted",
                              "handleAboutToQuit",    "handleComputerStateChanged", "startPolling",
                              "stopPollingAsync",     "addNewHostManually",         "addInvitedHost",
                              "pairInvitedHost"};
    const QMetaObject& meta = ComputerManager::staticMetaObject;
    // An assertion, so the loop reads existing indexes only. A larger count is accepted: further
    // methods may follow the expected ones.
    ASSERT_GE(meta.methodCount() - meta.methodOffset(), int(std::size(expected)));
    for (int i = 0; i < int(std::size(expected)); i++) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        EXPECT_EQ(method.name().toStdString(), expected[i]) << i;
    }
    // Index 7 is handleComputerStateChanged and index 6 is handleAboutToQuit in the list above.
    // The first has to stay public because a test below calls it directly on the registry.
    EXPECT_EQ(meta.method(meta.methodOffset() + 7).access(), QMetaMethod::Public);
    EXPECT_EQ(meta.method(meta.methodOffset() + 6).access(), QMetaMethod::Private);
}

// ---- Persistence ---------------------------------------------------------------------------------------

TEST_F(ComputerManagerTest, StartUpPrefersANonEmptyBackup) {
    NvComputer den;
    den.uuid = QStringLiteral("A");
    den.name = QStringLiteral("Den");
    den.manualAddress = NvHostAddress(QStringLiteral("127.0.0.20"), 47989);
    den.appList = {app(1, "Desktop")};
    NvComputer attic = den;
    attic.uuid = QStringLiteral("B");
    attic.name = QStringLiteral("Attic");
    writeSavedHosts(QStringLiteral("hosts"), {den, attic});
    {
        // The extra scope destroys the QSettings object, which writes its changes out, before the
        // manager starts and reads them.
        QSettings settings;
        settings.beginWriteArray(QStringLiteral("hostsbackup"));
        settings.setArrayIndex(0);
        // Passing false leaves the app list out, although den still holds one app. The backup
        // therefore differs from the main array in two ways: one host instead of two, and no apps.
        den.serialize(settings, false);
        settings.endArray();
    }

    ComputerManager& registry = start();
    const QList<NvComputer*> computers = registry.getComputers();
    ASSERT_EQ(computers.size(), 1);
    EXPECT_EQ(computers[0]->uuid, QStringLiteral("A"));
    // The copy of A in the main array has the app Desktop, so an empty list shows that the record
    // was built from the backup and not merged with the main array.
    EXPECT_TRUE(computers[0]->appList.isEmpty());
}

TEST_F(ComputerManagerTest, StartUpReadsHostsWithoutABackup) {
    NvComputer den;
    den.uuid = QStringLiteral("A");
    den.name = QStringLiteral("den");
    den.appList = {app(1, "Desktop"), app(2, "Steam")};
    NvComputer attic = den;
    attic.uuid = QStringLiteral("B");
    attic.name = QStringLiteral("Attic");
    writeSavedHosts(QStringLiteral("hosts"), {den, attic});

    const QList<NvComputer*> computers = start().getComputers();
    ASSERT_EQ(computers.size(), 2);
    // Den was saved first, so finding Attic at index 0 shows that the list is sorted and does not
    // keep the saved order.
    EXPECT_EQ(computers[0]->name, QStringLiteral("Attic")); // sorted by lower-case name
    EXPECT_EQ(computers[1]->appList.size(), 2);
}

TEST_F(ComputerManagerTest, FlushWritesHostsWithAppsAndRemovesTheBackup) {
    NvComputer den;
    den.uuid = QStringLiteral("A");
    den.name = QStringLiteral("Den");
    den.manualAddress = NvHostAddress(QStringLiteral("127.0.0.21"), 47989);
    den.appList = {app(7, "Desktop")};
    writeSavedHosts(QStringLiteral("hosts"), {den});

    ComputerManager& registry = start();
    // Atomic because the hook counts on the flush thread while the test thread polls the value.
    std::atomic<int> writes{0};
    registry.setFlushHook([&] { ++writes; });
    NvComputer* host = registry.getComputers().value(0);
    ASSERT_NE(host, nullptr);
    registry.renameHost(host, QStringLiteral("Den 2"));
    // The settings are read as soon as the count reaches 1, so these checks rely on the hook being
    // called after the hosts are written and the backup is gone.
    ASSERT_TRUE(waitUntil([&] { return writes.load() == 1; }));

    QSettings settings;
    // beginReadArray() returns the stored size, which is 0 for an array that is absent as well as
    // for an empty one.
    EXPECT_EQ(settings.beginReadArray(QStringLiteral("hostsbackup")), 0);
    settings.endArray();
    ASSERT_EQ(settings.beginReadArray(QStringLiteral("hosts")), 1);
    settings.setArrayIndex(0);
    const NvComputer readBack(settings);
    settings.endArray();
    // The manager's own threads may touch the record, so its fields are compared under the read
    // lock. The copy read back from the settings is local and needs none.
    QReadLocker locker(&host->lock);
    EXPECT_TRUE(readBack.isEqualSerialized(*host));
    EXPECT_EQ(readBack.appList.size(), 1);
    EXPECT_EQ(readBack.name, QStringLiteral("Den 2"));
    // The flag was not set on the saved host, so it comes from renameHost() and has survived the
    // round trip through the settings.
    EXPECT_TRUE(readBack.hasCustomName);
}

TEST_F(ComputerManagerTest, SavesBetweenTwoFlushesWriteOnceAndUnchangedHostsNever) {
    NvComputer den;
    den.uuid = QStringLiteral("A");
    den.name = QStringLiteral("Den");
    writeSavedHosts(QStringLiteral("hosts"), {den});
    ComputerManager& registry = start();
    FlushGate gate;
    registry.setFlushHook(gate.hook());
    NvComputer* host = registry.getComputers().value(0);

    // Unchanged: nothing to write.
    for (int i = 0; i < 100; i++) {
        // The gate is still closed here. A write for an unchanged host would be held in the hook
        // and show up as a count of 1.
        registry.saveHost(host);
    }
    settleEvents(100);
    EXPECT_EQ(gate.count(), 0);

    // The first write holds the flush thread while a thousand saves come in.
    {
        // The inner scope ends the write lock before saveHost() is called, so this thread does not
        // hold the record's lock during the save. The loop below does the same.
        QWriteLocker locker(&host->lock);
        host->name = QStringLiteral("first");
    }
    registry.saveHost(host);
    // The thousand saves must not begin before the flush thread is held. Otherwise the first
    // change could be merged with them, and the total would be 1 instead of 2.
    ASSERT_TRUE(waitUntil([&] { return gate.count() == 1; }));
    for (int i = 0; i < 1000; i++) {
        {
            QWriteLocker locker(&host->lock);
            host->name = QStringLiteral("name %1").arg(i);
        }
        registry.saveHost(host);
    }
    gate.release();
    // Write 1 carried the name "first". The thousand renames that came in while it was held are
    // merged into write 2.
    ASSERT_TRUE(waitUntil([&] { return gate.count() == 2; }));
    for (int i = 0; i < 100; i++) {
        registry.saveHost(host);
    }
    // Gives a wrong third write time to happen. The hundred saves just made follow no change, so
    // the count has to stay at 2.
    settleEvents(200);
    EXPECT_EQ(gate.count(), 2);
}

TEST_F(ComputerManagerTest, DestructionWritesAPendingSave) {
    NvComputer den;
    den.uuid = QStringLiteral("A");
    den.name = QStringLiteral("Den");
    writeSavedHosts(QStringLiteral("hosts"), {den});
    ComputerManager& registry = start();
    FlushGate gate;
    registry.setFlushHook(gate.hook());
    NvComputer* host = registry.getComputers().value(0);
    {
        QWriteLocker locker(&host->lock);
        host->name = QStringLiteral("first");
    }
    registry.saveHost(host);
    // With the flush thread held in its first write, the next save is certain to be still pending
    // when destruction starts.
    ASSERT_TRUE(waitUntil([&] { return gate.count() == 1; }));
    {
        QWriteLocker locker(&host->lock);
        host->name = QStringLiteral("pending");
    }
    registry.saveHost(host);
    // The gate is opened from another thread because this one is about to be busy in the
    // destructor. The delay lets destruction begin while the flush is still held, which is the
    // situation under test.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.release();
    });
    recorder.reset();
    manager.reset();
    // Joined before the count is checked and before the gate goes out of scope, since the thread
    // uses the gate by reference.
    releaser.join();
    // One write for "first" and one for "pending". As the manager is already gone, the second was
    // made before its destructor returned.
    EXPECT_EQ(gate.count(), 2);

    QSettings settings;
    ASSERT_EQ(settings.beginReadArray(QStringLiteral("hosts")), 1);
    settings.setArrayIndex(0);
    EXPECT_EQ(settings.value(QStringLiteral("hostname")).toString(), QStringLiteral("pending"));
    settings.endArray();
}

// ---- Polling --------------------------------------------------------------------------------------------

TEST_F(ComputerManagerTest, HostComingUpIsLoggedAndAnnouncedOnce) {
    auto host = startHostApi(hostConfig("127.0.0.30", "Den"));
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), false)});
    ComputerManager& registry = start();
    registry.startPolling();
    // One poll would be enough to bring the host online. Waiting for five gives later passes the
    // chance to repeat the log line or the signal, which would raise the counts below.
    ASSERT_TRUE(waitUntil([&] { return serverInfoCount(*host) >= 5; }));
    settleEvents(50);

    EXPECT_EQ(QtLogCapture::count(QStringLiteral("is now online at")), 1)
        << QtLogCapture::text().toStdString();
    EXPECT_TRUE(
        QtLogCapture::contains(QStringLiteral("Den is now online at 127.0.0.30:%1").arg(host->httpPort())))
        << QtLogCapture::text().toStdString();
    EXPECT_EQ(recorder->count(QStringLiteral("state Den")), 1) << recorder->lines().join('\n').toStdString();
    NvComputer* den = knownHost(registry, TEST_HOST_UUID);
    ASSERT_NE(den, nullptr);
    QReadLocker locker(&den->lock);
    EXPECT_EQ(den->state, NvComputer::HS_ONLINE);
}

TEST_F(ComputerManagerTest, HostGoingDownIsLoggedAndAnnouncedOnce) {
    auto host = startHostApi(hostConfig("127.0.0.31", "Den"));
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), false)});
    ComputerManager& registry = start();
    registry.startPolling();
    // The host has to be seen online first; stopping it earlier would leave no change from online
    // to offline to announce.
    ASSERT_TRUE(waitUntil([&] { return recorder->count(QStringLiteral("state Den")) == 1; }));

    host->stopListening();
    ASSERT_TRUE(waitUntil([&] { return QtLogCapture::contains(QStringLiteral("Den is now offline")); }));
    // Lets further polls fail after the first failure, so that a repeated offline message would be
    // counted.
    settleEvents(800);
    EXPECT_EQ(QtLogCapture::count(QStringLiteral("is now offline")), 1);
    // One announcement for coming online and one for going offline. The restart below makes it
    // three.
    EXPECT_EQ(recorder->count(QStringLiteral("state Den")), 2) << recorder->lines().join('\n').toStdString();

    // Back up again: announced once more.
    host->startListening();
    ASSERT_TRUE(waitUntil([&] { return recorder->count(QStringLiteral("state Den")) == 3; }));
    EXPECT_EQ(QtLogCapture::count(QStringLiteral("is now online at")), 2);
}

TEST_F(ComputerManagerTest, AppListOnTheFirstPassAndEveryTenth) {
    auto host = startHostApi(hostConfig("127.0.0.32"));
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), true)});
    ComputerManager& registry = start();
    registry.startPolling();
    // The third list is due after pass 21. Passes follow one another, so once request 23 has
    // arrived, the list fetched in pass 21 is already in the host's log.
    ASSERT_TRUE(waitUntil([&] { return requestCount(*host, "serverinfo", "https") >= 23; }));
    registry.stopPollingAsync();

    // The pass (counted by its HTTPS serverinfo) after which each app list came.
    std::vector<int> fetchedAfterPass;
    int passes = 0;
    for (const auto& request : host->requests()) {
        if (request.command == "serverinfo" && request.scheme == "https") {
            // Walks the requests in order of arrival. One serverinfo, an applist, ten more
            // serverinfos and another applist record the values 1 and 11.
            ++passes;
        } else if (request.command == "applist") {
            fetchedAfterPass.push_back(passes);
        }
    }
    ASSERT_GE(fetchedAfterPass.size(), 3u);
    EXPECT_EQ(fetchedAfterPass[0], 1);
    EXPECT_EQ(fetchedAfterPass[1], 11);
    EXPECT_EQ(fetchedAfterPass[2], 21);

    NvComputer* den = knownHost(registry, TEST_HOST_UUID);
    ASSERT_NE(den, nullptr);
    QReadLocker locker(&den->lock);
    EXPECT_EQ(den->pairState, NvComputer::PS_PAIRED);
    EXPECT_EQ(den->appList.size(), 2);
}

TEST_F(ComputerManagerTest, AChangedAppListIsAnnounced) {
    auto host = startHostApi(hostConfig("127.0.0.33", "Den"));
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), true)});
    ComputerManager& registry = start();
    registry.startPolling();
    NvComputer* den = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up inside the wait and kept in the outer variable, because the later waits use
        // the same record.
        den = knownHost(registry, TEST_HOST_UUID);
        QReadLocker locker(&den->lock);
        // The two apps the host starts with must have arrived before the list is replaced, so that
        // the three below are a change to a filled list.
        return den->appList.size() == 2;
    }));
    // The list is not fetched on each pass, so the following wait may have to span several polls.
    host->setApps({{1, "Desktop"}, {2, "Steam Big Picture"}, {3, "Emulator"}});
    ASSERT_TRUE(waitUntil([&] {
        QReadLocker locker(&den->lock);
        return den->appList.size() == 3;
    }));
    // App 3 exists only in the new list, so the running game is checked against an app that the
    // record has just learned about.
    host->setRunningApp(3);
    ASSERT_TRUE(waitUntil([&] {
        QReadLocker locker(&den->lock);
        return den->currentGameId == 3;
    }));
}

TEST_F(ComputerManagerTest, AHostAnsweringAsAnotherUuidStaysOffline) {
    auto host = startHostApi(hostConfig("127.0.0.34", "Impostor"));
    // The record is saved with the test host's address but a different UUID, so requests reach a
    // machine that answers under another identity.
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, QStringLiteral("11111111-2222-3333-4444-555555555555"),
                                  QStringLiteral("Den"), false)});
    ComputerManager& registry = start();
    registry.startPolling();
    // After three requests the host has clearly been answering, so the offline state below comes
    // from the UUID mismatch and not from a missing reply.
    ASSERT_TRUE(waitUntil([&] { return serverInfoCount(*host) >= 3; }));
    settleEvents(50);
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Found unexpected PC Impostor looking for Den")))
        << QtLogCapture::text().toStdString();
    NvComputer* den = registry.getComputers().value(0);
    QReadLocker locker(&den->lock);
    EXPECT_EQ(den->state, NvComputer::HS_OFFLINE);
    // The answer carried the name Impostor. None of it may be copied into the record of Den.
    EXPECT_EQ(den->name, QStringLiteral("Den"));
}

TEST_F(ComputerManagerTest, ThreadNames) {
    auto host = startHostApi(hostConfig("127.0.0.35"));
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), false)});
    ComputerManager& registry = start();
    registry.startPolling();
    // A request shows that the polling thread is running, so its entry exists when the thread list
    // is read.
    ASSERT_TRUE(waitUntil([&] { return serverInfoCount(*host) >= 1; }));
    QStringList names;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // A thread can end between the listing and this open. Its entry is then skipped.
        if (comm.open(QIODevice::ReadOnly)) {
            // The kernel ends the name with a line feed, which chopped(1) removes.
            names << QString::fromUtf8(comm.readAll()).chopped(1);
        }
    }
    // The system keeps 15 characters of a thread's name.
    EXPECT_TRUE(names.contains(QStringLiteral("CM Delayed Flus"))) << names.join(',').toStdString();
    // The cut falls right after a space, so the trailing space belongs to the expected text.
    EXPECT_TRUE(names.contains(QStringLiteral("Polling thread "))) << names.join(',').toStdString();
}

// ---- The polling count ---------------------------------------------------------------------------------

struct PollingCase {
    const char* name;
    const char* steps; // 's' start, 'x' stop
    // Whether requests should still arrive once all steps have been carried out.
    bool polling;
};

class PollingCountTest : public ComputerManagerTest, public ::testing::WithParamInterface<PollingCase> {};

TEST_P(PollingCountTest, PollsOnlyWhileStartsOutnumberStops) {
    auto host = startHostApi(hostConfig("127.0.0.40"));
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), false)});
    ComputerManager& registry = start();
    // Let polling run first when the steps begin with a stop after a start.
    for (const char* step = GetParam().steps; *step != '\0'; ++step) {
        if (*step == 's') {
            registry.startPolling();
            // True for a start followed by one last stop, as in "sx", "ssx" and "xssx". In "sxs"
            // the stop is not the last step, so start, stop and start follow each other without a
            // pause. The test of step[1] comes first, so step[2] is not read past the terminator.
            if (step[1] == 'x' && step[2] == '\0') {
                ASSERT_TRUE(waitUntil([&] { return serverInfoCount(*host) >= 1; }));
            }
        } else {
            registry.stopPollingAsync();
        }
    }
    if (GetParam().polling) {
        // Requests made before the last step do not count: three new ones are needed on top of
        // this value.
        const int before = serverInfoCount(*host);
        EXPECT_TRUE(waitUntil([&] { return serverInfoCount(*host) >= before + 3; }));
    } else {
        // Interrupted threads end their pass; after that no request comes.
        settleEvents(300);
        const int settled = serverInfoCount(*host);
        settleEvents(500);
        EXPECT_EQ(serverInfoCount(*host), settled);
    }
}

// The count may go below zero, and early stops are not forgotten: "xxs" runs -1, -2, -1 and must
// not poll, while "xssx" runs -1, 0, 1, 0, polling after its second start and ending idle.
INSTANTIATE_TEST_SUITE_P(Steps, PollingCountTest,
                         ::testing::Values(PollingCase{"StartStartStop", "ssx", true},
                                           PollingCase{"StartStartStopStop", "ssxx", false},
                                           PollingCase{"StartStop", "sx", false},
                                           PollingCase{"StartStopStartAtOnce", "sxs", true},
                                           PollingCase{"StopStopStart", "xxs", false},
                                           PollingCase{"StopStartStartStop", "xssx", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Typed addresses -----------------------------------------------------------------------------------

struct TypedAddressCase {
    const char* name;
    const char* text;
    const char* address; // null: refused
    // A text without a port expects 47989. Refused rows hold 0, which is not compared.
    quint16 port;
};

class TypedAddressTest : public ComputerManagerTest,
                         public ::testing::WithParamInterface<TypedAddressCase> {};

TEST_P(TypedAddressTest, ParsesOrRefusesAtOnce) {
    const TypedAddressCase& row = GetParam();
    const std::optional<NvHostAddress> parsed = parseManualHostAddress(QString::fromUtf8(row.text));
    if (row.address == nullptr) {
        // The message is evaluated only if the expectation fails, which means parsed has a value,
        // so the dereference does not touch an empty optional.
        EXPECT_FALSE(parsed.has_value()) << parsed->toString().toStdString();
        ComputerManager& registry = start();
        registry.addNewHostManually(QString::fromUtf8(row.text));
        // Compared without any wait, so the refusal has to be signalled during the call itself,
        // and as the one signal recorded.
        EXPECT_EQ(recorder->lines(), QStringList{QStringLiteral("added false false")});
        return;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->address(), QString::fromUtf8(row.address));
    EXPECT_EQ(parsed->port(), row.port);
}

// Colons alone do not make a port: "::1" is a whole IPv6 address, and brackets are needed to add
// one, as in "[::1]:1234".
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedAddressTest,
    ::testing::Values(TypedAddressCase{"BareIpv6", "::1", "::1", 47989},
                      TypedAddressCase{"NameAndPort", "localhost:1234", "localhost", 1234},
                      TypedAddressCase{"Ipv4AndPort", "127.0.0.5:40123", "127.0.0.5", 40123},
                      TypedAddressCase{"Ipv4", "127.0.0.5", "127.0.0.5", 47989},
                      TypedAddressCase{"BracketedIpv6AndPort", "[::1]:1234", "::1", 1234},
                      TypedAddressCase{"Empty", "", nullptr, 0},
                      TypedAddressCase{"TwoWords", "two words", nullptr, 0},
                      TypedAddressCase{"OpenBracket", "[::1", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- PIN strings ---------------------------------------------------------------------------------------

TEST(PinStringTest, FourZeroPaddedDigits) {
    const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    for (int i = 0; i < 1000; i++) {
        const QString pin = ComputerManager::generatePinString();
        ASSERT_TRUE(fourDigits.match(pin).hasMatch()) << pin.toStdString();
    }
    // The three values fit scaling the 32-bit number by 10000 / 2³² and rounding down. 18038863
    // gives just over 42, and the largest input gives 9999 instead of spilling over to 10000. A
    // remainder by 10000 would give 8863 for the second value.
    EXPECT_EQ(ComputerManager::pinStringFromRandom(0), QStringLiteral("0000"));
    // ⌈42 × 2³² / 10000⌉
    EXPECT_EQ(ComputerManager::pinStringFromRandom(18038863), QStringLiteral("0042"));
    EXPECT_EQ(ComputerManager::pinStringFromRandom(0xFFFFFFFFu), QStringLiteral("9999"));
}

// ---- Lifetime -------------------------------------------------------------------------------------------

TEST_F(ComputerManagerTest, DeletingAPolledHost) {
    auto host = startHostApi(hostConfig("127.0.0.50"));
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), true)});
    ComputerManager& registry = start();
    std::atomic<int> writes{0};
    registry.setFlushHook([&] { ++writes; });
    registry.startPolling();
    // The host is deleted once its app list has been asked for, so polling is well under way at
    // that moment.
    ASSERT_TRUE(waitUntil([&] { return requestCount(*host, "applist", "https") >= 1; }));

    registry.deleteHost(registry.getComputers().value(0));
    // The deletion is waited for, not assumed to be complete on return: the record must leave the
    // list and the hosts must have been written again.
    ASSERT_TRUE(waitUntil([&] { return registry.getComputers().isEmpty() && writes.load() >= 1; }));
    waitForTasks();
    settleEvents(200);
    // Measured after the settle, so a request already on its way at deletion does not count. From
    // here on the number must not grow.
    const int settled = serverInfoCount(*host);
    settleEvents(300);
    EXPECT_EQ(serverInfoCount(*host), settled);
    QSettings settings;
    EXPECT_EQ(settings.beginReadArray(QStringLiteral("hosts")), 0);
    settings.endArray();
}

// Notifications still queued for a host when it is deleted are dropped.
TEST_F(ComputerManagerTest, DeletingAHostWithQueuedNotifications) {
    NvComputer den;
    den.uuid = QStringLiteral("A");
    den.name = QStringLiteral("Den");
    writeSavedHosts(QStringLiteral("hosts"), {den});
    ComputerManager& registry = start();
    NvComputer* host = registry.getComputers().value(0);
    for (int i = 0; i < 50; i++) {
        // Each queued call holds the bare host pointer and waits for the event loop, so the
        // deletion below is requested with all fifty still pending.
        QMetaObject::invokeMethod(
            &registry, [&registry, host] { registry.handleComputerStateChanged(host); },
            Qt::QueuedConnection);
    }
    registry.deleteHost(host);
    waitForTasks();
    ASSERT_TRUE(registry.getComputers().isEmpty());
    settleEvents(200);
    // handleComputerStateChanged() may be given the pointer of a record that is gone and has to
    // drop it without a signal. The deletion itself adds no line either.
    EXPECT_EQ(recorder->lines(), QStringList());
}

TEST_F(ComputerManagerTest, ShutdownWithPollingThreadsInRequests) {
    // Declared first, so the listener outlives the manager, which is destroyed before the test
    // body ends.
    twtesthost::SilentTcpListener silent("127.0.0.51");
    QList<NvComputer> saved;
    for (int i = 0; i < 3; i++) {
        NvComputer host;
        host.uuid = QStringLiteral("HOST-%1").arg(i);
        host.name = QStringLiteral("Silent %1").arg(i);
        host.manualAddress = NvHostAddress(QStringLiteral("127.0.0.51"), quint16(silent.port()));
        saved.append(host);
    }
    writeSavedHosts(QStringLiteral("hosts"), saved);
    ComputerManager& registry = start();
    registry.startPolling();
    // Gives the three polling threads time to open their requests. The test has no expectation: it
    // passes when destruction returns without a hang or a crash.
    settleEvents(300);
    recorder.reset();
    manager.reset();
}
