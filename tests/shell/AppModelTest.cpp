// The app grid model over a real registry: the order a list is built in, a seeded random walk of host
// app lists diffed row by row, the running flag, the two marks, the session of a row, box art from a
// test host and an app the host starts listing while it is polled.
#include "AppModel.h"
#include "AppPaths.h"
#include "HostApiTestSupport.h"
#include "ModelTestSupport.h"
#include "QtLogCapture.h"
#include "RegistryTestSupport.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QReadLocker>
#include <QSignalSpy>

#include <map>
#include <random>

using namespace twtest;

// GoogleTest finds this overload through the argument's type, so it must stay visible from the
// namespace of NvApp and cannot move into the unnamed one below. The random walk compares whole
// records, and a mismatch there prints these fields.
void PrintTo(const NvApp& a, std::ostream* os) {
    *os << a.id << " \"" << a.name.toStdString() << "\" hdr " << a.hdrSupported << " collector "
        << a.isAppCollectorGame << " hidden " << a.hidden << " direct " << a.directLaunch;
}

namespace {

// Besides naming the seeded host, this is the folder name of its box art cache, which the box art
// test deletes, and the uuid a created session must carry.
const QString HOST_ID = QStringLiteral("DDDDDDDD-0000-0000-0000-000000000004");

NvApp app(int id, const QString& name, bool hidden = false) {
    NvApp a;
    a.id = id;
    a.name = name;
    a.hidden = hidden;
    return a;
}

// A test calls start() and then newModel(), which needs the manager. The models it makes stay
// alive until TearDown, so references returned by newModel() remain valid when further models are
// added: the vector moves the pointers, not the models.
class AppModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareRegistryTest();
        StreamingPreferences::instance()->detectNetworkBlocking = false;
    }
    // The order matters: background tasks finish first, then the models go, and the manager they
    // were given as a raw pointer goes last.
    void TearDown() override {
        waitForTasks();
        models.clear();
        manager.reset();
    }

    // The order of the apps passed in is the host's own order, which decides ties in the grid. One
    // host is seeded, so it is row 0 of the manager.
    void start(const QList<NvApp>& apps) {
        manager =
            registryWith({seededHost(HOST_ID, QStringLiteral("Den"), QStringLiteral("127.0.0.61"), apps)});
        host = manager->getComputers().value(0);
    }

    // A new model of the host, with its announcements recorded.
    AppModel& newModel(bool showHidden) {
        models.push_back({std::make_unique<AppModel>(), nullptr});
        AppModel& model = *models.back().model;
        // Recording begins before initialize() and is wiped after it, so a test sees what happens
        // after the build and none of the build itself.
        models.back().seen = std::make_unique<ModelSignals>(model);
        model.initialize(manager.get(), 0, showHidden);
        models.back().seen->clear();
        return model;
    }
    // Belongs to the newest model. Once a test makes a second one, the records of the first can no
    // longer be reached through here.
    ModelSignals& seen() { return *models.back().seen; }

    static QStringList names(const AppModel& model) {
        QStringList result;
        for (int row = 0; row < model.rowCount(); row++) {
            result.append(model.data(model.index(row), AppModel::NameRole).toString());
        }
        return result;
    }
    static int rowOf(const AppModel& model, int appId) {
        for (int row = 0; row < model.rowCount(); row++) {
            if (model.data(model.index(row), AppModel::AppIdRole).toInt() == appId) {
                return row;
            }
        }
        return -1;
    }
    // Returns a copy taken under the host's read lock, so the caller can walk it without holding
    // the lock while the list changes.
    QList<NvApp> hostApps() {
        QReadLocker locker(&host->lock);
        return host->appList;
    }

    // Members are destroyed in reverse order, so the recorder goes before the model it listens to.
    struct Entry {
        std::unique_ptr<AppModel> model;
        std::unique_ptr<ModelSignals> seen;
    };
    std::unique_ptr<ComputerManager> manager;
    // Obtained from the manager and not freed here. It has to be fetched again whenever the
    // manager is replaced.
    NvComputer* host = nullptr;
    std::vector<Entry> models;
};

} // namespace

TEST_F(AppModelTest, BuiltFromEmptyIsSortedByLowerCaseNameWithTiesInHostOrder) {
    start({app(1, QStringLiteral("beta")), app(2, QStringLiteral("Alpha")), app(3, QStringLiteral("alpha")),
           app(4, QStringLiteral("_under"), true), app(5, QStringLiteral("ALPHA")),
           app(6, QStringLiteral("Gamma"))});
    // Apps 2, 3 and 5 all become "alpha" when lower-cased, so they keep the order 2, 3, 5. App 4
    // is hidden and left out here.
    const AppModel& shown = newModel(false);
    EXPECT_EQ(names(shown),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("ALPHA"),
                           QStringLiteral("beta"), QStringLiteral("Gamma")}));
    // The underscore is 0x5F, between 'A' at 0x41 and 'a' at 0x61, so sorting by upper-cased names
    // would move this row from first to last.
    const AppModel& all = newModel(true);
    // "_" sorts after the upper-case letters but before the lower-cased names.
    EXPECT_EQ(names(all).value(0), QStringLiteral("_under"));
    EXPECT_EQ(all.rowCount(), 6);
    const QHash<int, QByteArray> roles = all.roleNames();
    EXPECT_EQ(roles.size(), 7);
    // 256 is Qt::UserRole, where custom roles begin. The recorded lines in other tests quote these
    // numbers too: 257 for the running flag and 258 for box art.
    EXPECT_EQ(roles.value(256), "name");
    EXPECT_EQ(roles.value(262), "appCollectorGame");
}

// Each step changes the host's list as a host or the user would and announces it; the rows must then
// hold exactly the apps the rules give, and only changed apps may see a data change.
TEST_F(AppModelTest, RandomWalkOfHostListsIsDiffedRowByRow) {
    // "Alpha" and "alpha", "Zed" and "zed", "mid" and "Mid" are equal once lower-cased, so the
    // walk often produces ties.
    const QStringList pool = {QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("Beta"),
                              QStringLiteral("delta"), QStringLiteral("Zed"),   QStringLiteral("zed"),
                              QStringLiteral("mid"),   QStringLiteral("Mid")};
    for (bool showHidden : {false, true}) {
        SCOPED_TRACE(showHidden ? "hidden apps shown" : "hidden apps not shown");
        // SetUp ran once for the whole test, so the second pass clears up by itself, again with
        // the models before their manager.
        models.clear();
        manager.reset();
        prepareRegistryTest();
        start({app(1, QStringLiteral("Desktop")), app(2, QStringLiteral("Mid"), true)});
        AppModel& model = newModel(showHidden);
        // Fixed seeds and plain remainders repeat the same walk on each run, so a failing step
        // number can be reproduced.
        std::mt19937 random(showHidden ? 7 : 11);
        // Ids are not reused, so an id found both before and after a step is the same app and not
        // a new one in its place.
        int nextId = 3;
        // The record of each app id as the row showed it when the host announced it.
        std::vector<int> changedIds;
        // The row is turned into an app id inside the signal, because rows inserted or removed
        // later in the same update would make the number point at another app.
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& from, const QModelIndex&) {
                             changedIds.push_back(model.data(from, AppModel::AppIdRole).toInt());
                         });
        for (int step = 0; step < 300; step++) {
            SCOPED_TRACE(step);
            std::map<int, NvApp> before;
            for (const NvApp& a : hostApps()) {
                before[a.id] = a;
            }
            // Taken before the change because an app hidden while it has a row keeps that row, so
            // the expected result depends on what was shown.
            QSet<int> shownBefore;
            for (int row = 0; row < model.rowCount(); row++) {
                shownBefore.insert(model.data(model.index(row), AppModel::AppIdRole).toInt());
            }
            changedIds.clear();
            changeHost(*manager, host, [&](NvComputer& c) {
                QList<NvApp>& apps = c.appList;
                // Kind, position and name are drawn on each step, whether the kind uses them or
                // not. An empty list gives position -1, which forces an insertion below.
                const int kind = int(random() % 6);
                const qsizetype pick = apps.isEmpty() ? -1 : qsizetype(random() % apps.size());
                const QString name = pool[int(random() % pool.size())];
                if (kind == 0 || pick < 0) {
                    // The remainder is taken of size + 1 so that the new app can also land at the
                    // very end. About one new app in four starts hidden.
                    apps.insert(qsizetype(random() % (apps.size() + 1)),
                                app(nextId++, name, random() % 4 == 0));
                } else if (kind == 1) {
                    apps.removeAt(pick);
                } else if (kind == 2) {
                    // The drawn name may equal the present one. The record is then unchanged, and
                    // a data change for it would fail the check at the end of the step.
                    apps[pick].name = name;
                } else if (kind == 3) {
                    apps[pick].hdrSupported = !apps[pick].hdrSupported;
                    apps[pick].isAppCollectorGame = random() % 2 == 0;
                } else if (kind == 4) {
                    apps[pick].hidden = !apps[pick].hidden;
                }
                // kind 5 changes nothing.
            });

            const QList<NvApp> now = hostApps();
            std::map<int, NvApp> expected;
            for (const NvApp& a : now) {
                // With hidden apps not shown, an app that has a row and is hidden in this step
                // stays expected, while one that was hidden before and had no row stays out until
                // it is unhidden. A removed app is not in the new list and so drops out either
                // way.
                if (showHidden || !a.hidden || shownBefore.contains(a.id)) {
                    expected[a.id] = a;
                }
            }
            std::map<int, NvApp> rows;
            for (int row = 0; row < model.rowCount(); row++) {
                const QModelIndex index = model.index(row);
                NvApp shown;
                shown.id = model.data(index, AppModel::AppIdRole).toInt();
                shown.name = model.data(index, AppModel::NameRole).toString();
                shown.hidden = model.data(index, AppModel::HiddenRole).toBool();
                shown.isAppCollectorGame = model.data(index, AppModel::AppCollectorGameRole).toBool();
                // No HDR value is read from the row, so the expected one is copied in and cannot
                // cause a mismatch. The count() test keeps operator[] from adding an entry to the
                // expected map, which would spoil the size comparison below.
                shown.hdrSupported = expected.count(shown.id) ? expected[shown.id].hdrSupported : false;
                EXPECT_TRUE(rows.emplace(shown.id, shown).second) << "app " << shown.id << " shown twice";
            }
            // Equal sizes, together with each shown id being expected, prove that both sets are
            // the same. Stopping at an unexpected id also keeps the lookup after it from inserting
            // one.
            ASSERT_EQ(rows.size(), expected.size());
            for (const auto& [id, shown] : rows) {
                ASSERT_TRUE(expected.count(id)) << "app " << id << " should not be shown";
                EXPECT_EQ(shown, expected[id]) << "app " << id;
            }
            // An app inserted in this step has no earlier record, so a data change for it fails as
            // well: its insertion already announced it.
            for (int id : changedIds) {
                EXPECT_TRUE(before.count(id) && before[id] != expected[id])
                    << "app " << id << " did not change";
            }
        }
        // Built anew from the last list, the rows are in order.
        const AppModel& fresh = newModel(showHidden);
        // The steps above compare maps keyed by id and say nothing about order. Lower-casing both
        // sides makes tied names identical strings, so either order of "Mid" and "mid" passes.
        QStringList lowered = names(fresh);
        for (QString& name : lowered) {
            name = name.toLower();
        }
        QStringList sorted = lowered;
        std::stable_sort(sorted.begin(), sorted.end());
        EXPECT_EQ(lowered, sorted);
    }
}

TEST_F(AppModelTest, RunningAppUpdatesAndLoss) {
    start({app(1, QStringLiteral("Alpha")), app(2, QStringLiteral("Beta")), app(3, QStringLiteral("Gamma"))});
    AppModel& model = newModel(false);
    QSignalSpy lost(&model, &AppModel::computerLost);
    EXPECT_TRUE(model.getRunningAppName().isNull());
    EXPECT_EQ(model.getRunningAppId(), 0);

    // A recorded line gives the kind of change, the row and the role: here row 0, role 257.
    changeHost(*manager, host, [](NvComputer& c) { c.currentGameId = 1; });
    EXPECT_EQ(seen().lines(), QStringList{QStringLiteral("data 0 257")});
    seen().clear();
    // When the game moves from app 1 to app 3, the row that gains the flag is announced before the
    // row that loses it.
    changeHost(*manager, host, [](NvComputer& c) { c.currentGameId = 3; });
    EXPECT_EQ(seen().lines(), (QStringList{QStringLiteral("data 2 257"), QStringLiteral("data 0 257")}));
    EXPECT_TRUE(model.data(model.index(2), AppModel::RunningRole).toBool());
    EXPECT_FALSE(model.data(model.index(0), AppModel::RunningRole).toBool());
    EXPECT_EQ(model.getRunningAppName(), QStringLiteral("Gamma"));
    EXPECT_EQ(model.getRunningAppId(), 3);

    // An update that changes nothing, and a running ID no app has.
    seen().clear();
    changeHost(*manager, host, [](NvComputer&) {});
    EXPECT_TRUE(seen().lines().isEmpty());
    // No row can gain the flag for id 99, so the single announcement is row 2 losing it, and the
    // name is null again as it was with nothing running.
    changeHost(*manager, host, [](NvComputer& c) { c.currentGameId = 99; });
    EXPECT_EQ(seen().lines(), QStringList{QStringLiteral("data 2 257")});
    EXPECT_TRUE(model.getRunningAppName().isNull());

    seen().clear();
    // The host goes offline and its list empties in one announcement. The loss is signalled and
    // the three rows stay, so the grid is not emptied by a host that drops out.
    changeHost(*manager, host, [](NvComputer& c) {
        c.state = NvComputer::HS_OFFLINE;
        c.appList.clear();
    });
    EXPECT_EQ(lost.size(), 1);
    EXPECT_TRUE(seen().lines().isEmpty());
    EXPECT_EQ(model.rowCount(), 3);
    // A host that is online but no longer paired counts as lost too, which gives the second
    // signal.
    changeHost(*manager, host, [](NvComputer& c) {
        c.state = NvComputer::HS_ONLINE;
        c.pairState = NvComputer::PS_UNPAIRED;
    });
    EXPECT_EQ(lost.size(), 2);
}

TEST_F(AppModelTest, DirectLaunchAndHiddenMarks) {
    start({app(1, QStringLiteral("Alpha")), app(2, QStringLiteral("Beta")), app(3, QStringLiteral("Gamma"))});
    // The names are already in alphabetical order, so the positions in the host's list and the
    // rows are the same numbers throughout this test.
    changeHost(*manager, host, [](NvComputer& c) {
        c.appList[0].directLaunch = true;
        c.appList[2].directLaunch = true;
    });
    AppModel& model = newModel(false);
    auto marks = [&] {
        QList<bool> result;
        for (const NvApp& a : hostApps()) {
            result.append(a.directLaunch);
        }
        return result;
    };
    // Rows 0 and 2 are both marked, and the lower one is reported.
    EXPECT_EQ(model.getDirectLaunchAppIndex(), 0);
    // Clearing one mark leaves the other; setting one clears every other.
    model.setAppDirectLaunch(0, false);
    EXPECT_EQ(marks(), (QList<bool>{false, false, true}));
    EXPECT_EQ(model.getDirectLaunchAppIndex(), 2);
    model.setAppDirectLaunch(1, true);
    EXPECT_EQ(marks(), (QList<bool>{false, true, false}));
    EXPECT_EQ(model.getDirectLaunchAppIndex(), 1);

    seen().clear();
    // Hiding announces the whole row without naming a role and does not remove it. The model built
    // afterwards leaves the app out.
    model.setAppHidden(1, true);
    EXPECT_EQ(seen().lines(), QStringList{QStringLiteral("data 1 all")});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(model.data(model.index(1), AppModel::HiddenRole).toBool());
    const AppModel& fresh = newModel(false);
    EXPECT_EQ(names(fresh), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")}));

    // Rows outside the list are refused.
    QtLogCapture::clear();
    // Three rows make 3 the first index past the end, and -1 lies below the start. Both calls must
    // log and leave the marks as they were.
    model.setAppHidden(3, true);
    model.setAppDirectLaunch(-1, true);
    EXPECT_EQ(marks(), (QList<bool>{false, true, false}));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("setAppHidden")));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("setAppDirectLaunch")));
}

TEST_F(AppModelTest, MetaObjectOrder) {
    // Qt numbers signals first, then slots, then invokable methods, each group in declaration
    // order, so moving a declaration in the class changes this list.
    EXPECT_EQ(methodNames(AppModel::staticMetaObject),
              (QStringList{"computerLost", "handleComputerStateChanged", "handleBoxArtLoaded", "initialize",
                           "createSessionForApp", "getDirectLaunchAppIndex", "getRunningAppId",
                           "getRunningAppName", "quitRunningApp", "setAppHidden", "setAppDirectLaunch"}));
}

TEST_F(AppModelTest, SessionForAShownRow) {
    start({app(1, QStringLiteral("beta")), app(2, QStringLiteral("Alpha"))});
    AppModel& model = newModel(false);
    // Sorting puts "Alpha", id 2, in row 0 and "beta", id 1, in row 1. Getting id 1 back shows
    // that the argument is a row and not a position in the host's list. The session has no parent,
    // so the caller owns it.
    std::unique_ptr<Session> session(model.createSessionForApp(1));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->app.id, 1);
    EXPECT_EQ(session->computer->uuid, HOST_ID);
    EXPECT_EQ(session->preferences, StreamingPreferences::instance());
    EXPECT_EQ(session->parent(), nullptr);
    QtLogCapture::clear();
    EXPECT_EQ(model.createSessionForApp(2), nullptr);
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("createSessionForApp")));
}

TEST_F(AppModelTest, HostRowOutsideTheRegistryLeavesTheModelEmpty) {
    start({app(1, QStringLiteral("Alpha"))});
    AppModel model;
    ModelSignals seenHere(model);
    // The registry holds one host, so index 1 is out of range. The model must then put up with a
    // quit request and a later change of a host it does not follow.
    model.initialize(manager.get(), 1, false);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("initialize")));
    model.quitRunningApp();
    changeHost(*manager, host, [](NvComputer& c) { c.currentGameId = 1; });
    EXPECT_TRUE(seenHere.lines().isEmpty());
}

TEST_F(AppModelTest, BoxArtArrivesAsOneRowChange) {
    twtesthost::HostApiConfig config = hostConfig("127.0.0.62", "Den");
    config.assetPng = twtesthost::makePngWithFfmpeg(32, 24);
    auto server = startHostApi(config);
    // A picture left in the cache by an earlier run could be shown straight away, and then no
    // arrival would be announced.
    QDir(AppPaths::getBoxArtCacheDir() + QLatin1Char('/') + HOST_ID).removeRecursively();
    start({app(1, QStringLiteral("Alpha")), app(2, QStringLiteral("Beta"))});
    // The host was seeded with another address, so it is pointed at the test server, with its
    // ports and certificate, before any picture is requested.
    changeHost(*manager, host, [&](NvComputer& c) {
        c.activeAddress = NvHostAddress(QStringLiteral("127.0.0.62"), quint16(server->httpPort()));
        c.activeHttpsPort = quint16(server->httpsPort());
        c.serverCert = qtCertificate(hostApiCertificates().host);
    });
    AppModel& model = newModel(false);
    // Reading the role is what starts the load. The placeholder comes back at once, and the
    // picture follows as a change of this row.
    EXPECT_EQ(model.data(model.index(1), AppModel::BoxArtRole).toUrl(),
              QUrl(QStringLiteral("qrc:/res/no_app_image.png")));
    ASSERT_TRUE(waitUntil([&] { return !seen().lines().isEmpty(); }));
    // The extra wait gives a second announcement time to appear, so that the comparison below
    // would catch it.
    settleEvents(100);
    EXPECT_EQ(seen().lines(), QStringList{QStringLiteral("data 1 258")});
    EXPECT_TRUE(model.data(model.index(1), AppModel::BoxArtRole).toUrl().isLocalFile());

    // A picture that arrives for an app no longer shown.
    server->setFault("appasset", twtesthost::ApiFault::Hold);
    seen().clear();
    model.data(model.index(0), AppModel::BoxArtRole);
    // The request must have reached the server before the app is removed, or there would be no
    // late picture to handle.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& request : server->requests()) {
            if (request.command == "appasset" && request.arguments.count("appid") &&
                request.arguments.at("appid") == "1") {
                return true;
            }
        }
        return false;
    }));
    changeHost(*manager, host, [](NvComputer& c) { c.appList.removeFirst(); });
    // Cleared after the removal, so the message awaited next must come from the late picture.
    QtLogCapture::clear();
    server->releaseHeld();
    ASSERT_TRUE(waitUntil(
        [&] { return QtLogCapture::contains(QStringLiteral("App not found for box art callback:")); }));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Alpha")));
    EXPECT_EQ(seen().lines(), QStringList{QStringLiteral("remove 0")});
}

TEST_F(AppModelTest, AnAppTheHostStartsListingIsInsertedAtItsPlace) {
    twtesthost::HostApiConfig config = hostConfig("127.0.0.63", "Den");
    config.apps = {{10, "Alpha"}, {11, "Gamma"}};
    auto server = startHostApi(config);
    writeSavedHosts(QStringLiteral("hosts"),
                    {savedHostFor(*server, TEST_HOST_UUID, QStringLiteral("Den"), true)});
    // This test leaves start() aside and polls a real server from a saved host, so the app list
    // arrives the way it does in use.
    manager = std::make_unique<ComputerManager>(StreamingPreferences::instance());
    host = manager->getComputers().value(0);
    manager->startPolling();
    ASSERT_TRUE(waitUntil([&] { return hostApps().size() == 2; }));
    AppModel& model = newModel(false);
    ASSERT_EQ(names(model), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
    // "beta" belongs in row 1 when case is ignored. A comparison by character code would put it
    // after "Gamma", in row 2.
    server->setApps({{10, "Alpha"}, {11, "Gamma"}, {12, "beta"}});
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 3; }));
    manager->stopPollingAsync();
    EXPECT_EQ(seen().lines(), QStringList{QStringLiteral("insert 1")});
    EXPECT_EQ(names(model),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Gamma")}));
}
