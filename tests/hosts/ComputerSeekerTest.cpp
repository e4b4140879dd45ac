// The host seeker against test hosts: which texts find a known host, the time-out, a host that comes
// online only after it, and a name that no host has yet.
#include "ComputerSeeker.h"
#include "HostApiTestSupport.h"
#include "RegistryTestSupport.h"
#include "SeekerTestSupport.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QReadLocker>

using namespace twtest;

namespace {

// Far longer than a match should take, so the tests that expect one can also demand that no
// time-out was signalled.
constexpr int kFoundTimeoutMs = 60000;

// Fixture for the seeker tests. startManager() has to come before seek(), which hands the raw
// manager pointer to the seeker.
class ComputerSeekerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareRegistryTest();
        StreamingPreferences::instance()->detectNetworkBlocking = false;
    }
    void TearDown() override {
        waitForTasks();
        // The seeker was built on the manager's raw pointer, so it is destroyed first.
        seeker.reset();
        manager.reset();
    }

    ComputerManager& startManager() {
        manager = std::make_unique<ComputerManager>(StreamingPreferences::instance());
        recorder = std::make_unique<RegistrySignals>(*manager);
        return *manager;
    }

    SeekerSignals& seek(const QString& name, int timeoutMs) {
        seeker = std::make_unique<ComputerSeeker>(manager.get(), name);
        // Attached between construction and start(), so no signal that the start leads to is
        // missed. The returned reference holds until the next seek().
        seekerSignals = std::make_unique<SeekerSignals>(*seeker);
        seeker->start(timeoutMs);
        return *seekerSignals;
    }

    std::unique_ptr<ComputerManager> manager;
    std::unique_ptr<RegistrySignals> recorder;
    std::unique_ptr<ComputerSeeker> seeker;
    std::unique_ptr<SeekerSignals> seekerSignals;
};

// Waits until the host has had no request for `quietMs`: polling has stopped.
bool waitUntilUnpolled(const twtesthost::HostApiServer& host, int quietMs = 1500) {
    size_t seen = host.requests().size();
    // Each new request starts the quiet period again: if the last one arrives 400 ms after the
    // call, the wait ends at about 1900 ms. A host that gets no request at all passes after 1500
    // ms.
    QDeadlineTimer quiet(quietMs);
    return waitUntil([&] {
        const size_t now = host.requests().size();
        if (now != seen) {
            seen = now;
            quiet.setRemainingTime(quietMs);
        }
        return quiet.hasExpired();
    });
}

bool isOnline(NvComputer* computer) {
    QReadLocker locker(&computer->lock);
    return computer->state == NvComputer::HS_ONLINE;
}

} // namespace

TEST_F(ComputerSeekerTest, KnownHostIsFoundByNameUuidAddressOrAddressWithPort) {
    twtesthost::HostApiConfig config = hostConfig("127.0.0.9", "Den");
    config.httpPort = 47989;
    auto host = startHostApi(config);
    const QString names[] = {QStringLiteral("dEN"), TEST_HOST_UUID.toLower(), QStringLiteral("127.0.0.9"),
                             QStringLiteral("127.0.0.9:47989")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // One test host serves all four rounds, but each begins with fresh settings and a new
        // manager, so a match cannot come from an earlier round.
        prepareRegistryTest();
        writeSavedHosts(QStringLiteral("hosts"),
                        {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), false)});
        startManager();
        SeekerSignals& seen = seek(name, kFoundTimeoutMs);
        ASSERT_TRUE(waitUntil([&] { return seen.found > 0; }));
        // No caller but the seeker started polling, so requests ending shows that it stopped
        // polling after the match.
        ASSERT_TRUE(waitUntilUnpolled(*host));
        settleEvents();
        EXPECT_EQ(seen.found, 1);
        EXPECT_EQ(seen.timeouts, 0);
        // Compares pointers: the seeker has to report the registry's own record, not a copy.
        EXPECT_EQ(seen.foundComputer, knownHost(*manager, TEST_HOST_UUID));
        // A known match is not added again.
        EXPECT_EQ(recorder->count(QStringLiteral("added true false")), 0);
        // Same order as in TearDown(), done here so that the next round resets the settings with
        // no manager alive.
        seeker.reset();
        manager.reset();
    }
}

TEST_F(ComputerSeekerTest, NoMatchWithinTheTimeOut) {
    startManager();
    const std::string address = testLoopbackAddress();
    // The port is closed, so the attempt to add this address as a new host fails, and no match can
    // turn up.
    SeekerSignals& seen = seek(
        QStringLiteral("%1:%2").arg(QString::fromStdString(address)).arg(twtesthost::closedTcpPort(address)),
        300);
    ASSERT_TRUE(waitUntil([&] { return seen.timeouts > 0; }));
    // The failed attempt may end later than the 300 ms time-out, so it is waited for before its
    // signal is counted.
    waitForTasks();
    settleEvents();
    EXPECT_EQ(seen.timeouts, 1);
    EXPECT_EQ(seen.found, 0);
    EXPECT_EQ(recorder->count(QStringLiteral("added false false")), 1);
}

TEST_F(ComputerSeekerTest, HostOnlineOnlyAfterTheTimeOutIsNotFound) {
    auto host = startHostApi(hostConfig(testLoopbackAddress(), "Den"));
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), false)});
    // Stopped before the manager exists, so the host is known but cannot come online before the
    // time-out.
    host->stopListening();
    ComputerManager& registry = startManager();
    // Polling outlives the seeker's own start and stop.
    registry.startPolling();
    SeekerSignals& seen = seek(QStringLiteral("Den"), 300);
    // Connected after the seeker, so this sees each announcement after the seeker has.
    int onlineAnnouncements = 0;
    QObject::connect(&registry, &ComputerManager::computerStateChanged,
                     [&](NvComputer* computer) { onlineAnnouncements += isOnline(computer) ? 1 : 0; });
    ASSERT_TRUE(waitUntil([&] { return seen.timeouts > 0; }));
    // The host comes up only after the time-out was signalled. The wait that follows proves that
    // the registry saw it, so a count of zero matches is the seeker's doing.
    host->startListening();
    ASSERT_TRUE(waitUntil([&] { return onlineAnnouncements > 0; }));
    settleEvents();
    EXPECT_EQ(seen.found, 0);
    EXPECT_EQ(seen.timeouts, 1);
    // Balances the test's own startPolling().
    registry.stopPollingAsync();
}

TEST_F(ComputerSeekerTest, NameThatNoHostHasIsAddedAndFound) {
    auto host = startHostApi(hostConfig("127.0.0.1", "Den"));
    startManager();
    const QString name = QStringLiteral("localhost:%1").arg(host->httpPort());
    SeekerSignals& seen = seek(name, kFoundTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return seen.found > 0; }));
    EXPECT_EQ(recorder->count(QStringLiteral("added true false")), 1);
    ASSERT_NE(seen.foundComputer, nullptr);
    QReadLocker locker(&seen.foundComputer->lock);
    // The record keeps the address as it was typed, name and port, and not the IP address it
    // resolves to.
    EXPECT_EQ(seen.foundComputer->manualAddress.toString(), name);
    EXPECT_EQ(seen.foundComputer->state, NvComputer::HS_ONLINE);
}
