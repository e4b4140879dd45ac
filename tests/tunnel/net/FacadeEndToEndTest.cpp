// The whole tunnel driven through TarnetTunnel, as the interface drives it: an invitation for our tunnel
// server behind the forwarding relay (its IPv4 route) with an IPv6 route of its own is imported and its
// paths checked, the facade connects on its first loopback endpoint and remembers the device, the
// streaming core plays three seconds of the test host's H.264 through it, the telemetry and the export
// show the tunnel, and after a disconnect the saved device connects again before it is forgotten.
#include "CallbackRecorder.h"
#include "GeneratedClip.h"
#include "H264ClientSession.h"
#include "MediaCheck.h"
#include "PublicPeers.h"
#include "TarnetTunnel.h"
#include "TestHostSession.h"
#include "TunnelTestEnvironment.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace facadetest;
using namespace std::chrono_literals;

namespace {

constexpr int FPS = 60;
constexpr int FRAMES = 180; // three seconds
constexpr uint16_t RTSP_PORT = 48010;
const uint16_t UDP_PORTS[] = {47998, 47999, 48000};
const std::array<uint8_t, 16> AES_KEY = {0x3C, 0x91, 0x07, 0xE2, 0x5A, 0x44, 0xB8, 0x1D,
                                         0x6F, 0xC3, 0x29, 0x80, 0x75, 0xDE, 0x12, 0xA9};
const std::array<uint8_t, 16> AES_IV = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                        0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

} // namespace

TEST(TarnetTunnelEndToEnd, InvitationCheckedConnectedStreamedAndForgotten) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    twtest::CallbackRecorder& recorder = twtest::CallbackRecorder::instance();
    recorder.reset();

    twtest::TestHostSessionConfig hostConfig;
    hostConfig.address = "127.0.0.181";
    hostConfig.standardPorts = true;
    hostConfig.key = AES_KEY;
    hostConfig.iv = AES_IV;
    hostConfig.clip = twtesthost::makeH264Clip(320, 180, FPS, FRAMES);
    hostConfig.fps = FPS;
    twtest::TestHostSession host(hostConfig);
    ASSERT_TRUE(host.start());

    tunnelserver::ServerOptions options;
    options.targets[RTSP_PORT] = {hostConfig.address, RTSP_PORT};
    for (uint16_t port : UDP_PORTS) {
        options.udpTargets[port] = {hostConfig.address, port};
    }
    auto server = startServer(SERVER4, options);
    auto ipv6Server = startServer(SERVER6);
    auto relay = startRelay(*server);

    QVariantMap offered = invitation(path(RELAY4, relay->tcpPort(), relay->udpPort()));
    offered.insert(QStringLiteral("probe"), 1);
    offered.insert(QStringLiteral("alt6"), path(SERVER6, ipv6Server->port(), ipv6Server->udpPort()));
    TarnetTunnel tunnel;
    const Invitation invited =
        tunnel.parseInvitation(QStringLiteral("  ") + linkOf(offered) + QStringLiteral("\n"));
    ASSERT_FALSE(invited.isEmpty());

    QSignalSpy checked(&tunnel, &TarnetTunnel::pathChecked);
    tunnel.checkPaths(invited);
    ASSERT_TRUE(waitFor([&] { return checked.count() == 2; }));
    EXPECT_TRUE(pathResults(checked).ipv4.value(QStringLiteral("ready")).toBool());
    EXPECT_EQ(pathResults(checked).ipv4.value(QStringLiteral("received")).toInt(), 3);
    EXPECT_TRUE(pathResults(checked).ipv6.value(QStringLiteral("ready")).toBool());

    // 1. Connect through the relay route and remember the device with its paths.
    ASSERT_EQ(tunnel.connectInvitation(invited), QString());
    const QString endpoint = tunnel.localServiceEndpoint();
    EXPECT_EQ(endpoint, QStringLiteral("127.1.0.2"));
    ASSERT_TRUE(waitFor([&] { return tunnel.property("tunnelUp").toBool() && !tunnel.connecting(); }));
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("device-e2e"), invited), QString());
    EXPECT_FALSE(tunnel.savedPaths(endpoint).isEmpty());
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::udpDirectOk(); }));

    // 2. The streaming core on the facade's endpoint, as on a host.
    {
        const std::string address = endpoint.toStdString();
        twtest::H264ClientSession client(address, hostConfig.appVersion,
                                         "rtspenc://" + address + ":" + std::to_string(RTSP_PORT), 320, 180,
                                         FPS, AES_KEY);
        client.settings.bitrateKbps = 4000;
        memcpy(client.settings.sessionAesIv, AES_IV.data(), AES_IV.size());
        ASSERT_EQ(client.start(recorder), 0);
        ASSERT_TRUE(host.waitForPlayAndStream());
        ASSERT_TRUE(host.waitUntilStreamed(60s));
        ASSERT_TRUE(recorder.waitForCount(twtest::Slot::SubmitDecodeUnit, FRAMES, 20s));
        twdemo::VideoCheck decoder;
        ASSERT_TRUE(decoder.ready());
        for (const twtest::RecordedCall& call : recorder.calls(twtest::Slot::SubmitDecodeUnit)) {
            EXPECT_TRUE(decoder.decode(call.unit.bytes.data(), call.unit.bytes.size()))
                << decoder.lastError();
        }
        EXPECT_EQ(decoder.finish(), FRAMES);
        EXPECT_EQ(decoder.errors(), 0);
    }

    // 3. What the telemetry page and the export show.
    const QVariantMap telemetry = tunnel.telemetry();
    EXPECT_EQ(telemetry.value(QStringLiteral("transport")).toString(), QStringLiteral("udp"));
    EXPECT_GT(telemetry.value(QStringLiteral("udp_bytes_down")).toLongLong(), 0);
    const QString file = tunnel.exportDiagnostics();
    const QJsonObject exported = QJsonDocument::fromJson(readFileBytes(file)).object();
    ASSERT_FALSE(exported.isEmpty()) << file.toStdString();
    int tunnelEvents = 0;
    for (const QJsonValue& event : exported.value(QStringLiteral("events")).toArray()) {
        tunnelEvents +=
            event.toObject().value(QStringLiteral("category")).toString() == QStringLiteral("tunnel");
    }
    EXPECT_GT(tunnelEvents, 0);

    // 4. Disconnected, the facade is idle.
    tunnel.disconnectTunnel();
    EXPECT_FALSE(TarnetTunnel::running());
    EXPECT_FALSE(tunnel.connecting());
    EXPECT_EQ(TarnetTunnel::statusText(), QStringLiteral("隧道未启用"));

    // 5. The saved device comes up again with its stored secret.
    ASSERT_EQ(tunnel.connectDevice(endpoint), QString());
    ASSERT_TRUE(waitFor([&] { return TarnetTunnel::tunnelUp() && server->authenticated() == 2; }));

    // And is forgotten: the core stops and the tunnel settings go.
    tunnel.forgetDevice(endpoint);
    EXPECT_FALSE(TarnetTunnel::running());
    EXPECT_FALSE(tunnel.configured());
    EXPECT_FALSE(tunnel.hasDeviceRoute(endpoint));
    EXPECT_FALSE(QFile::exists(TarnetTunnel::iniPath()));
}
