// Links handed to the real program from outside: by a second start, and by a start with a link while
// no instance runs. The set-up dialog waits on its question, and the server the link names hears
// nothing, until the user clicks "连接". Then the invitation road through our tunnel server: the tunnel
// comes up, the invited host behind it is found and paired by the link's ticket, and its card shows it
// connected; a link that does not decode is refused by the second start alone.
#include "GeneratedClip.h"
#include "HostApiCertificates.h"
#include "InvitationLink.h"
#include "InvitationTicketService.h"
#include "ProgramDesktop.h"
#include "TestHost.h"
#include "TunnelTestServer.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTcpServer>
#include <QThread>

namespace twtest {
namespace {

// The link's server, on an address of its own: a listener that counts who connects.
const QString SERVER = QStringLiteral("127.0.0.41");
constexpr quint16 SERVER_PORT = 7000;

QString link() {
    const QByteArray json =
        R"({"v":1,"mode":"lan","ip":"127.0.0.41","tcp":7000,"udp":7001,"key":"link-key-000001"})";
    return QLatin1String(InvitationLink::PREFIX) +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Events processed for `ms`, so that connections that come in are counted.
void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Our tunnel server on an address of its own in front of the whole test host, whose API and ticket
// service listen on the standard ports of another address, where the tunnel forwards them; and the
// "lan" invitation that names the server, its key, the ticket and the host's certificate.
class InvitedPeer {
  public:
    InvitedPeer(const char* serverAddress, const char* hostAddress, const char* name, const char* uuid,
                const char* ticket)
        : certificates(twtesthost::makeHostApiCertificates()), serverAddress(serverAddress), ticket(ticket) {
        TestHostConfig config;
        config.api.address = hostAddress;
        config.api.httpPort = 47989;
        config.api.httpsPort = 47984;
        config.api.pairedClientsOnly = true;
        config.api.uniqueId = uuid;
        config.api.hostName = name;
        config.session.address = hostAddress;
        // The stream's ports are the host's standard ones, where the tunnel forwards them.
        config.session.standardPorts = true;
        config.rtspPort = 48010;
        config.session.fps = 30;
        config.session.clip = twtesthost::makeH264Clip(320, 180, 30, 60);
        config.session.frameCount = 30 * 120;
        host = std::make_unique<TestHost>(certificates, config);
        tickets = std::make_unique<twtesthost::InvitationTicketService>(certificates.host, host->pairing(),
                                                                        hostAddress, ticket);
        tunnelserver::ServerOptions options;
        options.address = serverAddress;
        options.password = KEY;
        for (uint16_t port : {47989, 47984, 48010, 47990, 47991}) {
            options.targets[port] = {hostAddress, port};
        }
        for (uint16_t port : {47998, 47999, 48000}) {
            options.udpTargets[port] = {hostAddress, port};
        }
        server = std::make_unique<tunnelserver::TunnelTestServer>(options);
    }

    bool start(std::string* error) { return server->start(error); }

    QString link() const {
        const QSslCertificate certificate(QByteArray::fromStdString(certificates.host.certificatePem),
                                          QSsl::Pem);
        const QJsonObject invitation{
            {QStringLiteral("v"), 1},
            {QStringLiteral("mode"), QStringLiteral("lan")},
            {QStringLiteral("ip"), QString::fromLatin1(serverAddress)},
            {QStringLiteral("tcp"), server->port()},
            {QStringLiteral("udp"), server->udpPort()},
            {QStringLiteral("key"), QString::fromLatin1(KEY)},
            {QStringLiteral("pair"), QString::fromLatin1(ticket)},
            {QStringLiteral("cert"),
             QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex())},
        };
        const QByteArray json = QJsonDocument(invitation).toJson(QJsonDocument::Compact);
        return QLatin1String(InvitationLink::PREFIX) +
               QString::fromLatin1(
                   json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    int ticketsRedeemed() const {
        int redeemed = 0;
        for (const twtesthost::TicketServiceRecord& record : tickets->records()) {
            redeemed += record.matched;
        }
        return redeemed;
    }

    static constexpr char KEY[] = "road-tunnel-key-01";
    twtesthost::HostApiCertificates certificates;
    const char* serverAddress;
    const char* ticket;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<twtesthost::InvitationTicketService> tickets;
    std::unique_ptr<tunnelserver::TunnelTestServer> server;
};

class ProgramLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress(SERVER), SERVER_PORT)) << server.errorString().toStdString();
    }

    // The dialog shows the question for the link's server.
    static void expectQuestion(ProbeClient& probe) {
        ASSERT_TRUE(probe.waitUntil("tarnetSetupDialog.opened && tarnetSetupDialog.step === 'confirm'"))
            << probe.error().toStdString();
        EXPECT_EQ(
            probe.evaluate("dialog.messageText()", "tarnetSetupDialog.contentItem").toString(),
            QStringLiteral(
                "收到一条邀请链接，服务器「127.0.0.41」。只连接你信任的被控端。要连接邀请中的设备吗？"));
    }

    QTcpServer server;
};

TEST_F(ProgramLinkTest, SecondStartHandsItsLinkOverAndNothingIsContactedBeforeConnect) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(probe.waitUntil("window.visible")) << probe.error().toStdString();

    const ProgramResult second = desktop.run({QStringLiteral("--open-link"), link()});
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    expectQuestion(probe);
    pump(1500);
    EXPECT_FALSE(server.hasPendingConnections()) << "the link's server is contacted before the user agreed";

    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("primaryButton"),
                                  QStringLiteral("tarnetSetupDialog.contentItem")));
    EXPECT_TRUE(probe.waitUntil("tarnetSetupDialog.step !== 'confirm'")) << probe.error().toStdString();
    EXPECT_TRUE(server.waitForNewConnection(30000)) << "the tunnel connects once the user agreed";
    program->terminate();
    ProgramRunner::finish(*program);
}

TEST_F(ProgramLinkTest, LinkStartWithoutAnInstanceBecomesTheInstanceAndAsks) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto program = desktop.start({QStringLiteral("--open-link"), link()});
    ProbeClient probe = desktop.probe(*program);
    expectQuestion(probe);
    EXPECT_EQ(probe.evaluate("tarnetSetupDialog.autoConnect"), QJsonValue(false)) << "no silent discovery";
    pump(1500);
    EXPECT_FALSE(server.hasPendingConnections());

    // A second start now hands its link to this instance.
    const ProgramResult second = desktop.run({QStringLiteral("--open-link"), link()});
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("closeButton"),
                                  QStringLiteral("tarnetSetupDialog.contentItem")));
    EXPECT_TRUE(probe.waitUntil("!tarnetSetupDialog.visible")) << probe.error().toStdString();
    pump(1500);
    EXPECT_FALSE(server.hasPendingConnections()) << "a closed question contacts nothing";
    program->terminate();
    ProgramRunner::finish(*program);
}

// The first card of the device list, and one of its properties.
QString firstCard(const QString& property) {
    return QStringLiteral("stackView.get(0).itemAtIndex(0) && stackView.get(0).itemAtIndex(0).") + property;
}

const char STUDY_ID[] = "6A1F0C2E-3B4D-4E5F-8091-A2B3C4D5E6F7";
const char LOUNGE_ID[] = "7B2E1D3F-4C5E-4F60-9102-B3C4D5E6F708";

InvitedPeer study() {
    return InvitedPeer("127.0.0.42", "127.0.0.43", "书房", STUDY_ID,
                       "7f3a11d2c4e5968b0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6071");
}

// Hands the peer's link to the running program by a second start, checks the question, and agrees.
void connectByLink(ProgramDesktop& desktop, ProbeClient& probe, InvitedPeer& peer, const QString& server) {
    const ProgramResult handed = desktop.run({QStringLiteral("--open-link"), peer.link()});
    EXPECT_EQ(handed.exitCode, 0) << handed.standardError.toStdString();
    ASSERT_TRUE(probe.waitUntil("window.active && window.visibility !== Window.Minimized"
                                " && tarnetSetupDialog.opened && tarnetSetupDialog.step === 'confirm'"))
        << probe.error().toStdString();
    EXPECT_EQ(probe.evaluate("dialog.messageText()", "tarnetSetupDialog.contentItem").toString(),
              QStringLiteral("收到一条邀请链接，服务器「%1」。只连接你信任的被控端。要连接邀请中的设备吗？")
                  .arg(server));
    pump(1500);
    EXPECT_EQ(peer.server->connections(), 0) << "the tunnel server is contacted before the user agreed";
    EXPECT_TRUE(peer.host->api().requests().empty());
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("primaryButton"),
                                  QStringLiteral("tarnetSetupDialog.contentItem")));
    ASSERT_TRUE(probe.waitUntil("!tarnetSetupDialog.visible", 120000)) << probe.error().toStdString();
    EXPECT_EQ(probe.evaluate("tarnetSetupDialog.problem"), QJsonValue(QString()));
    EXPECT_EQ(peer.server->authenticated(), 1);
    EXPECT_EQ(peer.ticketsRedeemed(), 1);
    EXPECT_EQ(peer.host->pairing().stages().size(), 5u);
}

TEST(ProgramInvitationRoad, LinkFromOutsideAskedThenConnectedPairedByTicketAndShownConnected) {
    InvitedPeer peer = study();
    std::string error;
    ASSERT_TRUE(peer.start(&error)) << error;
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(probe.waitUntil("window.visible && stackView.depth === 1 && !stackView.busy"))
        << probe.error().toStdString();

    // A link that does not decode: the second start refuses it, and the running program shows nothing.
    const ProgramResult refused =
        desktop.run({QStringLiteral("--open-link"), QStringLiteral("pebblecast://connect/#bm90IGpzb24")});
    EXPECT_EQ(refused.exitCode, 2) << refused.standardError.toStdString();
    pump(1500);
    EXPECT_EQ(probe.evaluate("tarnetSetupDialog.visible"), QJsonValue(false));
    EXPECT_EQ(probe.evaluate("stackView.depth"), QJsonValue(1));

    // The link from outside brings the minimised window to the front with the question; then "连接":
    // the tunnel comes up, the host is found and paired by the ticket, and the device list shows it
    // connected, with its route line.
    ASSERT_TRUE(desktop.minimise(probe.windowId()));
    ASSERT_TRUE(probe.waitUntil("!window.active && window.visibility === Window.Minimized"))
        << probe.error().toStdString();
    connectByLink(desktop, probe, peer, QStringLiteral("127.0.0.42"));
    EXPECT_TRUE(probe.waitUntil(firstCard(QStringLiteral("stateText === '已连接'")), 60000))
        << probe.evaluate(firstCard(QStringLiteral("stateText"))).toString().toStdString();
    EXPECT_EQ(
        probe.evaluate("stackView.get(0).computerModel.nameForEndpoint(TarnetTunnel.localServiceEndpoint)"),
        QJsonValue(QStringLiteral("书房")));
    EXPECT_EQ(probe.evaluate(firstCard(QStringLiteral("routeText"))),
              QJsonValue(QStringLiteral("桌面与应用")));
    EXPECT_EQ(probe.evaluate("TarnetTunnel.expectedDevice()"), QJsonValue(QString::fromLatin1(STUDY_ID)));
    program->terminate();
    ProgramRunner::finish(*program);
}

// What the stream start page and the host saw of a launch, for a failure's message.
std::string launchState(ProbeClient& probe, InvitedPeer& peer) {
    std::string state =
        "\npage: " + probe.evaluate("String(stackView.currentItem) + ' visible ' + window.visible")
                         .toString()
                         .toStdString();
    state += "\nhost:";
    for (const twtesthost::ApiRequestRecord& request : peer.host->api().requests()) {
        state += " " + request.command;
    }
    for (const std::string& launchError : peer.host->launchErrors()) {
        state += "\nlaunch error: " + launchError;
    }
    return state;
}

// The stream's frames come through the tunnel: its media statistics are fresh and count received frames.
const QString FRAMES_ARRIVE =
    QStringLiteral("TarnetTunnel.telemetry.media && TarnetTunnel.telemetry.media.received_fps > 0");

// The bytes that the tunnel's UDP flows have received so far.
double tunnelBytesDown(ProbeClient& probe) {
    return probe.evaluate("TarnetTunnel.telemetry.udp_bytes_down").toDouble();
}

TEST(ProgramInvitationRoad, LinkDuringAStreamAsksToSwitchNoKeepsTheStreamYesHandsTheLinkOver) {
    InvitedPeer first = study();
    InvitedPeer second("127.0.0.44", "127.0.0.45", "客厅", LOUNGE_ID,
                       "9b1c22e3d5f6a79c1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f607182");
    std::string error;
    ASSERT_TRUE(first.start(&error)) << error;
    ASSERT_TRUE(second.start(&error)) << error;
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(probe.waitUntil("window.visible && stackView.depth === 1 && !stackView.busy"))
        << probe.error().toStdString();
    connectByLink(desktop, probe, first, QStringLiteral("127.0.0.42"));

    // The stream of the invited host's desktop, through the tunnel.
    ASSERT_TRUE(probe.waitUntil(firstCard(QStringLiteral("stateText === '已连接'")), 60000));
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("stackView.get(0).itemAtIndex(0)")));
    ASSERT_TRUE(probe.waitUntil("stackView.currentItem instanceof AppView && !stackView.busy"
                                " && stackView.currentItem.count === 2",
                                60000))
        << probe.error().toStdString();
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("stackView.currentItem.itemAtIndex(0)")));
    ASSERT_TRUE(probe.waitUntil("!window.visible && window.activeStream !== null", 120000))
        << probe.error().toStdString() << launchState(probe, first);
    ASSERT_TRUE(probe.waitUntil(FRAMES_ARRIVE, 60000)) << "no frames arrive through the tunnel";

    // A link for a second tunnel server: the question over the stream names the streamed device.
    const ProgramResult handed = desktop.run({QStringLiteral("--open-link"), second.link()});
    EXPECT_EQ(handed.exitCode, 0) << handed.standardError.toStdString();
    ASSERT_TRUE(probe.waitUntil("window.visible && switchStream.opened")) << probe.error().toStdString();
    EXPECT_EQ(probe.evaluate("switchStream.text"),
              QJsonValue(QStringLiteral("正在串流的设备「书房」将断开。要连接邀请中的设备吗？")));

    // No: the main window hides, the stream goes on and takes keys.
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("switchStream.standardButton(Dialog.No)")));
    ASSERT_TRUE(probe.waitUntil("!window.visible && !switchStream.visible && window.activeStream !== null"))
        << probe.error().toStdString();
    const double received = tunnelBytesDown(probe);
    pump(1500);
    EXPECT_GT(tunnelBytesDown(probe), received) << "the stream still receives";
    EXPECT_TRUE(probe.waitUntil(FRAMES_ARRIVE, 10000)) << "frames still arrive";
    const std::shared_ptr<TestHostSession> session = first.host->session();
    ASSERT_NE(session, nullptr);
    const size_t input = session->inputPackets().size();
    ASSERT_TRUE(desktop.keys({QStringLiteral("a")}));
    EXPECT_TRUE(session->waitForInputPackets(input + 1)) << "the key reaches the host";
    EXPECT_EQ(second.server->connections(), 0);

    // The link again, Yes: the stream ends with the app still running, and the dialog takes the link
    // without asking again: the second server sees the connection.
    const ProgramResult again = desktop.run({QStringLiteral("--open-link"), second.link()});
    EXPECT_EQ(again.exitCode, 0) << again.standardError.toStdString();
    ASSERT_TRUE(probe.waitUntil("window.visible && switchStream.opened")) << probe.error().toStdString();
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("switchStream.standardButton(Dialog.Yes)")));
    ASSERT_TRUE(probe.waitUntil("window.activeStream === null", 60000)) << probe.error().toStdString();
    EXPECT_NE(first.host->api().runningApp(), 0) << "the host's app keeps running";
    EXPECT_TRUE(second.server->waitFor([&] { return second.server->authenticated() == 1; }, 60000))
        << "the second server sees the connection";
    ASSERT_TRUE(probe.waitUntil("!tarnetSetupDialog.visible && TarnetTunnel.expectedDevice() === '" +
                                    QString::fromLatin1(LOUNGE_ID) + "'",
                                120000))
        << probe.evaluate("tarnetSetupDialog.step").toString().toStdString();
    EXPECT_EQ(second.ticketsRedeemed(), 1);
    program->terminate();
    ProgramRunner::finish(*program);
}

} // namespace
} // namespace twtest
