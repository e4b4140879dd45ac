#pragma once
// The host tunnel as the rest of the program sees it. This part holds the tunnel configuration of
// tarnet.ini (the tunnel server, its ports, the tunnel password, the local listen address and the
// Sunshine credentials for automatic PIN approval) and decodes invitation links typed by the user.
// Everything here runs on the GUI thread.

#include "DeviceRoutePaths.h"
#include "InvitationLink.h"

#include <QObject>
#include <QString>

class TarnetTunnel : public QObject {
    Q_OBJECT
    Q_PROPERTY(unsigned int routesRevision READ routesRevision WRITE setRoutesRevision NOTIFY routesChanged)
    Q_PROPERTY(QString server READ server NOTIFY configChanged)
    Q_PROPERTY(int tcpPort READ tcpPort NOTIFY configChanged)
    Q_PROPERTY(int udpPort READ udpPort NOTIFY configChanged)
    Q_PROPERTY(QString password READ password NOTIFY configChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged)
    Q_PROPERTY(QString sunshineUser READ sunshineUser NOTIFY configChanged)
    Q_PROPERTY(QString sunshinePassword READ sunshinePassword NOTIFY configChanged)
    Q_PROPERTY(QString listenAddress READ listenAddress NOTIFY configChanged)
    Q_PROPERTY(bool configured READ configured NOTIFY configChanged)

  public:
    explicit TarnetTunnel(QObject* parent = nullptr);

    unsigned int routesRevision() const { return routesRevision_; }
    // Stores a changed revision and emits routesChanged.
    void setRoutesRevision(unsigned int revision);
    // A server is set and both ports are above 0.
    bool configured() const { return !server_.isEmpty() && tcpPort_ > 0 && udpPort_ > 0; }
    bool connecting() const { return connecting_; }

    QString server() const { return server_; }
    int tcpPort() const { return tcpPort_; }
    int udpPort() const { return udpPort_; }
    QString password() const { return password_; }
    QString lastError() const { return lastError_; }
    QString sunshineUser() const { return sunshineUser_; }
    QString sunshinePassword() const { return sunshinePassword_; }
    QString listenAddress() const { return listenAddress_; }
    // A save of tarnet.ini is pending or failed.
    bool configUnsaved() const { return configUnsaved_; }

    // Setters of the configuration members. They emit nothing: the caller emits configChanged once it
    // has set what it changes.
    void setServer(const QString& server) { server_ = server; }
    void setTcpPort(int port) { tcpPort_ = port; }
    void setUdpPort(int port) { udpPort_ = port; }
    void setPassword(const QString& password) { password_ = password; }
    void setSunshineUser(const QString& user) { sunshineUser_ = user; }
    void setSunshinePassword(const QString& password) { sunshinePassword_ = password; }
    void setListenAddress(const QString& address) { listenAddress_ = address; }

    // "配置未保存" while a save of tarnet.ini is pending or failed, else empty (one text per process).
    static QString statusNote() { return statusNote_; }

    // tarnet.ini in the per-user application data directory, which is created (with its parents) first.
    static QString iniPath();

    // Reads tarnet.ini into the members whose keys it holds (others keep their values), opens the stored
    // passwords, and rewrites plain passwords in protected form. A password that does not open, or a
    // migration that fails, sets lastError (which is never cleared here). Emits configChanged only after
    // a successful read.
    void loadConfig();

    // Replaces the plain password lines of `iniPath` by protected ones (or removes them when the current
    // password is empty), leaving the file untouched when a password cannot be protected. True when
    // nothing had to be written or the write succeeded; else false with the reason in `error`.
    static bool migratePlainPasswords(const QString& iniPath, bool hasPlainPassword, const QString& password,
                                      bool hasPlainSunshinePassword, const QString& sunshinePassword,
                                      QString* error = nullptr);

    // Writes server, ports, listen address, Sunshine user and the protected passwords into tarnet.ini,
    // removing plain password lines and keeping every other line. On failure returns false with the
    // reason in lastError (and the tunnel log) and leaves the file untouched. Emits nothing.
    bool saveConfig();

    // Stops the process's tunnel core, if any, joins its threads and releases it.
    static void stopCore();
    // A core was started and runs (the early start counts too).
    static bool coreRunning();

    // Device routes: what is stored per loopback endpoint so that a device is reached again without a
    // new invitation. Each operation opens the default settings store afresh. An endpoint that is empty
    // or holds "/" or "\\" names no route.

    // Stores the route of listenAddress (server, ports, the protected password, the device id and the
    // offered paths, or the stored ones for the same id, when the current connection is one of them),
    // emits routesChanged and saves tarnet.ini. Empty text on success, else the error.
    Q_INVOKABLE QString rememberDevice(const QString& deviceId, const QVariantMap& offered);
    Q_INVOKABLE QString rememberDevice(const QString& deviceId) { return rememberDevice(deviceId, {}); }
    // The normalised paths of the endpoint's route, empty when it has none.
    Q_INVOKABLE SavedDevicePaths savedPaths(const QString& endpoint) const;
    // A route is stored for the endpoint, or it is the listen address of the configured tunnel.
    Q_INVOKABLE bool hasDeviceRoute(const QString& endpoint) const;
    // Removes the endpoint's route and emits routesChanged; forgetting the configured device also stops
    // the core, deletes tarnet.ini and clears the tunnel settings.
    Q_INVOKABLE void forgetDevice(const QString& endpoint);
    // The device id stored for listenAddress, or empty.
    Q_INVOKABLE QString expectedDevice() const;
    // The invitation names the configured server, ports and password.
    Q_INVOKABLE bool matchesInvitation(const QVariantMap& invitation) const;

    // Decodes a link as typed or pasted: trimmed, and the web page form rewritten to the custom scheme.
    // An empty map when it is not a valid invitation.
    Q_INVOKABLE Invitation parseInvitation(const QString& input) const;

  signals:
    void routesChanged();
    void configChanged();
    void stateChanged();

  private:
    quint32 routesRevision_ = 0;
    QString server_;
    int tcpPort_ = 0;
    int udpPort_ = 0;
    QString password_;
    QString lastError_;
    bool configUnsaved_ = false;
    bool lastUp_ = false;
    bool connecting_ = false;
    QString sunshineUser_ = QStringLiteral("admin");
    QString sunshinePassword_;
    QString listenAddress_ = QStringLiteral("127.0.0.1");

    static inline QString statusNote_;
};
