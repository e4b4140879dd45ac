#pragma once
// The device list: one row per host of the registry, in the registry's order, with the values the
// device cards show, and the operations the page performs on a host by row or by device ID (the host's
// UUID). Every value is read under the host's own read lock. GUI thread only.

#include "ComputerManager.h"
#include "Session.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class ComputerModel : public QAbstractListModel {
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

    explicit ComputerModel(QObject* parent = nullptr);

  signals:
    // Null on success, else the registry's error text.
    void pairingCompleted(QVariant error);

  private slots:
    // Resets the model when the registry's membership or order changed, else refreshes the host's row.
    void handleComputerStateChanged(NvComputer* computer);
    void handlePairingCompleted(NvComputer* computer, QString error);

  public:
    // Keeps the registry (not owned), follows its announcements and takes its host list.
    Q_INVOKABLE void initialize(ComputerManager* computerManager);
    // Removes the row and queues the host's deletion. A row outside the list does nothing, as do all
    // row operations below.
    Q_INVOKABLE void deleteComputer(int computerIndex);
    Q_INVOKABLE QString generatePinString();
    // Starts pairing; the outcome is pairingCompleted.
    Q_INVOKABLE void pairComputer(int computerIndex, QString pin);
    // "index", "name", "endpoint", "online", "supported", "paired" and "busy" of the first host with
    // this UUID; empty when none has it.
    Q_INVOKABLE QVariantMap deviceInfo(QString id) const;
    // The name of the first host whose manual address (without port) is `endpoint`; empty when none.
    Q_INVOKABLE QString nameForEndpoint(QString endpoint) const;
    // The connectivity test: a diagnostic session for the host's desktop app (the first app named
    // "Desktop" in any letter case, or "桌面", with an ID other than 0), when the host is idle, paired
    // and online; else null. The session has no parent: QML owns it.
    Q_INVOKABLE Session* createDiagnosticSession(int index);
    // Renames the host to the trimmed name; nothing for an unknown ID or a blank name.
    Q_INVOKABLE void renameDevice(QString id, QString name);
    // Makes the tunnel forget the host's saved route, when it has one, then removes the host's row as
    // deleteComputer does. Nothing for an unknown ID.
    Q_INVOKABLE void removeDevice(QString id);
    // Sends the host's wake packets on the global thread pool.
    Q_INVOKABLE void wakeComputer(int computerIndex);
    // Renames the host to `name` as given.
    Q_INVOKABLE void renameComputer(int computerIndex, QString name);
    // A session for the host's running app, to resume it; null when the host's list lacks it. The
    // session has no parent: QML owns it.
    Q_INVOKABLE Session* createSessionForCurrentGame(int computerIndex);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  private:
    // The host of a row, or null with a warning naming `call` when the row is outside the list.
    NvComputer* hostAt(int computerIndex, const char* call) const;

    QList<NvComputer*> m_Computers;
    ComputerManager* m_ComputerManager = nullptr;
};
