#pragma once
// The host tunnel as the rest of the program sees it. This part holds the tunnel configuration of
// tarnet.ini (the tunnel server, its ports, the tunnel password, the local listen address and the
// Sunshine credentials for automatic PIN approval) and decodes invitation links typed by the user.
// Everything here runs on the GUI thread.

#include "DeviceRoutePaths.h"
#include "InvitationLink.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <string>

class TarnetTunnel : public QObject {
    Q_OBJECT
    Q_PROPERTY(unsigned int routesRevision READ routesRevision WRITE setRoutesRevision NOTIFY routesChanged)
    Q_PROPERTY(QVariantMap telemetry READ telemetry NOTIFY stateChanged)
    // The lists are QVariant properties so that QML gets a copy: a QVariantList property reaches QML as
    // a reference to the property that reads it again at every element access, which would take a
    // snapshot per row and could mix two snapshots in one paint.
    Q_PROPERTY(QVariant history READ history NOTIFY stateChanged)
    Q_PROPERTY(QVariant events READ events NOTIFY stateChanged)
    Q_PROPERTY(QString server READ server NOTIFY configChanged)
    Q_PROPERTY(int tcpPort READ tcpPort NOTIFY configChanged)
    Q_PROPERTY(int udpPort READ udpPort NOTIFY configChanged)
    Q_PROPERTY(QString password READ password NOTIFY configChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(bool tunnelUp READ tunnelUp NOTIFY stateChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY stateChanged)
    Q_PROPERTY(bool configured READ configured NOTIFY configChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged)
    Q_PROPERTY(QString localServiceEndpoint READ localServiceEndpoint NOTIFY configChanged)
    Q_PROPERTY(bool udpDirectOk READ udpDirectOk NOTIFY stateChanged)
    Q_PROPERTY(bool udpViaTcp READ udpViaTcp NOTIFY stateChanged)
    Q_PROPERTY(QString sunshineUser READ sunshineUser NOTIFY configChanged)
    Q_PROPERTY(QString sunshinePassword READ sunshinePassword NOTIFY configChanged)
    Q_PROPERTY(QString listenAddress READ listenAddress NOTIFY configChanged)
    Q_PROPERTY(bool autoPairReady READ autoPairReady NOTIFY configChanged)

  public:
    // Starts the one-second connect watch.
    explicit TarnetTunnel(QObject* parent = nullptr);

    // The process's facade: created and loaded from tarnet.ini by the first call, never deleted.
    static TarnetTunnel* instance();

    unsigned int routesRevision() const { return routesRevision_; }
    // Stores a changed revision and emits routesChanged.
    void setRoutesRevision(unsigned int revision);
    // A server is set and both ports are above 0.
    bool configured() const { return !server_.isEmpty() && tcpPort_ > 0 && udpPort_ > 0; }
    bool connecting() const { return connecting_; }
    // listenAddress, or "127.0.0.1" when it is empty.
    QString localServiceEndpoint() const;
    bool autoPairReady() const { return !sunshinePassword_.isEmpty(); }
    // The length of the connect wait; 12 s unless a test shortens it.
    void setConnectWaitMs(qint64 ms) { connectWaitMs_ = ms; }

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

    // The password from a plain value and a stored one: the stored one when it opens, else the plain
    // one, with the reason the stored one did not open in `error`.
    static QString choosePassword(const QString& plain, const QString& stored, QString& error);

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

    // Starts the process's tunnel core unless one was started already (true, nothing applied). The port
    // list texts are comma-separated; empty ones give the core's defaults. False with the reason in
    // `error` for an empty server, a port outside 1-65535 or a core that does not start.
    static bool startCore(const QString& server, int tcpPort, int udpPort, const QString& password,
                          const QString& listenAddress, const QString& tcpPorts, const QString& udpPorts,
                          QString* error = nullptr);
    // The early start from tarnet.ini at `iniPath`, before the facade exists: server, ports, listen
    // address, password and the port lists of the file. Without tcp_ports the five default ports are
    // asked for, and when that start fails once more with the three standard ones. False with the reason
    // in `error` for a missing or incomplete file or a core that does not start.
    static bool startFromIni(const QString& iniPath, QString* error = nullptr);
    // Stops the process's tunnel core, if any, joins its threads and releases it.
    static void stopCore();
    // The started core runs (the early start counts too).
    static bool running();
    // The started core's tunnel is connected and authenticated.
    static bool tunnelUp();
    static bool udpDirectOk();
    static bool udpViaTcp();
    // "隧道 已连接|连接中 · TCP流 n · UDP↑a ↓b" (with the status note), or "隧道未启用" without a core.
    static QString statusText();
    // The core's telemetry and metrics snapshot JSON, or empty text when no core runs.
    static std::string coreTelemetryJson();
    static std::string coreMetricsSnapshotJson();
    // The core's log sink: "[tarnet]" lines to the information log and time-stamped lines to tarnet.log.
    static void coreLogCallback(const char* line, void* user);

    // The core's telemetry object as a map; empty without a running core. Asks the core at every read.
    QVariantMap telemetry() const;
    // The samples and the events of the metrics snapshot; empty lists without a core.
    QVariantList history() const;
    QVariantList events() const;
    // The core's events and sample history, asked of the core at most every 900 ms.
    Q_INVOKABLE QVariantMap metricsSnapshot() const;
    // "0 B", "1.5 KB", "100 KB", "2048 MB": one decimal below 100 of the unit; negative counts as 0.
    Q_INVOKABLE QString formatBytes(qlonglong bytes) const { return formatByteCount(bytes); }
    static QString formatByteCount(qlonglong bytes);
    // formatBytes followed by "/s".
    Q_INVOKABLE QString formatRate(qlonglong bytesPerSecond) const;
    // Writes the telemetry with the snapshot's schema, events and history, without the device name and
    // the peer's report, as "Pebblecast/diagnostics-yyyyMMdd-HHmmss.json" (mode 0600) in the documents
    // folder. The path, or "诊断保存失败".
    Q_INVOKABLE QString exportDiagnostics();

    // Connects to a server with the current listenAddress and saves tarnet.ini. Returns at once: empty
    // text when the core runs (stateChanged then follows the connection), else the error.
    Q_INVOKABLE QString connectToServer(const QString& server, int tcpPort, int udpPort,
                                        const QString& password);
    // Stops the core; the facade is idle afterwards. lastError is kept.
    Q_INVOKABLE void disconnectTunnel();
    // Clears the tunnel settings and reads tarnet.ini again.
    Q_INVOKABLE void reloadConfig();
    // Stores the Sunshine user (blank: "admin") and password and saves tarnet.ini.
    Q_INVOKABLE void setSunshineCredentials(const QString& user, const QString& pass);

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

    // Connects to a saved device: family 0 by its route (or the configured tunnel when the endpoint is
    // listenAddress and has no route), 4 or 6 by that family's saved path. A secret that does not open,
    // or a plain one, is refused. Does not save tarnet.ini.
    Q_INVOKABLE QString connectDevice(const QString& endpoint, int family);
    Q_INVOKABLE QString connectDevice(const QString& endpoint) { return connectDevice(endpoint, 0); }
    // Connects to the invitation's server on the endpoint that endpointForInvitation gives.
    Q_INVOKABLE QString connectInvitation(const QVariantMap& invitation);
    // The endpoint of a saved device for the invitation's server (by route or by one of its paths), else
    // listenAddress for the configured server, else the first free "127.1.x.y" from 127.1.0.2 that is not
    // listenAddress; empty when none is free.
    QString endpointForInvitation(const QVariantMap& invitation) const;

    // Path checks: tests each network path that an invitation (or a saved device's paths) offers to its
    // tunnel server, TCP greeting and three signed UDP probes, and reports each family through
    // pathChecked at most once per call. The key is the invitation's; with the endpoint of a saved device
    // it is the device's stored secret, used only when `invitation` equals the device's saved paths.
    // A new check or cancelPathChecks abandons the running one: none of its results are emitted.
    Q_INVOKABLE void checkPaths(const QVariantMap& invitation, const QString& endpoint);
    Q_INVOKABLE void checkPaths(const QVariantMap& invitation) { checkPaths(invitation, {}); }
    Q_INVOKABLE void cancelPathChecks();

    // Puts the text on the system clipboard (needs a QGuiApplication).
    Q_INVOKABLE void copyReport(const QString& report);

    // Decodes a link as typed or pasted: trimmed, and the web page form rewritten to the custom scheme.
    // An empty map when it is not a valid invitation.
    Q_INVOKABLE Invitation parseInvitation(const QString& input) const;

  private slots:
    // Once a second: ends the connect wait when the tunnel is up or the wait has run out, and reports
    // changes of the tunnel-up state.
    void connectWatchTick();

  signals:
    void routesChanged();
    // One family's result of checkPaths: probed {tcpOk, udpOk, received, ms, checked, ready}, invalid
    // {ready false, invalid true}, in use {ready true, connected true, udpOk} or credential error
    // {ready false, credentialError true}.
    void pathChecked(bool ipv6, const QVariantMap& result);
    void configChanged();
    void stateChanged();

  private:
    // The body of the connect methods: checks, a running core stopped, the core started with the fixed
    // port lists, the members stored (tarnet.ini too when `save`), and the connect wait begun.
    QString startTunnel(const QString& server, int tcpPort, int udpPort, const QString& password,
                        const QString& listenAddress, bool save);

    // One family of checkPaths under `context`: the invalid or in-use result at once, else a probe whose
    // result is emitted while `context` is still the current one.
    void checkFamilyPath(QObject* context, bool ipv6, const QVariantMap& familyPath, const QByteArray& key,
                         bool udpProbe);
    // The stored route map of the endpoint, empty when it has none or names none.
    static QVariantMap storedRoute(const QString& endpoint);

    quint32 routesRevision_ = 0;
    // Owner of the probes of the latest checkPaths; null when none runs.
    QPointer<QObject> pathCheckContext_;
    QString server_;
    int tcpPort_ = 0;
    int udpPort_ = 0;
    QString password_;
    QString lastError_;
    bool configUnsaved_ = false;
    QTimer connectWatch_;
    bool lastUp_ = false;
    bool connecting_ = false;
    // Measured on the monotonic clock, so that a step of the wall clock neither ends nor stretches it.
    QDeadlineTimer connectDeadline_{0};
    qint64 connectWaitMs_ = 12000;
    mutable QVariantMap metricsCache_;
    mutable QElapsedTimer metricsCacheTime_; // invalid: no cache
    QString sunshineUser_ = QStringLiteral("admin");
    QString sunshinePassword_;
    QString listenAddress_ = QStringLiteral("127.0.0.1");

    static inline QString statusNote_;
};
