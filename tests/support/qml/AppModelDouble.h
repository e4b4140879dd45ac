// The AppModel type as the app grid sees it, without a registry: the same roles in the same order and
// the same invokables and signal by name, so that a contract test can hold it to the real class's
// meta-object. Every instance shows the rows the test set (shared by all instances); `running` is
// derived from the running app's id. Calls are recorded, in order, as "name(arguments)" in a shared
// list, and createSessionForApp hands out sessions from the factory the test support installs.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class AppModelDouble : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Roles {
        NameRole = Qt::UserRole,
        RunningRole,
        BoxArtRole,
        HiddenRole,
        AppIdRole,
        DirectLaunchRole,
        AppCollectorGameRole,
    };

    explicit AppModelDouble(QObject* parent = nullptr);
    ~AppModelDouble() override;

    // The rows of every instance: maps with the role names as keys (missing ones read as false, 0 or
    // ""), and the app the host runs (0 for none) with the name the host lists for it.
    static void setRows(const QVariantList& rows, int runningId, const QString& runningName);
    // One row's values changed in place, as a host's change reaches the real model.
    static void updateRow(int row, const QVariantMap& values);
    // Emits computerLost on every instance.
    static void loseComputer();
    static void setSessionFactory(std::function<QObject*()> factory);
    static QStringList& calls();

    Q_INVOKABLE void initialize(QObject* computerManager, int computerIndex, bool showHiddenGames);
    Q_INVOKABLE QObject* createSessionForApp(int appIndex);
    Q_INVOKABLE int getDirectLaunchAppIndex();
    Q_INVOKABLE int getRunningAppId();
    Q_INVOKABLE QString getRunningAppName();
    Q_INVOKABLE void quitRunningApp();
    Q_INVOKABLE void setAppHidden(int appIndex, bool hidden);
    Q_INVOKABLE void setAppDirectLaunch(int appIndex, bool directLaunch);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void computerLost();
};
