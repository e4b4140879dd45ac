// The device list model over a real registry: roles and details of seeded hosts, the ID operations
// with the tunnel's saved routes, which host updates reset the model, the sessions it creates, pairing
// against a test host, and rows outside the list.
#include "ComputerModel.h"
#include "HostApiTestSupport.h"
#include "ModelTestSupport.h"
#include "QtLogCapture.h"
#include "RegistryTestSupport.h"
#include "StreamingPreferences.h"
#include "TarnetTunnel.h"

#include <gtest/gtest.h>
#include <QReadLocker>
#include <QSettings>
#include <QSignalSpy>

using namespace twtest;

namespace {

// The IDs are matched with regard to case: a later test looks up the lower-case form of one and
// expects to find nothing.
const QString ALPHA_ID = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
const QString BRAVO_ID = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");
const QString CHARLIE_ID = QStringLiteral("CCCCCCCC-0000-0000-0000-000000000003");

// Holds a registry, the model over it and a record of the model's signals. SetUp does not call
// start(), because some tests must first save settings or bring up a host, and others start afresh
// for each row of a table.
class ComputerModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareRegistryTest();
        StreamingPreferences::instance()->detectNetworkBlocking = false;
        // Saved routes live in the settings, not in the registry object, so they would outlast a
        // test. Removing the group also removes every route below it.
        QSettings().remove(QStringLiteral("deviceRoutes"));
    }
    void TearDown() override {
        // The order matters: background tasks finish first, then the model goes, and the registry
        // goes last because the model was given a plain pointer to it. Tests that have already
        // reset both pass through here without effect.
        waitForTasks();
        model.reset();
        manager.reset();
    }

    // Alpha, Bravo and Charlie at 127.0.0.51 to .53, where nothing listens.
    void start() {
        // The hosts are seeded out of order, and one name is in lower case. The rows must still
        // come out as Alpha, bravo, Charlie, which shows that the list is sorted and that case is
        // ignored; a case-sensitive sort would put bravo last.
        manager =
            registryWith({seededHost(CHARLIE_ID, QStringLiteral("Charlie"), QStringLiteral("127.0.0.53")),
                          seededHost(ALPHA_ID, QStringLiteral("Alpha"), QStringLiteral("127.0.0.51")),
                          seededHost(BRAVO_ID, QStringLiteral("bravo"), QStringLiteral("127.0.0.52"))});
        model = std::make_unique<ComputerModel>();
        // The recorder is attached before initialize and emptied after it, so a test sees only the
        // signals that its own steps cause.
        announcements = std::make_unique<ModelSignals>(*model);
        model->initialize(manager.get());
        announcements->clear();
    }

    QVariant value(int row, ComputerModel::Roles role) { return model->data(model->index(row), role); }
    QString nameAt(int row) { return value(row, ComputerModel::NameRole).toString(); }

    std::unique_ptr<ComputerManager> manager;
    std::unique_ptr<ComputerModel> model;
    std::unique_ptr<ModelSignals> announcements;
};

} // namespace

// Builds an app entry with only the two fields these tests look at; the others keep their
// defaults.
NvApp app(int id, const QString& name) {
    NvApp a;
    a.id = id;
    a.name = name;
    return a;
}

// Compares names and order exactly, so adding, removing, renaming or moving an invokable method
// fails here. The order is that of Qt's meta-object: the signal first, then the slots, then the
// other invokable methods.
TEST_F(ComputerModelTest, MetaObjectOrder) {
    EXPECT_EQ(methodNames(ComputerModel::staticMetaObject),
              (QStringList{"pairingCompleted", "handleComputerStateChanged", "handlePairingCompleted",
                           "initialize", "deleteComputer", "generatePinString", "pairComputer", "deviceInfo",
                           "nameForEndpoint", "createDiagnosticSession", "renameDevice", "removeDevice",
                           "wakeComputer", "renameComputer", "createSessionForCurrentGame"}));
}

TEST_F(ComputerModelTest, RolesAndDetailsOfAnOnlineAndAnOfflineHost) {
    start();
    const QHash<int, QByteArray> names = model->roleNames();
    // The role numbers are fixed as well as the names. Qt::UserRole is 256, so the name is the
    // first custom role, and the ten roles run up to 265 for the endpoint.
    EXPECT_EQ(names.size(), 10);
    EXPECT_EQ(names.value(264), "deviceId");
    EXPECT_EQ(names.value(265), "endpoint");
    EXPECT_EQ(names.value(256), "name");
    EXPECT_EQ(names.value(263), "details");

    // Alpha gets a value for nearly every detail line. The remote address is left unset on purpose
    // of the comparison below, where it must print as `<NULL>`; the manual address is not set here
    // either and comes from the seeded host.
    changeHost(*manager, hostNamed(*manager, QStringLiteral("Alpha")), [](NvComputer& c) {
        c.state = NvComputer::HS_ONLINE;
        c.pairState = NvComputer::PS_PAIRED;
        c.macAddress = QByteArray::fromHex("0A1B2C3D4E5F");
        c.currentGameId = 7;
        c.activeHttpsPort = 47984;
        c.activeAddress = NvHostAddress(QStringLiteral("127.0.0.51"), 47989);
        c.localAddress = NvHostAddress(QStringLiteral("127.0.0.51"), 47989);
        c.ipv6Address = NvHostAddress(QStringLiteral("::1"), 47989);
        c.isSupportedServerVersion = true;
    });
    // Bravo is offline but still carries a game ID and an HTTPS port. The details must show both
    // as Unknown, while the busy role goes on following the stored game ID.
    changeHost(*manager, hostNamed(*manager, QStringLiteral("bravo")), [](NvComputer& c) {
        c.state = NvComputer::HS_OFFLINE;
        c.pairState = NvComputer::PS_UNPAIRED;
        c.currentGameId = 5;
        c.activeHttpsPort = 47984;
    });

    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(nameAt(0), QStringLiteral("Alpha"));
    EXPECT_EQ(value(0, ComputerModel::DeviceIdRole).toString(), ALPHA_ID);
    // The endpoint role gives the bare address, while the details text below shows the same
    // address with its port.
    EXPECT_EQ(value(0, ComputerModel::EndpointRole).toString(), QStringLiteral("127.0.0.51"));
    EXPECT_TRUE(value(0, ComputerModel::OnlineRole).toBool());
    EXPECT_TRUE(value(0, ComputerModel::PairedRole).toBool());
    EXPECT_TRUE(value(0, ComputerModel::BusyRole).toBool());
    // Alpha has a MAC address and can be woken; bravo has none, so the same role is false for it
    // further down.
    EXPECT_TRUE(value(0, ComputerModel::WakeableRole).toBool());
    EXPECT_FALSE(value(0, ComputerModel::StatusUnknownRole).toBool());
    EXPECT_TRUE(value(0, ComputerModel::ServerSupportedRole).toBool());
    // The whole text is compared, including the order of its lines. The MAC bytes come out in
    // lower case with colons, and the IPv6 address stands in brackets to keep its own colons apart
    // from the port.
    EXPECT_EQ(value(0, ComputerModel::DetailsRole).toString(),
              QStringLiteral("Name: Alpha\nStatus: Online\nActive Address: 127.0.0.51:47989\nUUID: ") +
                  ALPHA_ID +
                  QStringLiteral("\nLocal Address: 127.0.0.51:47989\nRemote Address: <NULL>\n"
                                 "IPv6 Address: [::1]:47989\nManual Address: 127.0.0.51:47989\n"
                                 "MAC Address: 0a:1b:2c:3d:4e:5f\nPair State: Paired\nRunning Game ID: 7\n"
                                 "HTTPS Port: 47984"));

    EXPECT_EQ(nameAt(1), QStringLiteral("bravo"));
    EXPECT_FALSE(value(1, ComputerModel::OnlineRole).toBool());
    EXPECT_FALSE(value(1, ComputerModel::WakeableRole).toBool());
    EXPECT_TRUE(value(1, ComputerModel::BusyRole).toBool());
    EXPECT_EQ(
        value(1, ComputerModel::DetailsRole).toString(),
        QStringLiteral("Name: bravo\nStatus: Offline\nActive Address: <NULL>\nUUID: ") + BRAVO_ID +
            QStringLiteral("\nLocal Address: <NULL>\nRemote Address: <NULL>\nIPv6 Address: <NULL>\n"
                           "Manual Address: 127.0.0.52:47989\nMAC Address: Unknown\nPair State: Unpaired\n"
                           "Running Game ID: Unknown\nHTTPS Port: Unknown"));
    // Charlie was never polled.
    EXPECT_TRUE(value(2, ComputerModel::StatusUnknownRole).toBool());
    EXPECT_TRUE(
        value(2, ComputerModel::DetailsRole).toString().contains(QStringLiteral("\nStatus: Unknown\n")));
    // Row 3 is one past the last of the three rows, and role 296 lies beyond the last known role,
    // 265. Both must give an invalid value instead of a default one.
    EXPECT_FALSE(value(3, ComputerModel::NameRole).isValid());
    EXPECT_FALSE(value(0, ComputerModel::Roles(Qt::UserRole + 40)).isValid());
}

TEST_F(ComputerModelTest, IdOperations) {
    // One operation on a fresh registry, with the names and the saved route expected after it. The
    // route belongs to bravo's address, the host that most operations aim at.
    struct Row {
        const char* name;
        std::function<void(ComputerModel&)> operation;
        QStringList namesAfter; // in row order
        bool routeSaved;        // for 127.0.0.52 before the operation
        bool routeAfter;
    };
    const QStringList all = {QStringLiteral("Alpha"), QStringLiteral("bravo"), QStringLiteral("Charlie")};
    // Renaming by ID trims the name, so `  Delta ` becomes `Delta` and sorts last; a name of
    // blanks only changes nothing. Renaming by row keeps the blanks, and ` Zulu ` moves to the
    // front because a space sorts before letters. Removing a host also removes its route, while an
    // unknown ID leaves both hosts and route alone.
    const Row rows[] = {
        {"rename to blanks only", [](ComputerModel& m) { m.renameDevice(BRAVO_ID, QStringLiteral("  \t ")); },
         all, false, false},
        {"rename an unknown ID",
         [](ComputerModel& m) { m.renameDevice(QStringLiteral("nobody"), QStringLiteral("X")); }, all, false,
         false},
        {"rename trimmed",
         [](ComputerModel& m) { m.renameDevice(BRAVO_ID, QStringLiteral("  Delta ")); },
         {QStringLiteral("Alpha"), QStringLiteral("Charlie"), QStringLiteral("Delta")},
         false,
         false},
        {"rename by row untrimmed",
         [](ComputerModel& m) { m.renameComputer(1, QStringLiteral(" Zulu ")); },
         {QStringLiteral(" Zulu "), QStringLiteral("Alpha"), QStringLiteral("Charlie")},
         false,
         false},
        {"remove with a saved route",
         [](ComputerModel& m) { m.removeDevice(BRAVO_ID); },
         {QStringLiteral("Alpha"), QStringLiteral("Charlie")},
         true,
         false},
        {"remove without a route",
         [](ComputerModel& m) { m.removeDevice(BRAVO_ID); },
         {QStringLiteral("Alpha"), QStringLiteral("Charlie")},
         false,
         false},
        {"remove an unknown ID", [](ComputerModel& m) { m.removeDevice(QStringLiteral("nobody")); }, all,
         true, true},
    };
    const QString route = QStringLiteral("deviceRoutes/127.0.0.52");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp ran once for the whole test, so each row repeats the preparation; otherwise hosts
        // or routes of the previous row would show up in this one.
        prepareRegistryTest();
        QSettings().remove(QStringLiteral("deviceRoutes"));
        if (row.routeSaved) {
            // Written before start(), so the route exists by the time the operation runs.
            // Afterwards only its presence is checked, not its content.
            QSettings().setValue(route, QVariantMap{{QStringLiteral("kind"), QStringLiteral("lan")}});
        }
        start();
        row.operation(*model);
        // Finishes background work first and then lets queued events run, so that the names are
        // not read before a removal or rename has reached the model.
        waitForTasks();
        settleEvents(50);
        QStringList names;
        for (int i = 0; i < model->rowCount(); i++) {
            names.append(nameAt(i));
        }
        // The model and the registry are checked against the same list, so they must agree on
        // order as well as on membership.
        EXPECT_EQ(names, row.namesAfter);
        QStringList registryNames;
        for (NvComputer* computer : manager->getComputers()) {
            // The name belongs to a host object that other threads may update, so it is read under
            // that host's lock.
            QReadLocker locker(&computer->lock);
            registryNames.append(computer->name);
        }
        EXPECT_EQ(registryNames, row.namesAfter);
        EXPECT_EQ(QSettings().contains(route), row.routeAfter);
        // The model must go before the registry it points to. Leaving this to the next start()
        // would reverse the order, because start() replaces the registry first.
        model.reset();
        manager.reset();
    }
}

TEST_F(ComputerModelTest, DeviceInfoAndNameForEndpoint) {
    start();
    changeHost(*manager, hostNamed(*manager, QStringLiteral("bravo")), [](NvComputer& c) {
        c.state = NvComputer::HS_ONLINE;
        c.pairState = NvComputer::PS_PAIRED;
        c.isSupportedServerVersion = true;
    });
    // The maps are compared as a whole, so an additional key fails the test just like a wrong
    // value. The index is bravo's row between Alpha and Charlie.
    const QVariantMap expected = {{QStringLiteral("index"), 1},
                                  {QStringLiteral("name"), QStringLiteral("bravo")},
                                  {QStringLiteral("endpoint"), QStringLiteral("127.0.0.52")},
                                  {QStringLiteral("online"), true},
                                  {QStringLiteral("supported"), true},
                                  {QStringLiteral("paired"), true},
                                  {QStringLiteral("busy"), false}};
    EXPECT_EQ(model->deviceInfo(BRAVO_ID), expected);
    EXPECT_TRUE(model->deviceInfo(BRAVO_ID.toLower()).isEmpty());
    EXPECT_TRUE(model->deviceInfo(QStringLiteral("nobody")).isEmpty());
    EXPECT_EQ(model->nameForEndpoint(QStringLiteral("127.0.0.53")), QStringLiteral("Charlie"));
    // The lookup takes the address without a port, in the form the endpoint role returns; the same
    // host with `:47989` added is not found.
    EXPECT_TRUE(model->nameForEndpoint(QStringLiteral("127.0.0.53:47989")).isEmpty());
    EXPECT_TRUE(model->nameForEndpoint(QStringLiteral("127.0.0.99")).isEmpty());
    const QString pin = model->generatePinString();
    EXPECT_EQ(pin.size(), 4);
    // toUInt gives 0 for text that is not a number, so the range check alone would accept `abcd`.
    // The digit check on the first character rules that out, and the size check requires leading
    // zeros, as in `0042`.
    EXPECT_TRUE(pin.toUInt() <= 9999 && pin.at(0).isDigit());
}

TEST_F(ComputerModelTest, OnlyMembershipOrOrderChangesResetTheModel) {
    start();
    NvComputer* bravo = hostNamed(*manager, QStringLiteral("bravo"));
    // A change of state moves no row, so a refresh of row 1 is enough. A reset would make views
    // drop their selection and scroll position.
    changeHost(*manager, bravo, [](NvComputer& c) { c.state = NvComputer::HS_ONLINE; });
    EXPECT_EQ(announcements->lines(), QStringList{QStringLiteral("data 1 all")});

    // A rename that keeps the order refreshes the row; one that changes it resets.
    announcements->clear();
    // Only the case changes, and the name still sorts between Alpha and Charlie.
    manager->renameHost(bravo, QStringLiteral("Bravo"));
    EXPECT_EQ(announcements->lines(), QStringList{QStringLiteral("data 1 all")});
    announcements->clear();
    // The new name sorts after Charlie, so the host moves from row 1 to row 2 and the rows no
    // longer match what the views hold.
    manager->renameHost(bravo, QStringLiteral("Zulu"));
    EXPECT_EQ(announcements->lines(), QStringList{QStringLiteral("reset")});
    EXPECT_EQ(nameAt(2), QStringLiteral("Zulu"));

    // A host removed behind the model's back, then an update of another host.
    announcements->clear();
    manager->deleteHost(hostNamed(*manager, QStringLiteral("Alpha")));
    waitForTasks();
    // Waits until the registry itself has dropped the host, so that the following update meets a
    // model whose rows are out of step with it.
    ASSERT_TRUE(waitUntil([&] { return manager->getComputers().size() == 2; }));
    settleEvents(50);
    changeHost(*manager, hostNamed(*manager, QStringLiteral("Charlie")),
               [](NvComputer& c) { c.currentGameId = 3; });
    // Only the first announcement is fixed; others may follow it. Reading it with value() gives an
    // empty text when there was none, so the test fails cleanly instead of reading outside the
    // list.
    EXPECT_EQ(announcements->lines().value(0), QStringLiteral("reset"));
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(nameAt(0), QStringLiteral("Charlie"));

    // A host added by address.
    auto host = startHostApi(hostConfig("127.0.0.54", "Echo"));
    announcements->clear();
    manager->addNewHostManually(typedAddress(*host));
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 3; }));
    EXPECT_EQ(announcements->lines().value(0), QStringLiteral("reset"));
    // Echo sorts between Charlie and Zulu, so it lands in row 1 and not at the end.
    EXPECT_EQ(nameAt(1), QStringLiteral("Echo"));
}

TEST_F(ComputerModelTest, DiagnosticSessionOnlyForAnIdlePairedOnlineHostWithADesktopApp) {
    // One state of bravo and the app that a diagnostic session should start. Zero can stand for no
    // session because an app with ID 0 must not give one either, as one of the rows checks.
    struct Row {
        const char* name;
        QList<NvApp> apps;
        int running;
        NvComputer::PairState pairState;
        NvComputer::HostState state;
        int expectedAppId; // 0: no session
    };
    const auto paired = NvComputer::PS_PAIRED;
    const auto online = NvComputer::HS_ONLINE;
    // The name must match in full, though not in case: `DESKTOP` is accepted, but `Desktop Mode`
    // and `桌面` with a trailing blank are not. With two matches the first in the list wins, 8 and
    // not 9. The last three rows each break one condition, a running app, the pairing or the
    // connection, while a fitting app is present.
    const Row rows[] = {
        {"DESKTOP",
         {app(3, QStringLiteral("Steam")), app(5, QStringLiteral("DESKTOP"))},
         0,
         paired,
         online,
         5},
        {"桌面", {app(6, QStringLiteral("桌面"))}, 0, paired, online, 6},
        {"the first of two",
         {app(8, QStringLiteral("desktop")), app(9, QStringLiteral("Desktop"))},
         0,
         paired,
         online,
         8},
        {"a desktop app with ID 0", {app(0, QStringLiteral("Desktop"))}, 0, paired, online, 0},
        {"no desktop app",
         {app(3, QStringLiteral("Desktop Mode")), app(4, QStringLiteral("桌面 "))},
         0,
         paired,
         online,
         0},
        {"busy", {app(5, QStringLiteral("Desktop"))}, 5, paired, online, 0},
        {"unpaired", {app(5, QStringLiteral("Desktop"))}, 0, NvComputer::PS_UNPAIRED, online, 0},
        {"offline", {app(5, QStringLiteral("Desktop"))}, 0, paired, NvComputer::HS_OFFLINE, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        changeHost(*manager, hostNamed(*manager, QStringLiteral("bravo")), [&](NvComputer& c) {
            c.appList = row.apps;
            c.currentGameId = row.running;
            c.pairState = row.pairState;
            c.state = row.state;
        });
        // The session comes back without a parent, so the caller owns it. The unique_ptr deletes
        // it at the end of each round, and the parent check below guards that contract: a QObject
        // parent would claim the session too.
        std::unique_ptr<Session> session(model->createDiagnosticSession(1));
        if (row.expectedAppId == 0) {
            EXPECT_EQ(session, nullptr);
        } else {
            ASSERT_NE(session, nullptr);
            EXPECT_TRUE(session->diagnosticMode);
            EXPECT_EQ(session->app.id, row.expectedAppId);
            EXPECT_EQ(session->computer->uuid, BRAVO_ID);
            // The session must use the shared preferences object itself, so the pointers are
            // compared and not the settings.
            EXPECT_EQ(session->preferences, StreamingPreferences::instance());
            EXPECT_EQ(session->parent(), nullptr);
        }
        model.reset();
        manager.reset();
    }
}

TEST_F(ComputerModelTest, SessionForTheCurrentGame) {
    start();
    // The running game is deliberately the second app, so taking the first entry, or the desktop
    // app as a diagnostic session does, would fail the name check.
    changeHost(*manager, hostNamed(*manager, QStringLiteral("Alpha")), [](NvComputer& c) {
        c.appList = {app(1, QStringLiteral("Desktop")), app(7, QStringLiteral("Game"))};
        c.currentGameId = 7;
        c.state = NvComputer::HS_ONLINE;
        c.pairState = NvComputer::PS_PAIRED;
    });
    std::unique_ptr<Session> session(model->createSessionForCurrentGame(0));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->app.name, QStringLiteral("Game"));
    EXPECT_FALSE(session->diagnosticMode);
    EXPECT_EQ(session->parent(), nullptr);

    // A running ID that the host's list lacks.
    changeHost(*manager, hostNamed(*manager, QStringLiteral("Alpha")),
               [](NvComputer& c) { c.currentGameId = 9; });
    // ID 9 matches neither of the listed apps, 1 and 7, so there is nothing to resume and the
    // result is null.
    EXPECT_EQ(model->createSessionForCurrentGame(0), nullptr);
}

TEST_F(ComputerModelTest, PairingAgainstATestHost) {
    // Does not use start(), since the seeded hosts have nothing listening and pairing needs a host
    // that answers.
    auto host = startHostApi(hostConfig("127.0.0.55", "Foxtrot"));
    prepareRegistryTest();
    manager = std::make_unique<ComputerManager>(StreamingPreferences::instance());
    RegistrySignals registry(*manager);
    manager->addNewHostManually(typedAddress(*host));
    // Row 0 exists only once the host has been added, so the model is created after this signal.
    // The recorder was attached before the request so that the signal cannot be missed.
    ASSERT_TRUE(waitUntil([&] { return registry.count(QStringLiteral("added true false")) == 1; }));
    model = std::make_unique<ComputerModel>();
    ModelSignals seen(*model);
    model->initialize(manager.get());
    QSignalSpy outcome(model.get(), &ComputerModel::pairingCompleted);

    // The host is given its PIN before the model asks to pair, so it is ready when the request
    // arrives. 1111 against 4821 makes the first attempt fail.
    host->pairing().enterPin("1111");
    model->pairComputer(0, QStringLiteral("4821"));
    ASSERT_TRUE(waitUntil([&] { return outcome.size() == 1; }));
    // The signal's argument tells the outcome: a null value means success, and a failure carries a
    // message, which must not be empty.
    EXPECT_FALSE(outcome.at(0).at(0).isNull());
    EXPECT_FALSE(outcome.at(0).at(0).toString().isEmpty());

    host->pairing().enterPin("4821");
    model->pairComputer(0, QStringLiteral("4821"));
    // The spy keeps the first outcome, so the second attempt is complete at size 2 and its result
    // is at index 1. It also shows that a failed attempt does not block a later one.
    ASSERT_TRUE(waitUntil([&] { return outcome.size() == 2; }));
    EXPECT_TRUE(outcome.at(1).at(0).isNull());
    EXPECT_TRUE(model->data(model->index(0), ComputerModel::PairedRole).toBool());
}

// A reset can land between the page's menu opening and the click: such a row is refused, not read.
TEST_F(ComputerModelTest, RowsOutsideTheListDoNothing) {
    start();
    QSignalSpy outcome(model.get(), &ComputerModel::pairingCompleted);
    // Three rows exist, so 3 is the first invalid row and -1 lies below the range; both ends are
    // tried.
    model->deleteComputer(3);
    model->deleteComputer(-1);
    model->pairComputer(3, QStringLiteral("1234"));
    model->renameComputer(7, QStringLiteral("X"));
    model->wakeComputer(3);
    EXPECT_EQ(model->createDiagnosticSession(3), nullptr);
    EXPECT_EQ(model->createSessionForCurrentGame(-1), nullptr);
    // A call that was wrongly accepted might act only later, on a task or a queued event. Waiting
    // here keeps the checks below from passing too early.
    waitForTasks();
    settleEvents(50);
    EXPECT_EQ(manager->getComputers().size(), 3);
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_TRUE(announcements->lines().isEmpty());
    EXPECT_EQ(outcome.size(), 0);
    for (const char* call : {"deleteComputer", "pairComputer", "renameComputer", "wakeComputer",
                             "createDiagnosticSession", "createSessionForCurrentGame"}) {
        // Doing nothing is not enough: each refused call must leave a log message with its own
        // method name. The name is added to the failure text because the loop would otherwise not
        // tell which one is missing.
        EXPECT_TRUE(QtLogCapture::contains(QLatin1String(call))) << call;
    }
}
