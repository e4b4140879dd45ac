// The launchers against test hosts and a real registry: what the list action prints and the loop's
// result, the quit launcher's end of the loop and its failures, the stream launcher's app search, its
// quit question and its session, and the pair launcher's PIN, outcome and the events it ignores.
#include "CliListApps.h"
#include "CliPair.h"
#include "CliQuitStream.h"
#include "CliStartStream.h"
#include "HostApiTestSupport.h"
#include "LauncherEvent.h"
#include "ModelTestSupport.h"
#include "RegistryTestSupport.h"
#include "StdStreamCapture.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

using namespace twtest;

namespace {

// A parsed "list" command line.
ListCommandLineParser listArguments(const QString& host, bool csv, bool verbose) {
    QStringList arguments = {QStringLiteral("tidewatch"), QStringLiteral("list"), host};
    if (csv) {
        arguments.append(QStringLiteral("-csv"));
    }
    if (verbose) {
        arguments.append(QStringLiteral("-verbose"));
    }
    ListCommandLineParser parser;
    parser.parse(arguments);
    return parser;
}

// Runs the event loop until something exits it; 99 when nothing does within two minutes.
int runLoop() {
    // The result is the code passed to QCoreApplication::exit() while the loop runs; an exit
    // called before exec() starts has no effect. The guard is local, so its time-out cannot end a
    // later loop, and 99 differs from every result the tests expect.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(120000);
    return QCoreApplication::exec();
}

// Holds one host, one registry and one launcher at a time. A test starts the host, creates the
// launcher, attaches spies and then calls execute(); tests that go through rows free these objects
// themselves at the end of each row, in the order TearDown uses.
class LaunchersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareRegistryTest();
        StreamingPreferences::instance()->detectNetworkBlocking = false;
        // The time limits are static and outlive a test, so they are set again here. A minute
        // keeps a search from timing out on a slow machine; tests about time-outs lower the one
        // they need to 300 ms.
        LauncherTimings::listHostSearchMs = 60000;
        LauncherTimings::quitHostSearchMs = 60000;
        LauncherTimings::pairHostSearchMs = 60000;
        LauncherTimings::streamHostSearchMs = 60000;
        LauncherTimings::appSearchMs = 60000;
    }
    void TearDown() override {
        // The manager is empty when a test with rows has already released it. Otherwise polling
        // stops first and running tasks finish while the manager, launcher and sessions still
        // exist; then the sessions and the launcher go before the manager they worked with.
        if (manager) {
            manager->stopPollingAsync();
        }
        waitForTasks();
        sessions.clear();
        launcherOwner.reset();
        manager.reset();
    }

    // A test host at `address` with the registry knowing it (paired when `paired`).
    void startHost(twtesthost::HostApiConfig config, bool paired) {
        // The order matters: the saved entry is made from the running host, and it is written
        // before the registry is constructed.
        host = startHostApi(std::move(config));
        writeSavedHosts(QStringLiteral("hosts"),
                        {savedHostFor(*host, TEST_HOST_UUID, QStringLiteral("Den"), paired)});
        manager = std::make_unique<ComputerManager>(StreamingPreferences::instance());
    }

    // Declared before the manager, so it is destroyed after it if a test leaves both to the
    // fixture.
    std::unique_ptr<twtesthost::HostApiServer> host;
    std::unique_ptr<ComputerManager> manager;
    // A stream launcher for `app` on the host at `address`, with spies on its signals; the sessions it
    // creates are kept, and freed, by the test.
    struct StreamSpies {
        // Create the spies before execute(): searchingComputer is emitted inside that call, and a
        // spy attached later would miss it.
        explicit StreamSpies(CliStartStream::Launcher* launcher)
            : searchingComputer(launcher, &CliStartStream::Launcher::searchingComputer),
              searchingApp(launcher, &CliStartStream::Launcher::searchingApp),
              sessionCreated(launcher, &CliStartStream::Launcher::sessionCreated),
              failed(launcher, &CliStartStream::Launcher::failed),
              appQuitRequired(launcher, &CliStartStream::Launcher::appQuitRequired) {}
        QSignalSpy searchingComputer, searchingApp, sessionCreated, failed, appQuitRequired;
    };
    CliStartStream::Launcher* streamLauncher(const QString& address, const QString& app) {
        auto* launcher = new CliStartStream::Launcher(address, app, StreamingPreferences::instance());
        // The fixture owns the launcher and frees any earlier one here; the returned pointer is
        // for use only and is valid until the next reset.
        launcherOwner.reset(launcher);
        // Takes ownership of the raw session pointer. This connection is made before those of
        // StreamSpies, and direct connections run in the order they were made, so `sessions`
        // already holds the session when the spy's count rises.
        QObject::connect(launcher, &CliStartStream::Launcher::sessionCreated,
                         [this](const QString&, Session* session) { sessions.emplace_back(session); });
        return launcher;
    }
    int cancelCount() const {
        int count = 0;
        for (const auto& request : host->requests()) {
            count += request.command == "cancel" ? 1 : 0;
        }
        return count;
    }

    // Held as QObject so that one member can own any of the four launcher types; the virtual
    // destructor deletes the right one.
    std::unique_ptr<QObject> launcherOwner;
    std::vector<std::unique_ptr<Session>> sessions;
};

} // namespace

// Qt's meta-object lists signals first, then slots, then invokable methods, each group in
// declaration order. Adding, renaming or moving one of these in a launcher's header therefore
// changes the lists expected here.
TEST_F(LaunchersTest, MetaObjectOrders) {
    EXPECT_EQ(methodNames(CliListApps::Launcher::staticMetaObject),
              (QStringList{"onComputerFound", "onComputerSeekTimeout", "execute", "isExecuted"}));
    EXPECT_EQ(methodNames(CliQuitStream::Launcher::staticMetaObject),
              (QStringList{"searchingComputer", "quittingApp", "failed", "onComputerFound",
                           "onComputerSeekTimeout", "onQuitAppCompleted", "execute", "isExecuted"}));
    EXPECT_EQ(methodNames(CliStartStream::Launcher::staticMetaObject),
              (QStringList{"searchingComputer", "searchingApp", "sessionCreated", "failed", "appQuitRequired",
                           "onComputerFound", "onComputerUpdated", "onTimeout", "onQuitAppCompleted",
                           "execute", "quitRunningApp", "isExecuted"}));
    EXPECT_EQ(methodNames(CliPair::Launcher::staticMetaObject),
              (QStringList{"searchingComputer", "pairing", "failed", "success", "onComputerFound",
                           "onPairingCompleted", "onTimeout", "execute", "isExecuted"}));
}

TEST_F(LaunchersTest, ListActionOutputAndResult) {
    // One run of the list action. applist500 needs a started host, because its fault is set
    // through `host`, so it cannot be combined with nothingListening, which starts none.
    struct Row {
        const char* name;
        std::vector<twtesthost::HostApiApp> apps;
        bool paired;
        bool csv;
        bool verbose;
        bool applist500;
        bool nothingListening;
        std::string out; // "%A" stands for the host's address
        std::string err; // "<exception>" for the app list request's own text
        int result;
    };
    const std::vector<twtesthost::HostApiApp> apps = {{5, "Zeta", true}, {3, "say \"hi\""}};
    const std::string header =
        "Name, ID, HDR Support, App Collection Game, Hidden, Direct Launch, Boxart URL\n";
    // The flags stand in the order paired, csv, verbose, applist500, nothingListening. The first
    // app, {5, "Zeta", true}, gives the CSV line "Zeta",5,true,false,false,false and the
    // placeholder image; the second has quotes in its name, which both forms print as they are.
    // The loop ends with 0 for a printed list, -1 for an unpaired or unreachable host and 1 when
    // the app list request throws.
    const Row rows[] = {
        {"plain", apps, true, false, false, false, false, "Zeta\nsay \"hi\"\n", "", 0},
        {"csv", apps, true, true, false, false, false,
         header + "\"Zeta\",5,true,false,false,false,\"qrc:/res/no_app_image.png\"\n"
                  "\"say \"hi\"\",3,false,false,false,false,\"qrc:/res/no_app_image.png\"\n",
         "", 0},
        {"no apps, csv", {}, true, true, false, false, false, header, "", 0},
        {"no apps, plain", {}, true, false, false, false, false, "", "", 0},
        {"verbose", apps, true, false, true, false, false,
         "Establishing connection to PC...\nLoading app list...\nZeta\nsay \"hi\"\n", "", 0},
        {"unpaired", apps, false, false, false, false, false, "",
         "Computer Den has not been paired. Please open Tidewatch to pair before retrieving games list.\n",
         -1},
        {"nothing listening", apps, true, false, false, false, true, "", "Failed to connect to %A\n", -1},
        {"applist 500", apps, true, false, false, true, false, "", "<exception>\n", 1},
    };
    // Each row gets its own loopback address, here 70 to 77. The other tests use 80 to 82, 85 to
    // 88, 90 to 97 and 99, so a new row must not run into the next test's range.
    int address = 70;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prepareRegistryTest();
        twtesthost::HostApiConfig config = hostConfig("127.0.0." + std::to_string(address++), "Den");
        config.apps = row.apps;
        QString hostText = QString::fromStdString(config.address);
        // No host is started and the registry is built without saving one. The address points at a
        // closed port, so the search can end only by its time limit, which is cut to 300 ms to
        // keep the row short.
        if (row.nothingListening) {
            LauncherTimings::listHostSearchMs = 300;
            hostText += QStringLiteral(":%1").arg(twtesthost::closedTcpPort(config.address));
            manager = std::make_unique<ComputerManager>(StreamingPreferences::instance());
        } else {
            LauncherTimings::listHostSearchMs = 60000;
            startHost(config, row.paired);
        }
        std::string exceptionText;
        if (row.applist500) {
            // The test first sends the same request itself to learn the exception's text, which
            // the launcher is then expected to print. The fault is set again afterwards so that
            // the launcher's own request meets it too.
            host->setFault("applist", twtesthost::ApiFault::Status500);
            try {
                hostClient(*host, quint16(host->httpsPort()), qtCertificate(hostApiCertificates().host))
                    ->getAppList();
            } catch (const std::exception& e) {
                exceptionText = e.what();
            }
            ASSERT_FALSE(exceptionText.empty());
            host->setFault("applist", twtesthost::ApiFault::Status500);
        }

        auto* launcher = new CliListApps::Launcher(hostText, listArguments(hostText, row.csv, row.verbose));
        launcherOwner.reset(launcher);
        EXPECT_FALSE(launcher->isExecuted());
        // The capture starts just before execute() and ends after the loop, so it covers lines
        // printed at once, such as the verbose progress, as well as those printed when answers
        // arrive.
        StdStreamCapture capture;
        launcher->execute(manager.get());
        const int result = runLoop();
        capture.stop();
        EXPECT_TRUE(launcher->isExecuted());
        EXPECT_EQ(result, row.result);
        std::string err = row.err;
        if (err == "<exception>\n") {
            err = exceptionText + "\n";
        }
        // The replacement includes the port where there is one: the unreachable host is reported
        // as it was given on the command line, not as a bare address.
        if (const size_t at = err.find("%A"); at != std::string::npos) {
            err.replace(at, 2, hostText.toStdString());
        }
        EXPECT_EQ(capture.out(), row.out);
        EXPECT_EQ(capture.err(), err);

        if (row.result == 0) {
            // A time-out after the host was found changes nothing.
            StdStreamCapture late;
            // The slot is called by name through the meta-object, as the timer would have
            // triggered it. The loop then runs for 200 ms and must end with the test's own code 7;
            // an exit queued by the launcher would end it with another code.
            QMetaObject::invokeMethod(launcher, "onComputerSeekTimeout");
            QTimer::singleShot(200, [] { QCoreApplication::exit(7); });
            EXPECT_EQ(QCoreApplication::exec(), 7);
            late.stop();
            EXPECT_EQ(late.out() + late.err(), "");
        }
        // Tasks finish before the launcher and registry they may use are freed, and the host goes
        // last so that requests still have a server to answer them.
        waitForTasks();
        launcherOwner.reset();
        manager.reset();
        host.reset();
    }
}

// Follows a successful quit: execute() announces the search, polling finds the host, the launcher
// announces the quit, the host receives "cancel", and the loop ends with 0. Success has no signal
// of its own; the exit code is the whole report.
TEST_F(LaunchersTest, QuitEndsTheLoopWithZeroAndEmitsNothing) {
    twtesthost::HostApiConfig config = hostConfig("127.0.0.80", "Den");
    startHost(config, true);
    host->setRunningApp(1);
    manager->startPolling();
    auto* launcher = new CliQuitStream::Launcher(QStringLiteral("127.0.0.80"));
    launcherOwner.reset(launcher);
    QSignalSpy searching(launcher, &CliQuitStream::Launcher::searchingComputer);
    QSignalSpy quitting(launcher, &CliQuitStream::Launcher::quittingApp);
    QSignalSpy failed(launcher, &CliQuitStream::Launcher::failed);
    launcher->execute(manager.get());
    // Checked before the loop runs, so the signal must come from execute() itself and not from a
    // later event.
    EXPECT_EQ(searching.size(), 1);
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(quitting.size(), 1);
    bool cancelled = false;
    for (const auto& request : host->requests()) {
        cancelled = cancelled || request.command == "cancel";
    }
    EXPECT_TRUE(cancelled);
    // Further polling results arrive in this time, and none of them may start a second quit or
    // report a failure.
    settleEvents(300);
    EXPECT_EQ(failed.size(), 0);
    EXPECT_EQ(quitting.size(), 1);
    EXPECT_EQ(searching.size(), 1);
}

TEST_F(LaunchersTest, QuitFailures) {
    struct Row {
        const char* name;
        bool paired;
        bool keepApp;
        QString failedPrefix;
    };
    const Row rows[] = {
        {"the host keeps the game", true, true, QStringLiteral("Quitting app failed, reason: ")},
        {"unpaired", false, false,
         QStringLiteral("Computer Den has not been paired. Please open Tidewatch to pair before streaming.")},
    };
    int address = 81;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prepareRegistryTest();
        const std::string text = "127.0.0." + std::to_string(address++);
        startHost(hostConfig(text, "Den"), row.paired);
        // An app runs in the unpaired row too, so that the missing pairing, and not an idle host,
        // is what makes the quit fail.
        host->setRunningApp(1);
        host->setKeepAppOnCancel(row.keepApp);
        manager->startPolling();
        auto* launcher = new CliQuitStream::Launcher(QString::fromStdString(text));
        launcherOwner.reset(launcher);
        QSignalSpy failed(launcher, &CliQuitStream::Launcher::failed);
        launcher->execute(manager.get());
        ASSERT_TRUE(waitUntil([&] { return failed.size() > 0; }));
        const QString reason = failed.at(0).at(0).toString();
        EXPECT_TRUE(reason.startsWith(row.failedPrefix)) << reason.toStdString();
        // A refused quit carries the registry's explanation after the prefix, so it is checked in
        // two parts; the unpaired message is fixed and must match in full.
        if (row.keepApp) {
            // The registry's text for the host's 599 answer.
            EXPECT_TRUE(reason.contains(QStringLiteral("wasn't started by this PC"))) << reason.toStdString();
        } else {
            EXPECT_EQ(reason, row.failedPrefix);
        }
        settleEvents(200);
        EXPECT_EQ(failed.size(), 1);
        manager->stopPollingAsync();
        waitForTasks();
        launcherOwner.reset();
        manager.reset();
        host.reset();
    }
}

TEST_F(LaunchersTest, StreamCreatesASessionForTheAppAsTheHostSpellsIt) {
    struct Row {
        const char* name;
        int running;
    };
    // The numbers are app IDs on the test host, where 2 is "Steam Big Picture". With that app
    // already running the launcher must resume it without asking to quit anything.
    const Row rows[] = {{"nothing running", 0}, {"the same app running", 2}};
    int address = 90;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prepareRegistryTest();
        const std::string text = "127.0.0." + std::to_string(address++);
        startHost(hostConfig(text, "Den"), true);
        host->setRunningApp(row.running);
        manager->startPolling();
        // The name is given in mixed case on purpose: the search ignores case, while the signal
        // and the session below must carry the host's own spelling.
        CliStartStream::Launcher* launcher =
            streamLauncher(QString::fromStdString(text), QStringLiteral("sTEAM big PICTURE"));
        StreamSpies spies(launcher);
        EXPECT_FALSE(launcher->isExecuted());
        launcher->execute(manager.get());
        EXPECT_TRUE(launcher->isExecuted());
        // The second execute() must be ignored, which the single searchingComputer signal shows.
        launcher->execute(manager.get());
        EXPECT_EQ(spies.searchingComputer.size(), 1);
        // Waiting for either outcome lets a failure end the wait at once; the next line then tells
        // which of the two it was.
        ASSERT_TRUE(waitUntil([&] { return spies.sessionCreated.size() + spies.failed.size() > 0; }));
        ASSERT_EQ(spies.sessionCreated.size(), 1);
        EXPECT_EQ(spies.searchingApp.size(), 1);
        EXPECT_EQ(spies.sessionCreated.at(0).at(0).toString(), QStringLiteral("Steam Big Picture"));
        ASSERT_EQ(sessions.size(), 1u);
        const Session& session = *sessions[0];
        // A session with a parent would be deleted by that parent as well as by the test's
        // unique_ptr.
        EXPECT_EQ(session.parent(), nullptr);
        EXPECT_EQ(session.app.id, 2);
        EXPECT_EQ(session.app.name, QStringLiteral("Steam Big Picture"));
        EXPECT_EQ(session.preferences, StreamingPreferences::instance());
        EXPECT_EQ(session.computer->uuid, TEST_HOST_UUID);
        EXPECT_FALSE(session.diagnosticMode);
        // The session is final: later updates ask nothing and create nothing.
        settleEvents(300);
        EXPECT_EQ(spies.sessionCreated.size(), 1);
        EXPECT_EQ(spies.appQuitRequired.size(), 0);
        EXPECT_EQ(spies.failed.size(), 0);
        EXPECT_EQ(cancelCount(), 0);
        manager->stopPollingAsync();
        waitForTasks();
        // Besides freeing the session before its registry, this brings the count back to 0, so the
        // next row can again expect exactly one.
        sessions.clear();
        launcherOwner.reset();
        manager.reset();
        host.reset();
    }
}

// Follows the quit question to its end: app 1, "Desktop", runs while another is requested, so the
// launcher asks and waits. After quitRunningApp() it sends one "cancel", and creates the session
// once the host has quit the app.
TEST_F(LaunchersTest, StreamAsksToQuitAnotherAppAndStreamsAfterTheQuit) {
    startHost(hostConfig("127.0.0.92", "Den"), true);
    host->setRunningApp(1);
    manager->startPolling();
    CliStartStream::Launcher* launcher =
        streamLauncher(QStringLiteral("127.0.0.92"), QStringLiteral("steam big picture"));
    StreamSpies spies(launcher);
    launcher->execute(manager.get());
    ASSERT_TRUE(waitUntil([&] { return spies.appQuitRequired.size() == 1; }));
    EXPECT_EQ(spies.appQuitRequired.at(0).at(0).toString(), QStringLiteral("Desktop"));
    // Asked again on each update while the question is open.
    manager->handleComputerStateChanged(knownHost(*manager, TEST_HOST_UUID));
    ASSERT_EQ(spies.appQuitRequired.size(), 2);
    EXPECT_EQ(spies.appQuitRequired.at(1).at(0).toString(), QStringLiteral("Desktop"));
    EXPECT_EQ(spies.sessionCreated.size(), 0);

    launcher->quitRunningApp();
    ASSERT_TRUE(waitUntil([&] { return spies.sessionCreated.size() + spies.failed.size() > 0; }));
    ASSERT_EQ(spies.sessionCreated.size(), 1) << spies.failed.value(0).value(0).toString().toStdString();
    EXPECT_EQ(spies.sessionCreated.at(0).at(0).toString(), QStringLiteral("Steam Big Picture"));
    EXPECT_EQ(cancelCount(), 1);
    EXPECT_EQ(host->runningApp(), 0);
}

TEST_F(LaunchersTest, StreamAppSearchTimerStartsWhenTheHostIsFound) {
    startHost(hostConfig("127.0.0.99", "Den"), true);
    // Holding the server's answer keeps the host known by address but not yet found. The
    // app-search limit is short while the host search keeps its full minute.
    host->setFault("serverinfo", twtesthost::ApiFault::Hold);
    LauncherTimings::appSearchMs = 300;
    manager->startPolling();
    CliStartStream::Launcher* launcher =
        streamLauncher(QStringLiteral("127.0.0.99"), QStringLiteral("Desktop"));
    StreamSpies spies(launcher);
    launcher->execute(manager.get());
    // Waits until a request has really reached the host, so that the pause below is spent on a
    // held answer and not on a poll that has yet to begin.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& request : host->requests()) {
            if (request.command == "serverinfo") {
                return true;
            }
        }
        return false;
    }));
    // 900 ms is three times the app-search limit. Had that timer started in execute(), `failed`
    // would have been emitted by now.
    settleEvents(900);
    EXPECT_EQ(spies.failed.size(), 0);
    EXPECT_EQ(spies.searchingApp.size(), 0);
    host->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return spies.sessionCreated.size() + spies.failed.size() > 0; }));
    EXPECT_EQ(spies.sessionCreated.size(), 1) << spies.failed.value(0).value(0).toString().toStdString();
}

TEST_F(LaunchersTest, StreamQuitQuestionsAndFailures) {
    // One path that ends without a session. An empty `question` means that none is expected; an
    // empty `failed` means that the row stops with the question still open.
    struct Row {
        const char* name;
        bool paired;
        int running;     // on the host
        bool keepApp;    // the host refuses the quit
        const char* app; // as given
        bool nothingListening;
        QString question; // appQuitRequired's name, when one is expected
        QString failed;   // "%1": the host text
    };
    // ID 77 matches no app on the host, so the question falls back to "<UNKNOWN>". In the refused
    // quit app 2 runs while "desktop" is wanted, so there is first a question and then a failure.
    // "Nope" fails when the app-search limit passes.
    const Row rows[] = {
        {"an unknown running ID", true, 77, false, "Desktop", false, QStringLiteral("<UNKNOWN>"), QString()},
        {"a refused quit", true, 2, true, "desktop", false, QStringLiteral("Steam Big Picture"),
         QStringLiteral("Quitting app failed, reason: ")},
        {"an app never listed", true, 0, false, "Nope", false, QString(),
         QStringLiteral("Failed to find application Nope")},
        {"unpaired", false, 0, false, "Desktop", false, QString(),
         QStringLiteral("Computer Den has not been paired. Please open Tidewatch to pair before streaming.")},
        {"nothing listening", true, 0, false, "Desktop", true, QString(),
         QStringLiteral("Failed to connect to %1")},
    };
    int address = 93;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prepareRegistryTest();
        const std::string text = "127.0.0." + std::to_string(address++);
        QString hostText = QString::fromStdString(text);
        startHost(hostConfig(text, "Den"), row.paired);
        host->setRunningApp(row.running);
        host->setKeepAppOnCancel(row.keepApp);
        LauncherTimings::appSearchMs = 300;
        LauncherTimings::streamHostSearchMs = 60000;
        // Unlike in the list test, a host does run at this address and is saved. The launcher is
        // given another port, where nothing listens, so it must not take the known host for the
        // one requested.
        if (row.nothingListening) {
            LauncherTimings::streamHostSearchMs = 300;
            hostText += QStringLiteral(":%1").arg(twtesthost::closedTcpPort(text));
        }
        manager->startPolling();
        CliStartStream::Launcher* launcher = streamLauncher(hostText, QString::fromLatin1(row.app));
        StreamSpies spies(launcher);
        launcher->execute(manager.get());
        if (!row.question.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return spies.appQuitRequired.size() > 0; }));
            EXPECT_EQ(spies.appQuitRequired.at(0).at(0).toString(), row.question);
            // The question stopped the app-search timer.
            settleEvents(600);
            EXPECT_EQ(spies.failed.size(), 0);
            // With an unknown app running and no answer given, the launcher goes on waiting:
            // neither a session nor a failure may follow.
            if (row.failed.isEmpty()) {
                EXPECT_EQ(spies.sessionCreated.size(), 0);
            } else {
                launcher->quitRunningApp();
            }
        }
        if (!row.failed.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return spies.failed.size() > 0; }));
            // arg() is called only when the text has a marker, because Qt prints a warning for a
            // string without one.
            const QString expected =
                row.failed.contains(QStringLiteral("%1")) ? row.failed.arg(hostText) : row.failed;
            const QString text = spies.failed.at(0).at(0).toString();
            if (row.keepApp) {
                // The registry's text for the host's 599 answer.
                EXPECT_TRUE(text.startsWith(expected) &&
                            text.contains(QStringLiteral("wasn't started by this PC")))
                    << text.toStdString();
            } else {
                EXPECT_EQ(text, expected);
            }
            // The app search is announced once a paired host is found: once for the refused quit
            // and the unlisted app, and not at all for the unpaired or unreachable host.
            EXPECT_EQ(spies.searchingApp.size(), row.paired && !row.nothingListening ? 1 : 0);
            // Longer than the 300 ms limits, so a timer left running after the failure would show
            // up as a second `failed`.
            settleEvents(400);
            EXPECT_EQ(spies.failed.size(), 1);
        }
        EXPECT_EQ(spies.sessionCreated.size(), 0);
        manager->stopPollingAsync();
        waitForTasks();
        launcherOwner.reset();
        manager.reset();
        host.reset();
    }
}

// An empty PIN makes the launcher draw one itself. The test reads it from the pairing signal,
// types it at the host as a user would, and waits for the outcome.
TEST_F(LaunchersTest, PairWithADrawnPin) {
    startHost(hostConfig("127.0.0.85", "Den"), false);
    auto* launcher = new CliPair::Launcher(QStringLiteral("127.0.0.85"), QString());
    launcherOwner.reset(launcher);
    QSignalSpy pairing(launcher, &CliPair::Launcher::pairing);
    QSignalSpy searching(launcher, &CliPair::Launcher::searchingComputer);
    QSignalSpy success(launcher, &CliPair::Launcher::success);
    QSignalSpy failed(launcher, &CliPair::Launcher::failed);
    EXPECT_FALSE(launcher->isExecuted());
    launcher->execute(manager.get());
    EXPECT_TRUE(launcher->isExecuted());
    // Ignored: a completion before the launcher pairs, and a second execute.
    emit manager->pairingCompleted(nullptr, QStringLiteral("too early"));
    launcher->execute(manager.get());
    EXPECT_EQ(searching.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return pairing.size() == 1; }));
    EXPECT_EQ(pairing.at(0).at(0).toString(), QStringLiteral("Den"));
    const QString pin = pairing.at(0).at(1).toString();
    // The PIN is compared as text, so one with leading zeros still has four characters.
    EXPECT_EQ(pin.size(), 4);
    EXPECT_EQ(pin.toStdString().find_first_not_of("0123456789"), std::string::npos);
    // The PIN becomes known only with the pairing signal, so it is entered while the launcher is
    // already waiting for the host. PairFailures knows its PIN beforehand and enters it before
    // execute().
    host->pairing().enterPin(pin.toStdString());
    ASSERT_TRUE(waitUntil([&] { return success.size() + failed.size() > 0; }));
    EXPECT_EQ(success.size(), 1);
    EXPECT_EQ(failed.size(), 0);
}

TEST_F(LaunchersTest, PairFailures) {
    struct Row {
        const char* name;
        bool paired;
        const char* typedAtHost;
        bool nothingListening;
        QString failed; // empty: the registry's own text for a wrong PIN
    };
    // The launcher always pairs with "1234", so "9999" typed at the host is the wrong PIN. In the
    // other two rows the PINs agree and the failure has another cause.
    const Row rows[] = {
        {"already paired", true, "1234", false, QStringLiteral("Den is already paired")},
        {"wrong PIN", false, "9999", false, QString()},
        {"nothing listening", false, "1234", true, QStringLiteral("Failed to connect to %1")},
    };
    int address = 86;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prepareRegistryTest();
        const std::string text = "127.0.0." + std::to_string(address++);
        QString hostText = QString::fromStdString(text);
        startHost(hostConfig(text, "Den"), row.paired);
        // Attached before execute() so that it records the registry's pairing result, from which
        // the wrong-PIN row takes its expected text.
        RegistrySignals registry(*manager);
        if (row.nothingListening) {
            LauncherTimings::pairHostSearchMs = 300;
            hostText += QStringLiteral(":%1").arg(twtesthost::closedTcpPort(text));
        }
        host->pairing().enterPin(row.typedAtHost);
        auto* launcher = new CliPair::Launcher(hostText, QStringLiteral("1234"));
        launcherOwner.reset(launcher);
        QSignalSpy failed(launcher, &CliPair::Launcher::failed);
        QSignalSpy success(launcher, &CliPair::Launcher::success);
        launcher->execute(manager.get());
        ASSERT_TRUE(waitUntil([&] { return failed.size() > 0; }));
        QString expected = row.failed.contains(QStringLiteral("%1")) ? row.failed.arg(hostText) : row.failed;
        if (expected.isEmpty()) {
            // A recorded line is "pairing " followed by the error; mid(8) removes those eight
            // characters. The launcher must pass the error on unchanged, and the check for an
            // empty text keeps two empty strings from counting as a match.
            const QStringList lines = registry.lines().filter(QStringLiteral("pairing "));
            ASSERT_EQ(lines.size(), 1);
            expected = lines[0].mid(8);
            EXPECT_FALSE(expected.isEmpty());
        }
        EXPECT_EQ(failed.at(0).at(0).toString(), expected);
        EXPECT_EQ(success.size(), 0);
        waitForTasks();
        launcherOwner.reset();
        manager.reset();
        host.reset();
    }
}
