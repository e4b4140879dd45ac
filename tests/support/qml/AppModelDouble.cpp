/*
 * Keeps one process-wide state that every model instance reads, so the static setters have to tell
 * all registered instances about a change; constructors and destructors maintain that register.
 * Initializing, creating a session, quitting, hiding and setting direct launch append their text
 * to the shared call list, while the getters leave no trace. Hiding and direct launch also change
 * the rows through updateRow, but quitRunningApp only records: the running app stays until the
 * test calls setRows again. Nothing here locks, so models and setters belong on one thread.
 */
#include "AppModelDouble.h"

#include "ModelDoubleRows.h"

#include <QList>
#include <QUrl>

namespace {
// Outlives the model instances: rows, calls and the factory carry over from one test to the next
// until they are replaced or cleared. The model pointers are not owned.
struct Shared {
    QVariantList rows;
    int runningId = 0;
    QString runningName;
    QList<AppModelDouble*> models;
    QStringList calls;
    std::function<QObject*()> sessionFactory;
};

Shared& shared() {
    static Shared state;
    return state;
}

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

AppModelDouble::AppModelDouble(QObject* parent) : QAbstractListModel(parent) {
    shared().models << this;
}

AppModelDouble::~AppModelDouble() {
    shared().models.removeAll(this);
}

// The rows are shared, so every instance must have begun its reset before they change, and none
// may end it until rows and running app are both in place. Otherwise a view on one instance could
// read new rows while its model still announces the old ones.
void AppModelDouble::setRows(const QVariantList& rows, int runningId, const QString& runningName) {
    for (AppModelDouble* model : shared().models) {
        model->beginResetModel();
    }
    shared().rows = rows;
    shared().runningId = runningId;
    shared().runningName = runningName;
    for (AppModelDouble* model : shared().models) {
        model->endResetModel();
    }
}

void AppModelDouble::updateRow(int row, const QVariantMap& values) {
    updateSharedRow(shared().rows, shared().models, row, values);
}

void AppModelDouble::loseComputer() {
    for (AppModelDouble* model : shared().models) {
        emit model->computerLost();
    }
}

void AppModelDouble::setSessionFactory(std::function<QObject*()> factory) {
    shared().sessionFactory = std::move(factory);
}

QStringList& AppModelDouble::calls() {
    return shared().calls;
}

void AppModelDouble::initialize(QObject* computerManager, int computerIndex, bool showHiddenGames) {
    calls() << QStringLiteral("initialize(%1,%2,%3)")
                   .arg(computerManager ? QStringLiteral("manager") : QStringLiteral("null"))
                   .arg(computerIndex)
                   .arg(flag(showHiddenGames));
}

// The call is recorded even when no factory is installed and the result is null.
QObject* AppModelDouble::createSessionForApp(int appIndex) {
    calls() << QStringLiteral("createSessionForApp(%1)").arg(appIndex);
    return shared().sessionFactory ? shared().sessionFactory() : nullptr;
}

int AppModelDouble::getDirectLaunchAppIndex() {
    const QVariantList& rows = shared().rows;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).toMap().value(QStringLiteral("directLaunch")).toBool()) {
            return i;
        }
    }
    return -1;
}

int AppModelDouble::getRunningAppId() {
    return shared().runningId;
}

QString AppModelDouble::getRunningAppName() {
    return shared().runningName;
}

void AppModelDouble::quitRunningApp() {
    calls() << QStringLiteral("quitRunningApp()");
}

void AppModelDouble::setAppHidden(int appIndex, bool hidden) {
    calls() << QStringLiteral("setAppHidden(%1,%2)").arg(appIndex).arg(flag(hidden));
    updateRow(appIndex, {{QStringLiteral("hidden"), hidden}});
}

// Turning the flag on first clears it on the other rows, so one row at most keeps it. With row 0
// flagged and appIndex 2, row 0 is set to false and then row 2 to true. Turning it off touches the
// given row alone.
void AppModelDouble::setAppDirectLaunch(int appIndex, bool directLaunch) {
    calls() << QStringLiteral("setAppDirectLaunch(%1,%2)").arg(appIndex).arg(flag(directLaunch));
    if (directLaunch) {
        for (int i = 0; i < shared().rows.size(); ++i) {
            if (i != appIndex && shared().rows.at(i).toMap().value(QStringLiteral("directLaunch")).toBool()) {
                updateRow(i, {{QStringLiteral("directLaunch"), false}});
            }
        }
    }
    updateRow(appIndex, {{QStringLiteral("directLaunch"), directLaunch}});
}

int AppModelDouble::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shared().rows.size());
}

QVariant AppModelDouble::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shared().rows.size()) {
        return {};
    }
    const QVariantMap row = shared().rows.at(index.row()).toMap();
    switch (role) {
    case NameRole:
        return row.value(QStringLiteral("name")).toString();
    case RunningRole:
        // Id 0 means no running app; without the first test, a row lacking an appid would read as
        // 0 and match it.
        return shared().runningId != 0 && row.value(QStringLiteral("appid")).toInt() == shared().runningId;
    case BoxArtRole:
        // The placeholder image applies only when the row has no boxart key; an empty value that
        // is present stays an empty URL.
        return row.value(QStringLiteral("boxart"), QStringLiteral("qrc:/res/no_app_image.png")).toUrl();
    case HiddenRole:
        return row.value(QStringLiteral("hidden")).toBool();
    case AppIdRole:
        return row.value(QStringLiteral("appid")).toInt();
    case DirectLaunchRole:
        return row.value(QStringLiteral("directLaunch")).toBool();
    case AppCollectorGameRole:
        return row.value(QStringLiteral("appCollectorGame")).toBool();
    default:
        return {};
    }
}

QHash<int, QByteArray> AppModelDouble::roleNames() const {
    return {{NameRole, "name"},
            {RunningRole, "running"},
            {BoxArtRole, "boxart"},
            {HiddenRole, "hidden"},
            {AppIdRole, "appid"},
            {DirectLaunchRole, "directLaunch"},
            {AppCollectorGameRole, "appCollectorGame"}};
}
