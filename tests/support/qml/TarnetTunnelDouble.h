// The TarnetTunnel singleton as the main window and the device list see it, without a tunnel core: the
// same properties, invokables and signals by name, so that a contract test can hold it to the real
// class's meta-object. Tests set its state with setState (each key a property name, plus "routes", a map
// from endpoint to saved paths) and read the reports handed to copyReport.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class TarnetTunnelDouble : public QObject {
    Q_OBJECT

    Q_PROPERTY(unsigned int routesRevision READ routesRevision NOTIFY routesChanged)
    Q_PROPERTY(QString server READ server NOTIFY configChanged)
    Q_PROPERTY(int tcpPort READ tcpPort NOTIFY configChanged)
    Q_PROPERTY(int udpPort READ udpPort NOTIFY configChanged)
    Q_PROPERTY(QString password READ password NOTIFY configChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(bool tunnelUp READ tunnelUp NOTIFY stateChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY stateChanged)
    Q_PROPERTY(QString localServiceEndpoint READ localServiceEndpoint NOTIFY configChanged)
    Q_PROPERTY(bool udpDirectOk READ udpDirectOk NOTIFY stateChanged)
    Q_PROPERTY(bool udpViaTcp READ udpViaTcp NOTIFY stateChanged)

  public:
    // Merges `values` into the state and emits the signals of the changed groups: routesChanged for
    // "routes" and "routesRevision", configChanged and stateChanged for the rest. reset() restores the
    // idle tunnel without a configuration.
    void setState(const QVariantMap& values);
    void reset();

    // A route is saved for the endpoint, or a configuration is present and it is the listen address.
    Q_INVOKABLE bool hasDeviceRoute(const QString& endpoint) const;
    // The saved paths of the endpoint's route, else an empty map.
    Q_INVOKABLE QVariantMap savedPaths(const QString& endpoint) const;
    // A configuration is present and the invitation's ip, tcp, udp and key equal it.
    Q_INVOKABLE bool matchesInvitation(const QVariantMap& invitation) const;
    // Recorded in reports.
    Q_INVOKABLE void copyReport(const QString& report);

    unsigned int routesRevision() const { return state.value(QStringLiteral("routesRevision")).toUInt(); }
    QString server() const { return state.value(QStringLiteral("server")).toString(); }
    int tcpPort() const { return state.value(QStringLiteral("tcpPort")).toInt(); }
    int udpPort() const { return state.value(QStringLiteral("udpPort")).toInt(); }
    QString password() const { return state.value(QStringLiteral("password")).toString(); }
    bool running() const { return state.value(QStringLiteral("running")).toBool(); }
    bool tunnelUp() const { return state.value(QStringLiteral("tunnelUp")).toBool(); }
    bool connecting() const { return state.value(QStringLiteral("connecting")).toBool(); }
    QString localServiceEndpoint() const;
    bool udpDirectOk() const { return state.value(QStringLiteral("udpDirectOk")).toBool(); }
    bool udpViaTcp() const { return state.value(QStringLiteral("udpViaTcp")).toBool(); }

    QStringList reports;

    // The telemetry page's side: telemetry, history and events are the state's entries of those names
    // (an empty map and empty lists by default), and every read of them is counted, so that a test sees
    // what one refresh reads; refresh() emits stateChanged alone, as the tunnel's one-second tick does.
    // exportDiagnostics answers the state's "exportResult"; formatBytes writes as the tunnel does. The
    // lists are QVariant properties, as the tunnel's are.
    Q_PROPERTY(QVariantMap telemetry READ telemetry NOTIFY stateChanged)
    Q_PROPERTY(QVariant history READ history NOTIFY stateChanged)
    Q_PROPERTY(QVariant events READ events NOTIFY stateChanged)
    QVariantMap telemetry() const;
    QVariantList history() const;
    QVariantList events() const;
    Q_INVOKABLE QString formatBytes(qlonglong bytes) const;
    Q_INVOKABLE QString exportDiagnostics();
    void refresh() { emit stateChanged(); }
    // {"telemetry", "history", "events", "exportDiagnostics"}: reads and calls since the last reset.
    QVariantMap telemetryReads() const;

  signals:
    void routesChanged();
    void configChanged();
    void stateChanged();

  private:
    bool configured() const { return !server().isEmpty() && tcpPort() > 0 && udpPort() > 0; }

    QVariantMap state;
    mutable int telemetryReadCount = 0;
    mutable int historyReadCount = 0;
    mutable int eventsReadCount = 0;
    int exportCount = 0;

    // The tunnel set-up dialog's members. Starts, stops and checks emit as the real tunnel does: inside
    // the call, after the state has changed; the one-second timer is tick(). Every call is logged in
    // `calls`. State keys read here: "connectError" (what a start returns), "reachable" (the tunnel
    // comes up at the next tick), "rememberError" (what rememberDevice returns), "deviceIds" (endpoint
    // to device id) and "pathAnswers" ({"4": result, "6": result}, answered inside checkPaths).
    Q_PROPERTY(QString lastError READ lastError NOTIFY stateChanged)

  public:
    Q_INVOKABLE QVariantMap parseInvitation(const QString& input) const;
    Q_INVOKABLE QString connectInvitation(const QVariantMap& invitation);
    Q_INVOKABLE QString connectDevice(const QString& endpoint, int family);
    Q_INVOKABLE void disconnectTunnel();
    Q_INVOKABLE QString expectedDevice() const;
    Q_INVOKABLE QString rememberDevice(const QString& deviceId, const QVariantMap& offered);
    Q_INVOKABLE void checkPaths(const QVariantMap& invitation, const QString& endpoint);
    Q_INVOKABLE void cancelPathChecks();
    QString lastError() const { return state.value(QStringLiteral("lastError")).toString(); }
    // The one-second check: while connecting, up when "reachable", else the time-out text after 12
    // ticks; stateChanged while connecting or up.
    void tick();
    // A probed result of the running check, emitted only for a family of it still without one.
    bool answerPath(bool ipv6, const QVariantMap& result);
    // The families (true: IPv6) of the running check still without a result.
    QList<bool> pendingPaths() const { return pathsPending; }

    QStringList calls;

  signals:
    void pathChecked(bool ipv6, const QVariantMap& result);

  private:
    QString start(const QString& server, int tcpPort, int udpPort, const QString& key,
                  const QString& endpoint);

    int connectTicks = 0;
    QList<bool> pathsPending;
};
