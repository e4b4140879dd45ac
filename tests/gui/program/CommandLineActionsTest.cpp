// The real program's pair, quit and list actions on a desktop, against the test host's API on its
// standard ports: what the command-line pages show (read through the probe), the keys a user presses
// (xdotool), the exit code, and what the host saw.
#include "CommandLineRun.h"
#include "HostApiTestSupport.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

#include <algorithm>

namespace twtest {
namespace {

using namespace std::chrono_literals;

// Fixed-port hosts on addresses of their own; nothing listens on NOBODY_ADDRESS.
constexpr char HOST_ADDRESS[] = "127.0.0.221";
constexpr char SECOND_HOST_ADDRESS[] = "127.0.0.222";
constexpr char NOBODY_ADDRESS[] = "127.0.0.223";

// Both ports are the same for each host, so two hosts alive at once, as at the end of the first
// test, must differ in address.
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

// Counts over everything the host has recorded so far, so repeated actions add up. The exact
// counts below hold because each test starts with a fresh host.
int commandCount(const twtesthost::HostApiServer& host, const std::string& command) {
    const auto requests = host.requests();
    return int(std::count_if(requests.begin(), requests.end(),
                             [&](const twtesthost::ApiRequestRecord& r) { return r.command == command; }));
}

// GoogleTest builds a new fixture for each test, so no host state carries over between tests. Keep
// `desktop` declared before `run`: `run` holds a reference to it, and members are built in order
// and destroyed in reverse.
class CommandLineActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
        host = standardPortHost(HOST_ADDRESS, "Den Host", "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5");
    }

    // The pair action with the host typing `hostPin`.
    ProgramResult pairWithPin(const QString& pin, const std::string& hostPin) {
        // The PIN goes in before the program starts, because run.pair() returns only after the
        // program has ended, which leaves no moment to type it in between.
        host->pairing().enterPin(hostPin);
        return run.pair(QLatin1String(HOST_ADDRESS), pin);
    }

    ProgramDesktop desktop;
    std::unique_ptr<twtesthost::HostApiServer> host;
    CommandLineRun run{desktop};
};

TEST_F(CommandLineActionsTest, PairShowsThePinToTypeAtTheHostThenListAndPairAgain) {
    ASSERT_TRUE(run.start({QStringLiteral("pair"), QLatin1String(HOST_ADDRESS)}));
    // Read through the probe directly, without the page as context, since these names belong to
    // the main window and not to the page that onPage() looks in.
    EXPECT_EQ(run.probe().evaluate(QStringLiteral("initialView")),
              QJsonValue(QStringLiteral("qrc:/gui/CliPair.qml")));
    EXPECT_EQ(run.probe().evaluate(QStringLiteral("toolBar.visible")), QJsonValue(false));
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("stageLabel.text.startsWith('Pairing')")));
    // The group captures the four digits, which the program picks itself as no -pin is given. "Den
    // Host" must match the name set in SetUp().
    const QRegularExpression asked(
        QStringLiteral("^Pairing\\.\\.\\. Please enter '(\\d{4})' on Den Host\\.$"));
    const QRegularExpressionMatch stage =
        asked.match(run.onPage(QStringLiteral("stageLabel.text")).toString());
    ASSERT_TRUE(stage.hasMatch()) << run.onPage(QStringLiteral("stageLabel.text")).toString().toStdString();
    // Unlike in pairWithPin(), the PIN is known only once the page shows it, so it is entered
    // while the host's request is pending.
    ASSERT_TRUE(host->pairing().waitForPinRequest(60s));
    // The person at the host types the PIN that the page shows.
    host->pairing().enterPin(stage.captured(1).toStdString());
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("pairCompleteDialog.opened")));
    EXPECT_EQ(run.textOnPage(QStringLiteral("pairCompleteDialog.text")),
              std::string("Pairing completed successfully"));
    EXPECT_EQ(run.onPage(QStringLiteral("stageIndicator.visible")), QJsonValue(false));
    ProgramResult ended = run.pressAndFinish(QStringLiteral("Return"));
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.toStdString();
    EXPECT_EQ(commandCount(*host, "pair"), 5) << "the five stages of the pairing";

    // A separate process on the same desktop, so it can list the apps only if the pairing outlived
    // the program run that made it.
    const ProgramResult list = desktop.run({QStringLiteral("list"), QLatin1String(HOST_ADDRESS)});
    EXPECT_EQ(list.exitCode, 0) << list.standardError.toStdString();
    EXPECT_EQ(list.standardOutput, QStringLiteral("Desktop\nSteam Big Picture\n"));
    const ProgramResult csv =
        desktop.run({QStringLiteral("list"), QLatin1String(HOST_ADDRESS), QStringLiteral("-csv")});
    EXPECT_EQ(csv.exitCode, 0) << csv.standardError.toStdString();
    EXPECT_TRUE(csv.standardOutput.contains(QStringLiteral("Name, ID, HDR Support")));
    // The row follows the header's order: name, then ID 2, then HDR support true.
    EXPECT_TRUE(csv.standardOutput.contains(QStringLiteral("\"Steam Big Picture\",2,true")))
        << csv.standardOutput.toStdString();

    // Paired already: the failure, and Escape ends the program with 1.
    ASSERT_TRUE(run.start({QStringLiteral("pair"), QLatin1String(HOST_ADDRESS)}));
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("errorDialog.opened")));
    EXPECT_EQ(run.textOnPage(QStringLiteral("errorDialog.text")), std::string("Den Host is already paired"));
    EXPECT_EQ(run.onPage(QStringLiteral("stageIndicator.visible")), QJsonValue(false));
    ended = run.pressAndFinish(QStringLiteral("Escape"));
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 1);

    auto second = standardPortHost(SECOND_HOST_ADDRESS, "Attic Host", "9A8B7C6D-5E4F-3A2B-1C0D-E9F8A7B6C5D4");
    const ProgramResult unpaired = desktop.run({QStringLiteral("list"), QLatin1String(SECOND_HOST_ADDRESS)});
    // A failed list ends with 255, while the failures shown in a dialog end with 1. This desktop
    // has paired with Den Host only, so the second host counts as unpaired.
    EXPECT_EQ(unpaired.exitCode, 255) << unpaired.standardOutput.toStdString();
    EXPECT_TRUE(unpaired.standardError.contains(QStringLiteral("Attic Host has not been paired")))
        << unpaired.standardError.toStdString();
}

TEST_F(CommandLineActionsTest, PairFailuresAndEscapeWhilePairingEndWithOne) {
    // A wrong PIN: the manager's failure text.
    ProgramResult ended = pairWithPin(QStringLiteral("4321"), "1234");
    // pair() accepts the completion and the failure dialog alike and closes either with Return, so
    // the exit code is what tells them apart: 4321 against the host's 1234 must give 1.
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 1) << ended.standardError.toStdString();

    // Escape while the host waits for its PIN ends the program at once.
    ASSERT_TRUE(run.start({QStringLiteral("pair"), QLatin1String(HOST_ADDRESS)}));
    // No PIN is entered for this run, so the pairing stays open. Waiting for both the host's
    // request and the page's stage makes sure that Escape arrives in the middle of it.
    ASSERT_TRUE(host->pairing().waitForPinRequest(60s));
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("stageLabel.text.startsWith('Pairing')")));
    ended = run.pressAndFinish(QStringLiteral("Escape"));
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 1);

    // Nothing listens: the host search runs out.
    ASSERT_TRUE(run.start({QStringLiteral("pair"), QLatin1String(NOBODY_ADDRESS), QStringLiteral("-pin"),
                           QStringLiteral("1234")}));
    // Read once without waiting, which works because the stage stays up while the search for the
    // silent address goes on.
    EXPECT_EQ(run.textOnPage(QStringLiteral("stageLabel.text")),
              std::string("Establishing connection to PC..."));
    // The search has to give up by itself before the dialog opens, so this allows 120 seconds,
    // twice the default of waitOnPage().
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("errorDialog.opened"), 120000));
    EXPECT_EQ(run.textOnPage(QStringLiteral("errorDialog.text")),
              std::string("Failed to connect to ") + NOBODY_ADDRESS);
    ended = run.pressAndFinish(QStringLiteral("Return"));
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 1);
}

TEST_F(CommandLineActionsTest, QuitEndsTheRunningGameOrShowsTheHostsRefusal) {
    // Asserted, not just expected, because the quit action below needs a paired host.
    ASSERT_EQ(pairWithPin(QStringLiteral("1234"), "1234").exitCode, 0);

    // Done: the launcher ends the program, without a dialog.
    host->setRunningApp(2);
    ProgramResult ended = desktop.run({QStringLiteral("quit"), QLatin1String(HOST_ADDRESS)});
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.toStdString();
    // One cancel request and a running app of 0, which means none, show that the host was asked
    // once and complied.
    EXPECT_EQ(commandCount(*host, "cancel"), 1);
    EXPECT_EQ(host->runningApp(), 0);

    host->setRunningApp(2);
    // The host now keeps app 2 running in spite of a cancel, which leads the program to its error
    // dialog.
    host->setKeepAppOnCancel(true);
    ASSERT_TRUE(run.start({QStringLiteral("quit"), QLatin1String(HOST_ADDRESS)}));
    ASSERT_TRUE(run.waitOnPage(QStringLiteral("errorDialog.opened")));
    EXPECT_EQ(run.textOnPage(QStringLiteral("stageLabel.text")), std::string("Quitting app..."));
    // rfind with position 0 can match only at the very start, so 0 means that the text begins with
    // this prefix. The reason after it is left open.
    EXPECT_EQ(run.textOnPage(QStringLiteral("errorDialog.text")).rfind("Quitting app failed, reason: ", 0),
              0u)
        << run.textOnPage(QStringLiteral("errorDialog.text"));
    ended = run.pressAndFinish(QStringLiteral("Escape"));
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 1);
    // Still app 2: the failed quit left the host's state as it was.
    EXPECT_EQ(host->runningApp(), 2);
}

} // namespace
} // namespace twtest
