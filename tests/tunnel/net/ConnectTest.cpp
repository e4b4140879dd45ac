// TarnetTunnel with a real core against our tunnel server in the test's own namespace: a connect that
// comes up, the path of the running tunnel in use, a saved device's paths checked with its stored
// secret, invitations on their endpoints, reconnects over an early-started core, the diagnostics of an
// up tunnel and the unsaved-config note.
#include "PublicPeers.h"
#include "TarnetTunnel.h"
#include "TunnelLog.h"
#include "TunnelTestEnvironment.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace facadetest;

namespace {

const QString ENDPOINT = QStringLiteral("127.0.0.1");

QVariantMap probedInvitation(const tunnelserver::TunnelTestServer& server) {
    QVariantMap map = invitation(path(SERVER4, server.port(), server.udpPort()));
    map.insert(QStringLiteral("probe"), 1);
    map.insert(QStringLiteral("route"), QStringLiteral("public-ipv4"));
    return map;
}

} // namespace

TEST(TarnetTunnelConnect, ComesUpOnATickAndItsPathIsInUse) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto server = startServer(SERVER4);
    TarnetTunnel tunnel;
    QSignalSpy state(&tunnel, &TarnetTunnel::stateChanged);
    ASSERT_EQ(tunnel.connectToServer(SERVER4, server->port(), server->udpPort(), KEY), QString());
    ASSERT_TRUE(waitFor([&] { return tunnel.property("tunnelUp").toBool() && !tunnel.connecting(); }));
    EXPECT_TRUE(tunnel.lastError().isEmpty()) << tunnel.lastError().toStdString();
    // The start announces itself; a loaded machine may see the core up already then, so the next
    // announcement is the watch's tick.
    EXPECT_TRUE(waitFor([&] { return state.count() >= 2; }));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^隧道 已连接 · TCP流 \\d+ · UDP↑\\d+ ↓\\d+$"))
                    .match(tunnel.property("statusText").toString())
                    .hasMatch())
        << tunnel.property("statusText").toString().toStdString();
    ASSERT_TRUE(waitFor([&] { return tunnel.property("udpDirectOk").toBool(); }));

    // The running tunnel's own path is not probed.
    QSignalSpy checked(&tunnel, &TarnetTunnel::pathChecked);
    const QVariantMap offered = probedInvitation(*server);
    tunnel.checkPaths(offered);
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(checked.at(0).at(1).toMap(), (QVariantMap{{QStringLiteral("ready"), true},
                                                        {QStringLiteral("connected"), true},
                                                        {QStringLiteral("udpOk"), true}}));
    EXPECT_EQ(server->pathChecksAnswered() + server->pathChecksRefused(), 0);

    // Remembered through that path, the device's saved paths are checked with its stored secret; other
    // paths under its endpoint are refused without a probe.
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("device-7"), offered), QString());
    tunnel.disconnectTunnel();
    const QVariantMap saved = tunnel.savedPaths(ENDPOINT);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_FALSE(saved.contains(QStringLiteral("key")));
    checked.clear();
    tunnel.checkPaths(saved, ENDPOINT);
    ASSERT_TRUE(waitFor([&] { return checked.count() == 1; }));
    EXPECT_TRUE(checked.at(0).at(1).toMap().value(QStringLiteral("ready")).toBool());
    EXPECT_EQ(checked.at(0).at(1).toMap().value(QStringLiteral("received")).toInt(), 3);

    checked.clear();
    QVariantMap other = saved;
    other.insert(QStringLiteral("ip6"), SERVER6);
    tunnel.checkPaths(other, ENDPOINT);
    const QVariantMap refused{{QStringLiteral("ready"), false}, {QStringLiteral("credentialError"), true}};
    ASSERT_EQ(checked.count(), 2);
    EXPECT_EQ(pathResults(checked).ipv4, refused);
    EXPECT_EQ(pathResults(checked).ipv6, refused);
    EXPECT_EQ(server->pathChecksAnswered(), 3);
}

// connectInvitation runs the real core: a new server on 127.1.0.2, the configured one again on the
// listen address, and another new one on 127.1.0.3 beside it.
TEST(TarnetTunnelConnect, InvitationsComeUpOnTheirEndpoints) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto first = startServer(SERVER4);
    auto second = startServer(RELAY4);
    TarnetTunnel tunnel;
    const Invitation invited =
        tunnel.parseInvitation(linkOf(invitation(path(SERVER4, first->port(), first->udpPort()))));
    ASSERT_FALSE(invited.isEmpty());

    ASSERT_EQ(tunnel.connectInvitation(invited), QString());
    EXPECT_EQ(tunnel.listenAddress(), QStringLiteral("127.1.0.2"));
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::tunnelUp(); }));
    EXPECT_EQ(first->authenticated(), 1);
    EXPECT_FALSE(QFile::exists(TarnetTunnel::iniPath()));

    ASSERT_EQ(tunnel.connectInvitation(invited), QString());
    EXPECT_EQ(tunnel.listenAddress(), QStringLiteral("127.1.0.2"));
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::tunnelUp() && first->authenticated() == 2; }));

    const QVariantMap another = invitation(path(RELAY4, second->port(), second->udpPort()));
    ASSERT_EQ(tunnel.connectInvitation(another), QString());
    EXPECT_EQ(tunnel.listenAddress(), QStringLiteral("127.1.0.3"));
    EXPECT_EQ(tunnel.localServiceEndpoint(), QStringLiteral("127.1.0.3"));
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::tunnelUp() && second->authenticated() == 1; }));
    tunnel.disconnectTunnel();
}

// The export of an up tunnel: its telemetry without the device name and the peer's report, with the
// snapshot's schema, events and history.
TEST(TarnetTunnelConnect, DiagnosticsOfAnUpTunnel) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto server = startServer(SERVER4);
    TarnetTunnel tunnel;
    ASSERT_EQ(tunnel.connectToServer(SERVER4, server->port(), server->udpPort(), KEY), QString());
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::tunnelUp() && TarnetTunnel::udpDirectOk(); }));
    ASSERT_TRUE(waitFor([&] { return !tunnel.history().isEmpty(); }));
    EXPECT_TRUE(tunnel.telemetry().contains(QStringLiteral("device_name")));
    EXPECT_EQ(tunnel.telemetry().value(QStringLiteral("transport")).toString(), QStringLiteral("udp"));

    const QString file = tunnel.exportDiagnostics();
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(fileMode(file), 0600);
    const QJsonObject exported = QJsonDocument::fromJson(readFileBytes(file)).object();
    EXPECT_FALSE(exported.contains(QStringLiteral("device_name")));
    EXPECT_FALSE(exported.contains(QStringLiteral("peer_report_json")));
    EXPECT_EQ(exported.value(QStringLiteral("schema")).toInt(), 1);
    EXPECT_EQ(exported.value(QStringLiteral("role")).toString(), QStringLiteral("client"));
    EXPECT_EQ(exported.value(QStringLiteral("transport")).toString(), QStringLiteral("udp"));
    EXPECT_TRUE(exported.value(QStringLiteral("tunnel_up")).toBool());
    const QJsonArray history = exported.value(QStringLiteral("history")).toArray();
    ASSERT_FALSE(history.isEmpty());
    EXPECT_TRUE(history.first().toObject().contains(QStringLiteral("time_unix_ms")));
    bool tunnelEvent = false;
    for (const QJsonValue& event : exported.value(QStringLiteral("events")).toArray()) {
        tunnelEvent |=
            event.toObject().value(QStringLiteral("category")).toString() == QStringLiteral("tunnel");
    }
    EXPECT_TRUE(tunnelEvent);
    tunnel.disconnectTunnel();
}

// A connect whose tarnet.ini cannot be written still comes up, and the status says the config is not
// saved.
TEST(TarnetTunnelConnect, UnsavedConfigShowsInTheStatus) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto server = startServer(SERVER4);
    ASSERT_TRUE(QDir().mkpath(TarnetTunnel::iniPath())); // a folder where the file would go
    TarnetTunnel tunnel;
    ASSERT_EQ(tunnel.connectToServer(SERVER4, server->port(), server->udpPort(), KEY), QString());
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::tunnelUp() && !tunnel.connecting(); }));
    EXPECT_TRUE(tunnel.configUnsaved());
    EXPECT_TRUE(TarnetTunnel::statusText().endsWith(QStringLiteral(" · 配置未保存")))
        << TarnetTunnel::statusText().toStdString();
    EXPECT_TRUE(tunnel.lastError().startsWith(QStringLiteral("保存失败")))
        << tunnel.lastError().toStdString();
    tunnel.disconnectTunnel();
    QDir().rmdir(TarnetTunnel::iniPath());
}

// The early start's core is kept by a second startCore and replaced by a connect: the configured device
// again without touching tarnet.ini, then another server, which drops the Sunshine credentials.
TEST(TarnetTunnelConnect, ConnectsReplaceTheEarlyStartedCore) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto first = startServer(SERVER4);
    auto second = startServer(RELAY4);
    const QString ini = TarnetTunnel::iniPath();
    ASSERT_TRUE(
        writeFileBytes(ini, QStringLiteral("server = %1\ntcp_port = %2\nudp_port = %3\npassword = %4\n"
                                           "listen = 127.1.0.9\n")
                                .arg(SERVER4)
                                .arg(first->port())
                                .arg(first->udpPort())
                                .arg(KEY)
                                .toUtf8()));
    ASSERT_TRUE(TarnetTunnel::startFromIni(ini));
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::tunnelUp(); }));
    EXPECT_TRUE(TarnetTunnel::startCore(RELAY4, second->port(), second->udpPort(), KEY,
                                        QStringLiteral("127.1.0.10"), QString(), QString()));
    EXPECT_EQ(second->connections(), 0);

    TarnetTunnel tunnel;
    tunnel.loadConfig();
    tunnel.setSunshineCredentials(QStringLiteral("sam"), QStringLiteral("sunshine-secret"));
    ASSERT_TRUE(readFileBytes(ini).contains("sunshine_pass_dpapi"));
    const QByteArray saved = readFileBytes(ini);
    const QString reconnect = QStringLiteral("重新连接：先停止现有隧道");
    const auto reconnects = [&] {
        return QString::fromUtf8(readFileBytes(tarnetLogPath())).count(reconnect);
    };
    const qsizetype before = reconnects();

    ASSERT_EQ(tunnel.connectDevice(QStringLiteral("127.1.0.9")), QString());
    EXPECT_EQ(reconnects(), before + 1);
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::tunnelUp() && first->authenticated() == 2; }));
    EXPECT_EQ(readFileBytes(ini), saved);
    EXPECT_EQ(tunnel.sunshinePassword(), QStringLiteral("sunshine-secret"));

    ASSERT_EQ(tunnel.connectToServer(RELAY4, second->port(), second->udpPort(), KEY), QString());
    EXPECT_EQ(reconnects(), before + 2);
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::tunnelUp() && second->authenticated() == 1; }));
    EXPECT_TRUE(tunnel.sunshinePassword().isEmpty());
    EXPECT_EQ(tunnel.sunshineUser(), QStringLiteral("admin"));
    EXPECT_FALSE(tunnel.autoPairReady());
    const QByteArray rewritten = readFileBytes(ini);
    EXPECT_TRUE(rewritten.contains(RELAY4.toUtf8())) << rewritten.toStdString();
    EXPECT_FALSE(rewritten.contains("sunshine_pass_dpapi")) << rewritten.toStdString();
    tunnel.disconnectTunnel();
}
