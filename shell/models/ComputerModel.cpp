/*
 * Presents the registry's hosts as rows and passes the page's operations on to the
 * ComputerManager. m_Computers is a copy of the manager's pointer list; each announcement compares
 * it with the current list and either resets the model or refreshes one row, while the values are
 * read from the hosts when a view asks. Operations by row go through hostAt, which refuses a bad
 * row, and those by device ID find their row through deviceInfo. The session factories copy the
 * app under the host's lock and build the Session after releasing it. initialize comes first,
 * since it supplies the manager.
 */
#include "ComputerModel.h"

#include "DeferredWakeHostTask.h"
#include "TarnetTunnel.h"

#include <QReadLocker>
#include <QThreadPool>

#include <algorithm>

namespace {

// The twelve lines of the device card's details; the caller holds the host's read lock.
QString detailsText(const NvComputer& computer) {
    QString state;
    switch (computer.state) {
    case NvComputer::HS_ONLINE:
        // A free function has no tr of its own; the model's puts these texts in its translation
        // context.
        state = ComputerModel::tr("Online");
        break;
    case NvComputer::HS_OFFLINE:
        state = ComputerModel::tr("Offline");
        break;
    default:
        state = ComputerModel::tr("Unknown");
        break;
    }
    QString pairState;
    switch (computer.pairState) {
    case NvComputer::PS_PAIRED:
        pairState = ComputerModel::tr("Paired");
        break;
    case NvComputer::PS_UNPAIRED:
        pairState = ComputerModel::tr("Unpaired");
        break;
    default:
        pairState = ComputerModel::tr("Unknown");
        break;
    }
    // A host that is not online shows "Unknown" for its game and port, even when its record still
    // holds values. An online host without a game shows 0.
    const bool online = computer.state == NvComputer::HS_ONLINE;
    const QString unknown = ComputerModel::tr("Unknown");
    // Each line fills its own template with a single arg call, so a "%1" within a host's name is
    // not replaced by a later value. The MAC bytes 0x0a 0xff would print as "0a:ff".
    const QStringList lines = {
        ComputerModel::tr("Name: %1").arg(computer.name),
        ComputerModel::tr("Status: %1").arg(state),
        ComputerModel::tr("Active Address: %1").arg(computer.activeAddress.toString()),
        ComputerModel::tr("UUID: %1").arg(computer.uuid),
        ComputerModel::tr("Local Address: %1").arg(computer.localAddress.toString()),
        ComputerModel::tr("Remote Address: %1").arg(computer.remoteAddress.toString()),
        ComputerModel::tr("IPv6 Address: %1").arg(computer.ipv6Address.toString()),
        ComputerModel::tr("Manual Address: %1").arg(computer.manualAddress.toString()),
        ComputerModel::tr("MAC Address: %1")
            .arg(computer.macAddress.isEmpty() ? unknown
                                               : QString::fromLatin1(computer.macAddress.toHex(':'))),
        ComputerModel::tr("Pair State: %1").arg(pairState),
        ComputerModel::tr("Running Game ID: %1")
            .arg(online ? QString::number(computer.currentGameId) : unknown),
        ComputerModel::tr("HTTPS Port: %1").arg(online ? QString::number(computer.activeHttpsPort) : unknown),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ComputerModel::ComputerModel(QObject* parent) : QAbstractListModel(parent) {}

void ComputerModel::initialize(ComputerManager* computerManager) {
    m_ComputerManager = computerManager;
    connect(computerManager, &ComputerManager::computerStateChanged, this,
            &ComputerModel::handleComputerStateChanged);
    connect(computerManager, &ComputerManager::pairingCompleted, this,
            &ComputerModel::handlePairingCompleted);
    // The list is replaced between the two reset calls, so that views drop their old rows and read
    // the new ones afterwards.
    beginResetModel();
    m_Computers = computerManager->getComputers();
    endResetModel();
}

int ComputerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_Computers.size());
}

QVariant ComputerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_Computers.size()) {
        return QVariant();
    }
    const NvComputer* computer = m_Computers[index.row()];
    // Held until the value has been copied into the returned QVariant; detailsText relies on it as
    // well.
    QReadLocker locker(&computer->lock);
    switch (role) {
    case NameRole:
        return computer->name;
    case OnlineRole:
        return computer->state == NvComputer::HS_ONLINE;
    case PairedRole:
        return computer->pairState == NvComputer::PS_PAIRED;
    case BusyRole:
        return computer->currentGameId != 0;
    case WakeableRole:
        return !computer->macAddress.isEmpty();
    case StatusUnknownRole:
        // Separates a host whose state is not known from one that is offline, as OnlineRole is
        // false for both.
        return computer->state == NvComputer::HS_UNKNOWN;
    case ServerSupportedRole:
        return computer->isSupportedServerVersion;
    case DetailsRole:
        return detailsText(*computer);
    case DeviceIdRole:
        return computer->uuid;
    case EndpointRole:
        return computer->manualAddress.address();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ComputerModel::roleNames() const {
    QHash<int, QByteArray> names;
    names[DeviceIdRole] = "deviceId";
    names[EndpointRole] = "endpoint";
    names[NameRole] = "name";
    names[OnlineRole] = "online";
    names[PairedRole] = "paired";
    names[BusyRole] = "busy";
    names[WakeableRole] = "wakeable";
    names[StatusUnknownRole] = "statusUnknown";
    names[ServerSupportedRole] = "serverSupported";
    names[DetailsRole] = "details";
    return names;
}

// Callers test the result for null and need no range check of their own.
NvComputer* ComputerModel::hostAt(int computerIndex, const char* call) const {
    if (computerIndex < 0 || computerIndex >= m_Computers.size()) {
        qWarning() << "ComputerModel:" << call << "ignores the row" << computerIndex << "outside the list of"
                   << m_Computers.size();
        return nullptr;
    }
    return m_Computers[computerIndex];
}

void ComputerModel::handleComputerStateChanged(NvComputer* computer) {
    const QList<NvComputer*> current = m_ComputerManager->getComputers();
    // Compares pointers and their order. From A, B to A, B, C the model resets; with the same list
    // and a change in B only row 1 is refreshed. The reset covers the announced host too, hence
    // the return.
    if (current != m_Computers) {
        beginResetModel();
        m_Computers = current;
        endResetModel();
        return;
    }
    const qsizetype row = m_Computers.indexOf(computer);
    // A host that is in neither list has no row to refresh.
    if (row >= 0) {
        emit dataChanged(index(int(row)), index(int(row)));
    }
}

void ComputerModel::handlePairingCompleted(NvComputer*, QString error) {
    // An empty error text stands for success and is sent as an invalid QVariant.
    emit pairingCompleted(error.isEmpty() ? QVariant() : QVariant(error));
}

void ComputerModel::deleteComputer(int computerIndex) {
    NvComputer* computer = hostAt(computerIndex, "deleteComputer");
    if (computer == nullptr) {
        return;
    }
    // Must come before m_Computers shrinks, since views expect the old row count until the removal
    // is announced.
    beginRemoveRows(QModelIndex(), computerIndex, computerIndex);
    // From here on the host is due for deletion, so nothing below may read through the pointer;
    // the row is taken out by its number.
    m_ComputerManager->deleteHost(computer);
    m_Computers.removeAt(computerIndex);
    endRemoveRows();
}

QString ComputerModel::generatePinString() {
    return ComputerManager::generatePinString();
}

void ComputerModel::pairComputer(int computerIndex, QString pin) {
    if (NvComputer* computer = hostAt(computerIndex, "pairComputer")) {
        m_ComputerManager->pairHost(computer, pin);
    }
}

QVariantMap ComputerModel::deviceInfo(QString id) const {
    // Each host is locked only while it is looked at. The map is a copy, and its "index" holds
    // only until the rows change, so callers use it straight away.
    for (qsizetype row = 0; row < m_Computers.size(); row++) {
        const NvComputer* computer = m_Computers[row];
        QReadLocker locker(&computer->lock);
        if (computer->uuid == id) {
            return {
                {QStringLiteral("index"), int(row)},
                {QStringLiteral("name"), computer->name},
                {QStringLiteral("endpoint"), computer->manualAddress.address()},
                {QStringLiteral("online"), computer->state == NvComputer::HS_ONLINE},
                {QStringLiteral("supported"), computer->isSupportedServerVersion},
                {QStringLiteral("paired"), computer->pairState == NvComputer::PS_PAIRED},
                {QStringLiteral("busy"), computer->currentGameId != 0},
            };
        }
    }
    return {};
}

QString ComputerModel::nameForEndpoint(QString endpoint) const {
    for (const NvComputer* computer : m_Computers) {
        QReadLocker locker(&computer->lock);
        if (computer->manualAddress.address() == endpoint) {
            return computer->name;
        }
    }
    return QString();
}

void ComputerModel::renameDevice(QString id, QString name) {
    // The host's lock is free again once deviceInfo returns, so the manager is called without it.
    // An empty map means an unknown ID.
    const QVariantMap info = deviceInfo(id);
    const QString trimmed = name.trimmed();
    if (info.isEmpty() || trimmed.isEmpty()) {
        return;
    }
    m_ComputerManager->renameHost(m_Computers[info.value(QStringLiteral("index")).toInt()], trimmed);
}

void ComputerModel::removeDevice(QString id) {
    const QVariantMap info = deviceInfo(id);
    if (info.isEmpty()) {
        return;
    }
    // The endpoint is taken from the copied map, and the tunnel is dealt with while the host still
    // has its row.
    const QString endpoint = info.value(QStringLiteral("endpoint")).toString();
    TarnetTunnel* tunnel = TarnetTunnel::instance();
    if (tunnel->hasDeviceRoute(endpoint)) {
        tunnel->forgetDevice(endpoint);
    }
    deleteComputer(info.value(QStringLiteral("index")).toInt());
}

void ComputerModel::wakeComputer(int computerIndex) {
    if (NvComputer* computer = hostAt(computerIndex, "wakeComputer")) {
        // The pool takes the task over and deletes it after the run, so no pointer to it is kept.
        QThreadPool::globalInstance()->start(new DeferredWakeHostTask(computer));
    }
}

void ComputerModel::renameComputer(int computerIndex, QString name) {
    if (NvComputer* computer = hostAt(computerIndex, "renameComputer")) {
        m_ComputerManager->renameHost(computer, name);
    }
}

Session* ComputerModel::createSessionForCurrentGame(int computerIndex) {
    NvComputer* computer = hostAt(computerIndex, "createSessionForCurrentGame");
    if (computer == nullptr) {
        return nullptr;
    }
    // The app is copied out because the iterator is good only under the lock, and the lock is
    // released before the Session is built on the same host.
    NvApp current;
    {
        QReadLocker locker(&computer->lock);
        // With no game running this looks for ID 0, which gives null unless an app in the list has
        // that ID.
        const auto app = std::find_if(computer->appList.cbegin(), computer->appList.cend(),
                                      [&](const NvApp& a) { return a.id == computer->currentGameId; });
        if (app == computer->appList.cend()) {
            return nullptr;
        }
        current = *app;
    }
    return new Session(computer, current, nullptr, m_ComputerManager);
}

Session* ComputerModel::createDiagnosticSession(int index) {
    NvComputer* computer = hostAt(index, "createDiagnosticSession");
    if (computer == nullptr) {
        return nullptr;
    }
    NvApp desktop;
    {
        QReadLocker locker(&computer->lock);
        // Tested under the same lock as the search below, so that the host's state and its app
        // list belong to one moment. A refusal returns null without a warning, unlike a bad row.
        if (computer->currentGameId != 0 || computer->pairState != NvComputer::PS_PAIRED ||
            computer->state != NvComputer::HS_ONLINE) {
            return nullptr;
        }
        const auto app =
            std::find_if(computer->appList.cbegin(), computer->appList.cend(), [](const NvApp& a) {
                // The whole name is compared: "DESKTOP" matches, "Remote Desktop" does not.
                return a.name.compare(QLatin1String("Desktop"), Qt::CaseInsensitive) == 0 ||
                       a.name == QStringLiteral("桌面");
            });
        // ID 0 means "no game" in currentGameId, so an app with it could not be told from an idle
        // host.
        if (app == computer->appList.cend() || app->id == 0) {
            return nullptr;
        }
        desktop = *app;
    }
    auto* session = new Session(computer, desktop, nullptr, m_ComputerManager);
    // Set before the session is handed out, so that its receiver never sees it as an ordinary one.
    session->diagnosticMode = true;
    return session;
}
