// The menu snapshot's route through a running tunnel: the process's tunnel facade connected to our
// tunnel server on a public-looking address of the test's own namespace (run-in-public-netns.sh), for a
// host at the tunnel's listen address.
#include "PublicPeers.h"
#include "TarnetTunnel.h"
#include "WindowedSession.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace facadetest;

// The route the snapshot gives for the tunnel's state as the facade reports it.
QString routeOfState() {
    if (!TarnetTunnel::tunnelUp()) {
        return QStringLiteral("IPv4 · 隧道未认证");
    }
    if (TarnetTunnel::udpDirectOk()) {
        return QStringLiteral("IPv4 · UDP 通道");
    }
    return TarnetTunnel::udpViaTcp() ? QStringLiteral("IPv4 · TCP 兼容通道")
                                     : QStringLiteral("IPv4 · 通道探测中");
}

TEST(StreamMenuTunnel, RouteFollowsTheTunnelsState) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    auto server = startServer(SERVER4);
    // Unanswered UDP probes: the tunnel comes up probing and then carries UDP in its TCP connection.
    tunnelserver::UdpFaults faults;
    faults.dropAcks = true;
    server->setUdpFaults(faults);

    TarnetTunnel* tunnel = TarnetTunnel::instance();
    std::unique_ptr<Session> session(twtest::windowedSession(tunnel->localServiceEndpoint()));
    session->menuOpen = true;
    const auto route = [&] {
        return session->streamMenuSnapshot().value(QStringLiteral("route")).toString();
    };
    EXPECT_EQ(route(), QStringLiteral("IPv4 · 直接连接"));

    ASSERT_EQ(tunnel->connectToServer(SERVER4, server->port(), server->udpPort(), KEY), QString());
    EXPECT_EQ(route(), QStringLiteral("IPv4 · 隧道未认证"));
    // Each route read while the state stays the same matches it; probing is seen before the fallback.
    QStringList seen;
    ASSERT_TRUE(waitFor([&] {
        const QString before = routeOfState();
        const QString shown = route();
        if (before == routeOfState()) {
            EXPECT_EQ(shown, before);
            if (!seen.contains(shown)) {
                seen << shown;
            }
        }
        return TarnetTunnel::udpViaTcp();
    }));
    EXPECT_TRUE(seen.contains(QStringLiteral("IPv4 · 通道探测中"))) << seen.join(", ").toStdString();
    EXPECT_EQ(route(), QStringLiteral("IPv4 · TCP 兼容通道"));

    server->setUdpFaults({});
    ASSERT_TRUE(waitFor([] { return TarnetTunnel::udpDirectOk(); }));
    EXPECT_EQ(route(), QStringLiteral("IPv4 · UDP 通道"));

    tunnel->disconnectTunnel();
    session.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
