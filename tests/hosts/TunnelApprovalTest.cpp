// A PIN pairing through the real tunnel: the TarnetTunnel facade connects to the tunnel server double,
// which forwards the host ports of the tunnel's listen address to the test host and its web interface.
// The host is registered at that listen address, so the pairing task approves its own PIN there.
#include "ComputerManager.h"
#include "HostApiTestSupport.h"
#include "RegistryTestSupport.h"
#include "StreamingPreferences.h"
#include "SunshineWebInterface.h"
#include "TarnetTunnel.h"
#include "TunnelTestServer.h"

#include <gtest/gtest.h>
#include <QReadLocker>

using namespace twtest;

namespace {

constexpr auto HOST_ADDRESS = "127.0.0.243";
constexpr auto SERVER_ADDRESS = "127.0.0.244";
constexpr auto LISTEN_ADDRESS = "127.0.0.245";
constexpr auto TUNNEL_KEY = "tunnel-key-approval";
constexpr auto SUNSHINE_PASSWORD = "admin-pass-1";

} // namespace

TEST(TunnelApproval, PinPairingThroughTheTunnelIsApprovedWithoutTypingThePin) {
    prepareRegistryTest();
    StreamingPreferences::instance()->detectNetworkBlocking = false;

    twtesthost::HostApiConfig config = hostConfig(HOST_ADDRESS, "Den");
    config.httpPort = NvHTTP::DEFAULT_HTTP_PORT;
    config.httpsPort = NvHTTP::DEFAULT_HTTPS_PORT;
    auto host = startHostApi(config);
    twtesthost::SunshineWebConfig webConfig;
    webConfig.address = HOST_ADDRESS;
    webConfig.password = SUNSHINE_PASSWORD;
    twtesthost::SunshineWebInterface web(hostApiCertificates().host, host->pairing(), webConfig);

    tunnelserver::ServerOptions options;
    options.address = SERVER_ADDRESS;
    options.password = TUNNEL_KEY;
    for (uint16_t port : {NvHTTP::DEFAULT_HTTP_PORT, NvHTTP::DEFAULT_HTTPS_PORT, uint16_t(47990)}) {
        options.targets[port] = {HOST_ADDRESS, port};
    }
    tunnelserver::TunnelTestServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    TarnetTunnel* tunnel = TarnetTunnel::instance();
    tunnel->setListenAddress(QString::fromLatin1(LISTEN_ADDRESS));
    ASSERT_EQ(tunnel->connectToServer(QString::fromLatin1(SERVER_ADDRESS), server.port(), server.udpPort(),
                                      QString::fromLatin1(TUNNEL_KEY)),
              QString());
    ASSERT_TRUE(waitUntil([] { return TarnetTunnel::tunnelUp(); }));
    tunnel->setSunshinePassword(QString::fromLatin1(SUNSHINE_PASSWORD));

    {
        ComputerManager manager(StreamingPreferences::instance());
        RegistrySignals recorder(manager);
        manager.addNewHostManually(QString::fromLatin1(LISTEN_ADDRESS));
        waitForTasks();
        ASSERT_TRUE(waitUntil([&] { return recorder.count(QStringLiteral("added true false")) == 1; }))
            << recorder.lines().join('\n').toStdString();
        NvComputer* den = knownHost(manager, TEST_HOST_UUID);
        ASSERT_NE(den, nullptr);
        recorder.clear();

        manager.pairHost(den, QStringLiteral("5307"));
        ASSERT_TRUE(waitUntil([&] { return !recorder.lines().filter(QStringLiteral("pairing")).isEmpty(); }));
        waitForTasks();
        EXPECT_EQ(recorder.lines().filter(QStringLiteral("pairing")),
                  QStringList{QStringLiteral("pairing ")});
        EXPECT_EQ(web.approvedPin(), "5307");
        EXPECT_EQ(web.postedBodies(), std::vector<std::string>{
                                          "{\"name\":\"Pebblecast\",\"pairing_id\":\"1\",\"pin\":\"5307\"}"});
        QReadLocker locker(&den->lock);
        EXPECT_EQ(den->pairState, NvComputer::PS_PAIRED);
    }
    tunnel->setSunshinePassword(QString());
    tunnel->disconnectTunnel();
}
