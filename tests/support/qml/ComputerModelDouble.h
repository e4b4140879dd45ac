// The ComputerModel type as the device list sees it, without a registry: the same roles in the same
// order and the same invokables and signal by name, so that a contract test can hold it to the real
// class's meta-object. Every instance shows the rows the test set with setRows (shared by all
// instances) and records its calls, in order, as "name(arguments)" in the shared call list.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class ComputerModelDouble : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Roles {
        NameRole = Qt::UserRole,
        OnlineRole,
        PairedRole,
        BusyRole,
        WakeableRole,
        StatusUnknownRole,
        ServerSupportedRole,
        DetailsRole,
        DeviceIdRole,
        EndpointRole,
    };

    explicit ComputerModelDouble(QObject* parent = nullptr);
    ~ComputerModelDouble() override;

    // The rows of every instance: maps with the role names as keys (missing ones read as false or "").
    static void setRows(const QVariantList& rows);
    // One row's values changed in place, as the real model reports a host's change.
    static void updateRow(int row, const QVariantMap& values);
    // Emits pairingCompleted on every instance; an invalid error stands for success.
    static void completePairing(const QVariant& error);
    // The next PIN generatePinString returns, and the session the next createDiagnosticSession returns
    // (null: none; the caller keeps ownership).
    static void setNextPin(const QString& pin);
    static void setDiagnosticSession(QObject* session);
    static QStringList& calls();

    Q_INVOKABLE void initialize(QObject* computerManager);
    Q_INVOKABLE QString generatePinString();
    Q_INVOKABLE void pairComputer(int computerIndex, QString pin);
    Q_INVOKABLE QVariantMap deviceInfo(QString id) const;
    Q_INVOKABLE QString nameForEndpoint(QString endpoint) const;
    Q_INVOKABLE void renameDevice(QString id, QString name);
    Q_INVOKABLE void removeDevice(QString id);
    Q_INVOKABLE void wakeComputer(int computerIndex);
    Q_INVOKABLE QObject* createDiagnosticSession(int computerIndex);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void pairingCompleted(QVariant error);
};
