/*
 * Builds the state that model tests start from and records what a model announces afterwards.
 * Hosts made in memory are saved to the settings, and a registry is then constructed over them. A
 * test looks up a record by name, changes it through the registry, and reads the resulting model
 * signals back as short text lines. Host records are shared with the registry, so they are read
 * and written under their own lock.
 */
#include "ModelTestSupport.h"

#include "StreamingPreferences.h"

#include <QMetaMethod>
#include <QReadLocker>
#include <QSettings>
#include <QWriteLocker>

namespace twtest {

NvComputer seededHost(const QString& uuid, const QString& name, const QString& address,
                      const QList<NvApp>& apps) {
    NvComputer host;
    host.uuid = uuid;
    host.name = name;
    host.manualAddress = NvHostAddress(address, 47989);
    host.appList = apps;
    return host;
}

std::unique_ptr<ComputerManager> registryWith(const QList<NvComputer>& hosts) {
    QSettings settings;
    settings.beginWriteArray(QStringLiteral("hosts"));
    // No size was given to beginWriteArray, so endArray records it from the highest index used:
    // three hosts give a size of 3.
    for (qsizetype i = 0; i < hosts.size(); i++) {
        settings.setArrayIndex(int(i));
        hosts[i].serialize(settings, true);
    }
    settings.endArray();
    settings.sync();
    return std::make_unique<ComputerManager>(StreamingPreferences::instance());
}

QStringList methodNames(const QMetaObject& meta) {
    QStringList names;
    // Starting at methodOffset leaves out inherited methods. Overloads share a name, so a name can
    // appear more than once.
    for (int i = meta.methodOffset(); i < meta.methodCount(); i++) {
        names.append(QString::fromLatin1(meta.method(i).name()));
    }
    return names;
}

void changeHost(ComputerManager& manager, NvComputer* computer,
                const std::function<void(NvComputer&)>& change) {
    {
        // The inner block releases the lock before the announcement. A directly connected receiver
        // that locks the same record would otherwise block on its own thread.
        QWriteLocker locker(&computer->lock);
        change(*computer);
    }
    manager.handleComputerStateChanged(computer);
}

NvComputer* hostNamed(ComputerManager& manager, const QString& name) {
    for (NvComputer* computer : manager.getComputers()) {
        // The lock covers just the name comparison. It is released on return, so the caller must
        // lock the record again before using its fields, and must expect null when no name
        // matches.
        QReadLocker locker(&computer->lock);
        if (computer->name == name) {
            return computer;
        }
    }
    return nullptr;
}

// The lambdas keep a pointer to this recorder and have no context object to disconnect them, so
// the recorder must stay alive as long as the model can emit.
ModelSignals::ModelSignals(QAbstractItemModel& model)
    : tester_(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {
    QObject::connect(&model, &QAbstractItemModel::modelReset,
                     [this] { lines_.append(QStringLiteral("reset")); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int) {
        lines_.append(QStringLiteral("insert %1").arg(first));
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int) {
        lines_.append(QStringLiteral("remove %1").arg(first));
    });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                         QStringList numbers;
                         for (int role : roles) {
                             numbers.append(QString::number(role));
                         }
                         // Rows 2 to 2 with no roles give "data 2 all"; rows 2 to 4 with roles 0
                         // and 1 give "data 2-4 0,1".
                         const QString rows = from.row() == to.row()
                                                  ? QString::number(from.row())
                                                  : QStringLiteral("%1-%2").arg(from.row()).arg(to.row());
                         lines_.append(QStringLiteral("data %1 %2")
                                           .arg(rows, roles.isEmpty() ? QStringLiteral("all")
                                                                      : numbers.join(QLatin1Char(','))));
                     });
}

} // namespace twtest
