// TarnetTunnel's connect checks, status accessors and connect watch. The time-out case starts a real
// core on a loopback address of its own toward a port where nothing listens.
#include "TarnetTunnel.h"
#include "TunnelLog.h"
#include "TunnelTestEnvironment.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

const QString TIMEOUT_TEXT =
    QStringLiteral("连接超时：本机已就绪，但连不上被控端。请检查地址/端口是否正确、被控端是否在运行、"
                   "口令是否一致（详见 tarnet.log）。");

} // namespace

TEST(TarnetTunnelFacade, ConnectChecksRunInOrderAndEachEmitsStateChanged) {
    ScopedHome home;
    TarnetTunnel tunnel;
    struct Row {
        QString server;
        int tcp;
        int udp;
        QString password;
        QString error;
    };
    const std::vector<Row> rows = {
        {QStringLiteral("   "), 0, 0, QString(), QStringLiteral("请填写服务器地址")},
        {QStringLiteral("10.0.0.1"), 0, 1, QString(), QStringLiteral("端口必须是 1–65535")},
        {QStringLiteral("10.0.0.1"), 1, 65536, QString(), QStringLiteral("端口必须是 1–65535")},
        {QStringLiteral("10.0.0.1"), 1, 65535, QString(), QStringLiteral("请填写隧道口令")},
    };
    for (const Row& row : rows) {
        QSignalSpy state(&tunnel, &TarnetTunnel::stateChanged);
        EXPECT_EQ(tunnel.connectToServer(row.server, row.tcp, row.udp, row.password), row.error);
        EXPECT_EQ(tunnel.lastError(), row.error);
        EXPECT_EQ(state.count(), 1);
        EXPECT_FALSE(TarnetTunnel::running());
    }
    EXPECT_EQ(tunnel.server(), QString());
    EXPECT_FALSE(QFile::exists(TarnetTunnel::iniPath()));
}

TEST(TarnetTunnelFacade, AccessorsWithoutACore) {
    ScopedHome home;
    TarnetTunnel tunnel;
    EXPECT_EQ(TarnetTunnel::statusText(), QStringLiteral("隧道未启用"));
    EXPECT_FALSE(tunnel.property("tunnelUp").toBool());
    EXPECT_FALSE(tunnel.property("udpDirectOk").toBool());
    tunnel.setListenAddress(QString());
    EXPECT_EQ(tunnel.localServiceEndpoint(), QStringLiteral("127.0.0.1"));
    tunnel.setListenAddress(QStringLiteral("127.1.0.2"));
    EXPECT_EQ(tunnel.property("localServiceEndpoint").toString(), QStringLiteral("127.1.0.2"));

    QSignalSpy config(&tunnel, &TarnetTunnel::configChanged);
    tunnel.setSunshineCredentials(QStringLiteral("  "), QStringLiteral(" pw "));
    EXPECT_EQ(tunnel.sunshineUser(), QStringLiteral("admin"));
    EXPECT_EQ(tunnel.sunshinePassword(), QStringLiteral(" pw "));
    EXPECT_TRUE(tunnel.property("autoPairReady").toBool());
    tunnel.setSunshineCredentials(QStringLiteral(" sam "), QString());
    EXPECT_EQ(tunnel.sunshineUser(), QStringLiteral("sam"));
    EXPECT_FALSE(tunnel.autoPairReady());
    EXPECT_EQ(config.count(), 2);
}

TEST(TarnetTunnelFacade, ReloadOfAFileWithoutServerLeavesTheFacadeUnconfigured) {
    ScopedHome home;
    TarnetTunnel tunnel;
    tunnel.setServer(QStringLiteral("10.0.0.1"));
    tunnel.setTcpPort(1);
    tunnel.setUdpPort(2);
    ASSERT_TRUE(tunnel.configured());
    QFile file(TarnetTunnel::iniPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("tcp_port = 7000\nudp_port = 7001\n");
    file.close();
    tunnel.reloadConfig();
    EXPECT_FALSE(tunnel.configured());
    EXPECT_EQ(tunnel.tcpPort(), 7000);
}

// A core that never reaches its server: stateChanged once a second while waiting, then the first tick
// after the (shortened) wait ends the wait with the time-out text; the core keeps running.
TEST(TarnetTunnelFacade, ConnectThatNeverComesUpTimesOut) {
    ScopedHome home;
    TarnetTunnel tunnel;
    tunnel.setListenAddress(QStringLiteral("127.1.77.2"));
    tunnel.setConnectWaitMs(2500);
    QSignalSpy state(&tunnel, &TarnetTunnel::stateChanged);
    ASSERT_EQ(tunnel.connectToServer(QStringLiteral("127.1.77.1"), 9, 9, QStringLiteral("secret")),
              QString());
    EXPECT_TRUE(tunnel.connecting());
    EXPECT_TRUE(TarnetTunnel::running());
    EXPECT_TRUE(TarnetTunnel::statusText().startsWith(QStringLiteral("隧道 连接中 · TCP流 0")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tunnel.connecting(); }, 30000));
    EXPECT_EQ(tunnel.lastError(), TIMEOUT_TEXT);
    EXPECT_GE(state.count(), 3); // the start, at least one waiting tick, the time-out
    EXPECT_TRUE(TarnetTunnel::running());

    tunnel.disconnectTunnel();
    EXPECT_FALSE(TarnetTunnel::running());
    EXPECT_EQ(TarnetTunnel::statusText(), QStringLiteral("隧道未启用"));
    EXPECT_EQ(tunnel.lastError(), TIMEOUT_TEXT);
    EXPECT_FALSE(readFileBytes(tarnetLogPath()).contains("secret"));
}

// The real connect wait: the time-out comes on the first tick after twelve seconds of the monotonic
// clock, not before.
TEST(TarnetTunnelFacade, ConnectWaitLastsTwelveSeconds) {
    ScopedHome home;
    TarnetTunnel tunnel;
    tunnel.setListenAddress(QStringLiteral("127.1.79.2"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(tunnel.connectToServer(QStringLiteral("127.1.79.1"), 9, 9, QStringLiteral("secret")),
              QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tunnel.connecting(); }, 60000));
    EXPECT_GE(clock.elapsed(), 12000);
    EXPECT_EQ(tunnel.lastError(), TIMEOUT_TEXT);
    tunnel.disconnectTunnel();
}

// The early start asks for the five default ports; when 47990 is taken it tries once more with the three
// standard ones. Ports given in the file get no second attempt.
TEST(TarnetTunnelFacade, StartFromIniRetriesOnlyTheDefaultPortList) {
    ScopedHome home;
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.1.78.2")), 47990));
    const QString ini = home.path() + QStringLiteral("/tarnet.ini");
    const auto writeIni = [&](const QByteArray& extra) {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("server = 127.1.78.1\ntcp_port = 9\nudp_port = 9\npassword = pw\nlisten = 127.1.78.2\n" +
                   extra);
    };
    const QString retryLine = QStringLiteral("降级为 3 个标准端口");
    const auto retries = [&] { return QString::fromUtf8(readFileBytes(tarnetLogPath())).count(retryLine); };

    writeIni("tcp_ports = 47989,47990\n");
    const qsizetype before = retries();
    QString error;
    EXPECT_FALSE(TarnetTunnel::startFromIni(ini, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(retries(), before);
    EXPECT_FALSE(TarnetTunnel::running());

    writeIni("");
    EXPECT_TRUE(TarnetTunnel::startFromIni(ini, &error));
    EXPECT_EQ(retries(), before + 1);
    EXPECT_TRUE(TarnetTunnel::running());
    TarnetTunnel::stopCore();

    EXPECT_FALSE(TarnetTunnel::startFromIni(home.path() + QStringLiteral("/none.ini"), &error));
}
