/*
 * Serves one process-wide list of device rows to every model instance and records the calls made
 * on them. A change to the rows has to be announced on all registered instances, which the
 * constructor and destructor keep track of. Renaming and removing act on the shared rows, while
 * pairing and waking are only recorded: a test reports the outcome itself through completePairing
 * or updateRow. The lookups deviceInfo and nameForEndpoint are not recorded. There is no locking,
 * so use it from one thread.
 */
#include "ComputerModelDouble.h"

#include "ModelDoubleRows.h"

#include <QPointer>

namespace {
struct Shared {
    QVariantList rows;
    QList<ComputerModelDouble*> models;
    QStringList calls;
    QString nextPin = QStringLiteral("0000");
    // Not owned; the QPointer turns null if the session is destroyed before it is handed out, so
    // no dangling pointer is returned.
    QPointer<QObject> diagnosticSession;
};

Shared& shared() {
    static Shared state;
    return state;
}

// Maps a device id to its current row, or -1 when no row has it. Rows shift when a device is
// removed, so the result must not be kept across changes.
int rowOf(const QString& id) {
    const QVariantList& rows = shared().rows;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).toMap().value(QStringLiteral("deviceId")).toString() == id) {
            return i;
        }
    }
    return -1;
}
} // namespace

ComputerModelDouble::ComputerModelDouble(QObject* parent) : QAbstractListModel(parent) {
    shared().models << this;
}

ComputerModelDouble::~ComputerModelDouble() {
    shared().models.removeAll(this);
}

// All instances begin their reset before the shared rows change and end it afterwards, since each
// of them reads the same list.
void ComputerModelDouble::setRows(const QVariantList& rows) {
    for (ComputerModelDouble* model : shared().models) {
        model->beginResetModel();
    }
    shared().rows = rows;
    for (ComputerModelDouble* model : shared().models) {
        model->endResetModel();
    }
}

void ComputerModelDouble::updateRow(int row, const QVariantMap& values) {
    updateSharedRow(shared().rows, shared().models, row, values);
}

void ComputerModelDouble::completePairing(const QVariant& error) {
    for (ComputerModelDouble* model : shared().models) {
        emit model->pairingCompleted(error);
    }
}

void ComputerModelDouble::setNextPin(const QString& pin) {
    shared().nextPin = pin;
}

void ComputerModelDouble::setDiagnosticSession(QObject* session) {
    shared().diagnosticSession = session;
}

QStringList& ComputerModelDouble::calls() {
    return shared().calls;
}

void ComputerModelDouble::initialize(QObject* computerManager) {
    shared().calls << QStringLiteral("initialize(%1)")
                          .arg(computerManager ? QStringLiteral("manager") : QStringLiteral("null"));
}

QString ComputerModelDouble::generatePinString() {
    shared().calls << QStringLiteral("generatePinString()");
    return shared().nextPin;
}

void ComputerModelDouble::pairComputer(int computerIndex, QString pin) {
    shared().calls << QStringLiteral("pairComputer(%1,%2)").arg(computerIndex).arg(pin);
}

// An unknown id gives an empty map. The keys are not all role names: "index" is the row's position
// and "supported" comes from serverSupported, which counts as true when the row leaves it out, as
// in data().
QVariantMap ComputerModelDouble::deviceInfo(QString id) const {
    const int row = rowOf(id);
    if (row < 0) {
        return {};
    }
    const QVariantMap values = shared().rows.at(row).toMap();
    return {{QStringLiteral("index"), row},
            {QStringLiteral("name"), values.value(QStringLiteral("name")).toString()},
            {QStringLiteral("endpoint"), values.value(QStringLiteral("endpoint")).toString()},
            {QStringLiteral("online"), values.value(QStringLiteral("online")).toBool()},
            {QStringLiteral("supported"), values.value(QStringLiteral("serverSupported"), true).toBool()},
            {QStringLiteral("paired"), values.value(QStringLiteral("paired")).toBool()},
            {QStringLiteral("busy"), values.value(QStringLiteral("busy")).toBool()}};
}

// The first row with this endpoint wins; without a match the name is empty.
QString ComputerModelDouble::nameForEndpoint(QString endpoint) const {
    for (const QVariant& row : shared().rows) {
        const QVariantMap values = row.toMap();
        if (values.value(QStringLiteral("endpoint")).toString() == endpoint) {
            return values.value(QStringLiteral("name")).toString();
        }
    }
    return {};
}

// The call is recorded with the name as given, but the row gets the trimmed one: " Den " is logged
// with its spaces and shown as "Den". A blank name or an unknown id leaves the rows alone.
void ComputerModelDouble::renameDevice(QString id, QString name) {
    shared().calls << QStringLiteral("renameDevice(%1,%2)").arg(id, name);
    const int row = rowOf(id);
    if (row >= 0 && !name.trimmed().isEmpty()) {
        updateRow(row, {{QStringLiteral("name"), name.trimmed()}});
    }
}

void ComputerModelDouble::removeDevice(QString id) {
    shared().calls << QStringLiteral("removeDevice(%1)").arg(id);
    const int row = rowOf(id);
    if (row < 0) {
        return;
    }
    // Qt requires the removal to be announced before the data changes, and every instance shares
    // this list, so all begin first, the row goes once, and then all end.
    for (ComputerModelDouble* model : shared().models) {
        model->beginRemoveRows(QModelIndex(), row, row);
    }
    shared().rows.removeAt(row);
    for (ComputerModelDouble* model : shared().models) {
        model->endRemoveRows();
    }
}

void ComputerModelDouble::wakeComputer(int computerIndex) {
    shared().calls << QStringLiteral("wakeComputer(%1)").arg(computerIndex);
}

// Hands out the session once: the stored pointer is cleared, so a second call returns null until
// the test sets another one.
QObject* ComputerModelDouble::createDiagnosticSession(int computerIndex) {
    shared().calls << QStringLiteral("createDiagnosticSession(%1)").arg(computerIndex);
    QObject* session = shared().diagnosticSession.data();
    shared().diagnosticSession = nullptr;
    return session;
}

int ComputerModelDouble::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shared().rows.size());
}

QVariant ComputerModelDouble::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shared().rows.size()) {
        return {};
    }
    const QVariantMap values = shared().rows.at(index.row()).toMap();
    // The role's name is also the key in the row map, so renaming an entry in roleNames changes
    // which row value is read.
    const QString key = QString::fromLatin1(roleNames().value(role));
    const QVariant value = values.value(key);
    // A value that is present is returned with the type the test gave it; the defaults below apply
    // to missing ones only.
    if (value.isValid()) {
        return value;
    }
    // A row that says nothing about support counts as supported, so tests need to mention it only
    // for an unsupported host.
    if (role == ServerSupportedRole) {
        return true;
    }
    if (role == NameRole || role == DetailsRole || role == DeviceIdRole || role == EndpointRole) {
        return QString();
    }
    return false;
}

QHash<int, QByteArray> ComputerModelDouble::roleNames() const {
    return {{NameRole, "name"},
            {OnlineRole, "online"},
            {PairedRole, "paired"},
            {BusyRole, "busy"},
            {WakeableRole, "wakeable"},
            {StatusUnknownRole, "statusUnknown"},
            {ServerSupportedRole, "serverSupported"},
            {DetailsRole, "details"},
            {DeviceIdRole, "deviceId"},
            {EndpointRole, "endpoint"}};
}
