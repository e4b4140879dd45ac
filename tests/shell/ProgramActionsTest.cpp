// The command-line actions through the real start-up against the test host's API on its standard ports:
// list through the product itself, pair and quit through the harness (the product's own start-up and
// launchers with the test main window in place of the command-line pages).
#include "HostApiTestSupport.h"
#include "ProgramRunner.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>

#include <algorithm>

namespace twtest {
namespace {

// Both macros must be defined by the build as string literals, since QStringLiteral accepts
// nothing else.
const QString PROGRAM = QStringLiteral(TW_PROGRAM);
const QString HARNESS = QStringLiteral(TW_SHELL_HARNESS);

// Fixed-port hosts get addresses of their own above the range of testLoopbackAddress.
constexpr char HOST_ADDRESS[] = "127.0.0.211";
// Both hosts listen on the same two ports, so they can run side by side only on separate
// addresses.
constexpr char SECOND_HOST_ADDRESS[] = "127.0.0.212";

// Each host needs a unique id of its own: the registry takes hosts with one id for one host.
std::unique_ptr<twtesthost::HostApiServer> standardPortHost(const char* address, const char* name,
                                                           const char* uniqueId) {
    twtesthost::HostApiConfig config;
    config.uniqueId = uniqueId;
    config.address = address;
    config.httpPort = 47989;
    config.httpsPort = 47984;
    config.pairedClientsOnly = true;
    config.hostName = name;
    return startHostApi(std::move(config));
}

int commandCount(const twtesthost::HostApiServer& host, const std::string& command) {
    // One local copy supplies both iterators, so they belong to the same container and the list
    // can't change during the count.
    const auto requests = host.requests();
    return int(std::count_if(requests.begin(), requests.end(),
                             [&](const twtesthost::ApiRequestRecord& r) { return r.command == command; }));
}

class ProgramActionsTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own host and
    // runner and has to do its own pairing.
    void SetUp() override { host = standardPortHost(HOST_ADDRESS, "Den Host", "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5"); }

    // Runs only the client's side of pairing. Without a PIN entered at the host, it suits the case
    // where the program should stop before one is needed.
    ProgramResult pair(const QString& pin) {
        return runner.run(HARNESS,
                          {QStringLiteral("pair"), QLatin1String(HOST_ADDRESS), QStringLiteral("-pin"), pin});
    }

    // The host is always given 1234, while the argument is the client's PIN, so any other argument
    // makes the two differ. The host's PIN is entered first because the run returns only with the
    // program's result.
    ProgramResult pairWithHost(const QString& pin) {
        host->pairing().enterPin("1234");
        return pair(pin);
    }

    // The programs a test starts share this runner and its working folder, which is how a later
    // list or quit finds the pairing that an earlier run stored.
    ProgramRunner runner;
    std::unique_ptr<twtesthost::HostApiServer> host;
};

// The steps build on each other: list works because the first run paired the host, and the second
// pairing fails for the same reason.
TEST_F(ProgramActionsTest, PairThenListAndPairAgain) {
    const ProgramResult paired = pairWithHost(QStringLiteral("1234"));
    EXPECT_EQ(paired.exitCode, 0) << paired.standardError.toStdString();
    EXPECT_TRUE(paired.standardError.contains(QStringLiteral("harness: initialView qrc:/gui/CliPair.qml")));
    EXPECT_TRUE(paired.standardError.contains(QStringLiteral("harness: runConfigChecks false")));
    // indexOf gives -1 for a missing text. Requiring the first position to be at least 0 and each
    // later one to be greater proves that all three steps are present and in order.
    const qsizetype searching = paired.standardError.indexOf(QStringLiteral("harness: searchingComputer"));
    const qsizetype pairing = paired.standardError.indexOf(QStringLiteral("harness: pairing Den Host 1234"));
    const qsizetype success = paired.standardError.indexOf(QStringLiteral("harness: success"));
    EXPECT_TRUE(searching >= 0 && pairing > searching && success > pairing)
        << paired.standardError.toStdString();

    // The registry wrote the paired host before the program ended.
    QSettings stored(runner.workingFolder() +
                         QStringLiteral("/Tidewatch Game Streaming Project/Tidewatch.ini"),
                     QSettings::IniFormat);
    EXPECT_TRUE(stored.allKeys().join(' ').contains(QStringLiteral("hosts")))
        << stored.allKeys().join(' ').toStdString();

    const ProgramResult list = runner.run(PROGRAM, {QStringLiteral("list"), QLatin1String(HOST_ADDRESS)});
    EXPECT_EQ(list.exitCode, 0) << list.standardError.toStdString();
    // The whole of standard output is compared, so a log line that strayed there would fail the
    // test as well.
    EXPECT_EQ(list.standardOutput, QStringLiteral("Desktop\nSteam Big Picture\n"));

    const ProgramResult csv =
        runner.run(PROGRAM, {QStringLiteral("list"), QLatin1String(HOST_ADDRESS), QStringLiteral("-csv")});
    EXPECT_EQ(csv.exitCode, 0) << csv.standardError.toStdString();
    EXPECT_TRUE(csv.standardOutput.contains(QStringLiteral("Name, ID, HDR Support")));
    // A row holds the quoted name, the app's id and its HDR support, here 2 and true.
    EXPECT_TRUE(csv.standardOutput.contains(QStringLiteral("\"Steam Big Picture\",2,true")))
        << csv.standardOutput.toStdString();

    // Calls pair and not pairWithHost: the program is expected to refuse before any PIN is needed
    // at the host.
    const ProgramResult again = pair(QStringLiteral("1234"));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.standardError.contains(QStringLiteral("harness: failed Den Host is already paired")))
        << again.standardError.toStdString();

    // This host is never paired. Its own address and id keep the registry from taking it for the
    // Den Host record that is already stored.
    auto second = standardPortHost(SECOND_HOST_ADDRESS, "Attic Host", "9A8B7C6D-5E4F-3A2B-1C0D-E9F8A7B6C5D4");
    const ProgramResult unpaired =
        runner.run(PROGRAM, {QStringLiteral("list"), QLatin1String(SECOND_HOST_ADDRESS)});
    // POSIX keeps the low eight bits of an exit status, so 255 is also how -1 appears. The harness
    // reports its failures with 1 instead.
    EXPECT_EQ(unpaired.exitCode, 255) << unpaired.standardOutput.toStdString();
    EXPECT_TRUE(unpaired.standardError.contains(QStringLiteral("Attic Host has not been paired")))
        << unpaired.standardError.toStdString();
}

// The client uses 4321 against the host's 1234. Only the start of the failure line is checked, so
// the wording of the reason may change without breaking the test.
TEST_F(ProgramActionsTest, PairWithAWrongPinFailsWithTheManagersText) {
    const ProgramResult result = pairWithHost(QStringLiteral("4321"));
    EXPECT_EQ(result.exitCode, 1) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("harness: failed ")))
        << result.standardError.toStdString();
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("harness: success")));
}

TEST_F(ProgramActionsTest, QuitEndsTheRunningGameOrReportsTheHostsRefusal) {
    // An ASSERT, because the quit steps below mean nothing against a host that isn't paired.
    ASSERT_EQ(pairWithHost(QStringLiteral("1234")).exitCode, 0);

    host->setRunningApp(2);
    const ProgramResult quit = runner.run(HARNESS, {QStringLiteral("quit"), QLatin1String(HOST_ADDRESS)});
    EXPECT_EQ(quit.exitCode, 0) << quit.standardError.toStdString();
    EXPECT_TRUE(
        quit.standardError.contains(QStringLiteral("harness: initialView qrc:/gui/CliQuitStreamSegue.qml")));
    EXPECT_TRUE(quit.standardError.contains(QStringLiteral("harness: launcher true")));
    EXPECT_TRUE(quit.standardError.contains(QStringLiteral("harness: runConfigChecks false")));
    EXPECT_TRUE(quit.standardError.contains(QStringLiteral("harness: quittingApp")));
    // The count covers all requests since the host started, pairing included, so exactly one
    // cancel may have been sent by this point.
    EXPECT_EQ(commandCount(*host, "cancel"), 1);
    EXPECT_EQ(host->runningApp(), 0);

    // The successful quit left no app running, so one is set again before the refusal is tried.
    host->setRunningApp(2);
    // The host now keeps its app running after a cancel, and the program must turn that into a
    // failure with the reason checked below.
    host->setKeepAppOnCancel(true);
    const ProgramResult refused = runner.run(HARNESS, {QStringLiteral("quit"), QLatin1String(HOST_ADDRESS)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.standardError.contains(
        QStringLiteral("harness: failed Quitting app failed, reason: The running game "
                       "wasn't started by this PC.")))
        << refused.standardError.toStdString();
}

} // namespace
} // namespace twtest
