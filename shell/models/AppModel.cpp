/*
 * Turns one host's app list into list rows and keeps them current. An announcement of the
 * ComputerManager arrives in handleComputerStateChanged, which copies the host's fields under its
 * lock, lets updateAppList turn differences into row signals and then refreshes the running flag.
 * The two setters go the other way: they edit the host record and hand the change to the manager,
 * without touching the rows. m_AllApps is the last full list seen and m_VisibleApps holds the
 * rows. initialize comes first, since it supplies the host.
 */
#include "AppModel.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace {

// The first row of `apps` with this ID, or -1.
qsizetype rowOfId(const QList<NvApp>& apps, int appId) {
    for (qsizetype row = 0; row < apps.size(); row++) {
        if (apps[row].id == appId) {
            return row;
        }
    }
    return -1;
}

} // namespace

AppModel::AppModel(QObject* parent) : QAbstractListModel(parent) {
    connect(&m_BoxArtManager, &BoxArtManager::boxArtLoadComplete, this, &AppModel::handleBoxArtLoaded);
}

void AppModel::initialize(ComputerManager* computerManager, int computerIndex, bool showHiddenGames) {
    m_ComputerManager = computerManager;
    connect(computerManager, &ComputerManager::computerStateChanged, this,
            &AppModel::handleComputerStateChanged);
    const QList<NvComputer*> computers = computerManager->getComputers();
    if (computerIndex < 0 || computerIndex >= computers.size()) {
        qWarning() << "AppModel: initialize ignores the host row" << computerIndex << "outside the list of"
                   << computers.size();
        return;
    }
    m_Computer = computers[computerIndex];
    // Set before updateAppList runs, because the filter there reads it.
    m_ShowHiddenGames = showHiddenGames;
    QList<NvApp> apps;
    {
        // The lock covers the copying only. Views answer the row signals of updateAppList by
        // calling data(), which takes this lock again for the running flag.
        QReadLocker locker(&m_Computer->lock);
        m_CurrentGameId = m_Computer->currentGameId;
        apps = m_Computer->appList;
    }
    updateAppList(apps);
}

void AppModel::updateAppList(const QList<NvApp>& newList) {
    m_AllApps = newList;

    // A hidden app keeps the row it has, so that hiding one does not take it off the page at once.
    QList<NvApp> candidates;
    for (const NvApp& app : newList) {
        // Without showing hidden games, an app with a row that has just been hidden passes by the
        // third test and keeps its row, while a hidden app without one is left out.
        if (m_ShowHiddenGames || !app.hidden || rowOfId(m_VisibleApps, app.id) >= 0) {
            candidates.append(app);
        }
    }

    // The row advances only when it is kept: after a removal the next app has moved into the same
    // row number.
    for (qsizetype row = 0; row < m_VisibleApps.size();) {
        const qsizetype candidate = rowOfId(candidates, m_VisibleApps[row].id);
        if (candidate < 0) {
            beginRemoveRows(QModelIndex(), int(row), int(row));
            m_VisibleApps.removeAt(row);
            endRemoveRows();
            continue;
        }
        // A changed app is replaced in place. A new name does not move its row, as names are
        // compared only when a row is inserted.
        if (candidates[candidate] != m_VisibleApps[row]) {
            m_VisibleApps[row] = candidates[candidate];
            emit dataChanged(index(int(row)), index(int(row)));
        }
        row++;
    }

    for (const NvApp& app : candidates) {
        // This also drops a repeated ID in the new list, since the first one has its row by now.
        if (rowOfId(m_VisibleApps, app.id) >= 0) {
            continue;
        }
        const QString name = app.name.toLower();
        qsizetype place = 0;
        // Stops at the first greater name, so equal names keep their order of arrival. With rows
        // "Alpha" and "Delta", "Beta" passes "alpha", stops at "delta" and gets row 1.
        while (place < m_VisibleApps.size() && !(m_VisibleApps[place].name.toLower() > name)) {
            place++;
        }
        beginInsertRows(QModelIndex(), int(place), int(place));
        m_VisibleApps.insert(place, app);
        endInsertRows();
    }
}

void AppModel::handleComputerStateChanged(NvComputer* computer) {
    // A model whose initialize refused its index is connected too and has no host; the second test
    // covers it.
    if (computer != m_Computer || m_Computer == nullptr) {
        return;
    }
    NvComputer::HostState state;
    NvComputer::PairState pairState;
    int currentGameId;
    QList<NvApp> apps;
    {
        QReadLocker locker(&computer->lock);
        state = computer->state;
        pairState = computer->pairState;
        currentGameId = computer->currentGameId;
        apps = computer->appList;
    }
    // The rows and the last running ID stay as they were, and the signal repeats with each
    // announcement while the host is in this state.
    if (state == NvComputer::HS_OFFLINE || pairState == NvComputer::PS_UNPAIRED) {
        emit computerLost();
        return;
    }
    // The list comes first, so that a game that arrives and runs in the same announcement already
    // has its row below.
    if (apps != m_AllApps) {
        updateAppList(apps);
    }
    if (currentGameId != m_CurrentGameId) {
        const QList<int> running = {RunningRole};
        const qsizetype newRow = rowOfId(m_VisibleApps, currentGameId);
        if (newRow >= 0) {
            emit dataChanged(index(int(newRow)), index(int(newRow)), running);
        }
        // m_CurrentGameId still holds the previous game here and may be overwritten only after
        // this lookup. On a change from 5 to 8 both rows are announced; an ID without a row is
        // skipped.
        const qsizetype oldRow = m_CurrentGameId != 0 ? rowOfId(m_VisibleApps, m_CurrentGameId) : -1;
        if (oldRow >= 0) {
            emit dataChanged(index(int(oldRow)), index(int(oldRow)), running);
        }
        m_CurrentGameId = currentGameId;
    }
}

void AppModel::handleBoxArtLoaded(NvComputer*, NvApp app, QUrl) {
    // The app may have lost its row while its art was loading.
    const qsizetype row = m_VisibleApps.indexOf(app);
    if (row < 0) {
        qWarning() << "App not found for box art callback:" << app.name;
        return;
    }
    emit dataChanged(index(int(row)), index(int(row)), {BoxArtRole});
}

int AppModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_VisibleApps.size());
}

QVariant AppModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_VisibleApps.size()) {
        return QVariant();
    }
    const NvApp& app = m_VisibleApps[index.row()];
    switch (role) {
    case NameRole:
        return app.name;
    case RunningRole: {
        // Read live from the host, unlike the marks and the name, which come from the row's copy.
        // Rows exist only after a host was taken, so m_Computer is not null here.
        QReadLocker locker(&m_Computer->lock);
        return m_Computer->currentGameId == app.id;
    }
    case BoxArtRole:
        // The box-art manager takes the host's read lock itself.
        return m_BoxArtManager.loadBoxArt(m_Computer, app);
    case HiddenRole:
        return app.hidden;
    case AppIdRole:
        return app.id;
    case DirectLaunchRole:
        return app.directLaunch;
    case AppCollectorGameRole:
        return app.isAppCollectorGame;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> AppModel::roleNames() const {
    QHash<int, QByteArray> names;
    names[NameRole] = "name";
    names[RunningRole] = "running";
    names[BoxArtRole] = "boxart";
    names[HiddenRole] = "hidden";
    names[AppIdRole] = "appid";
    names[DirectLaunchRole] = "directLaunch";
    names[AppCollectorGameRole] = "appCollectorGame";
    return names;
}

int AppModel::getDirectLaunchAppIndex() {
    // Only rows count: a marked app that is hidden from the page gives -1.
    for (qsizetype row = 0; row < m_VisibleApps.size(); row++) {
        if (m_VisibleApps[row].directLaunch) {
            return int(row);
        }
    }
    return -1;
}

int AppModel::getRunningAppId() {
    return m_CurrentGameId;
}

QString AppModel::getRunningAppName() {
    if (m_CurrentGameId != 0) {
        // Searches the full list, so that a running app without a row still has its name.
        const qsizetype row = rowOfId(m_AllApps, m_CurrentGameId);
        if (row >= 0) {
            return m_AllApps[row].name;
        }
    }
    return QString();
}

void AppModel::quitRunningApp() {
    if (m_Computer == nullptr) {
        qWarning() << "AppModel: quitRunningApp ignored before a host was taken";
        return;
    }
    m_ComputerManager->quitRunningApp(m_Computer);
}

Session* AppModel::createSessionForApp(int appIndex) {
    const NvApp* app = appAt(appIndex, "createSessionForApp");
    return app == nullptr ? nullptr : new Session(m_Computer, *app, nullptr, m_ComputerManager);
}

// The pointer leads into m_VisibleApps and holds only until the rows change, so callers use it at
// once. A result other than null also means that a host was taken.
const NvApp* AppModel::appAt(int appIndex, const char* call) const {
    if (appIndex < 0 || appIndex >= m_VisibleApps.size()) {
        qWarning() << "AppModel:" << call << "ignores the row" << appIndex << "outside the list of"
                   << m_VisibleApps.size();
        return nullptr;
    }
    return &m_VisibleApps[appIndex];
}

void AppModel::setAppHidden(int appIndex, bool hidden) {
    const NvApp* shown = appAt(appIndex, "setAppHidden");
    if (shown == nullptr) {
        return;
    }
    const int appId = shown->id;
    {
        // The lock ends before the manager is called, because its announcement leads to
        // handleComputerStateChanged, which takes the read lock of the same host.
        QWriteLocker locker(&m_Computer->lock);
        for (NvApp& app : m_Computer->appList) {
            if (app.id == appId) {
                app.hidden = hidden;
                break;
            }
        }
    }
    m_ComputerManager->handleComputerStateChanged(m_Computer);
}

void AppModel::setAppDirectLaunch(int appIndex, bool directLaunch) {
    const NvApp* shown = appAt(appIndex, "setAppDirectLaunch");
    if (shown == nullptr) {
        return;
    }
    const int appId = shown->id;
    {
        QWriteLocker locker(&m_Computer->lock);
        for (NvApp& app : m_Computer->appList) {
            // Setting visits the whole list: with apps 3, 5 and 9 and the mark on 3, setting 5
            // clears 3 and 9. Clearing 5 changes that app alone and stops there.
            if (directLaunch) {
                app.directLaunch = app.id == appId;
            } else if (app.id == appId) {
                app.directLaunch = false;
                break;
            }
        }
    }
    m_ComputerManager->handleComputerStateChanged(m_Computer);
}
