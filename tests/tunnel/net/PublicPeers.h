// Peers of the facade's namespace tests on the public-looking addresses that run-in-public-netns.sh puts
// on the namespace's loopback: our tunnel server on 192.88.99.1 (its UDP port on 2001:2::1 too), a
// second one on 2001:2::1 for IPv6 paths of their own, and the forwarding relay on 192.88.99.2 in front
// of the first. Invitations for them, and a wait that runs the event loop.
#pragma once

#include "ForwardingRelay.h"
#include "TunnelTestServer.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <QSignalSpy>
#include <QString>
#include <QVariantMap>

namespace facadetest {

inline const QString SERVER4 = QStringLiteral("192.88.99.1");
inline const QString RELAY4 = QStringLiteral("192.88.99.2");
inline const QString SERVER6 = QStringLiteral("2001:2::1");
inline const QString KEY = QStringLiteral("path-check-key-1");

// True when the test runs in the namespace with the public-looking addresses.
bool publicNamespace();

// Skips the test (before any socket is opened) outside that namespace.
#define SKIP_WITHOUT_PUBLIC_NAMESPACE()                                                                      \
    if (!facadetest::publicNamespace()) {                                                                    \
        GTEST_SKIP() << "needs root for a network namespace with public-looking loopback addresses";         \
    }

// A tunnel server on `address` keyed with `password`; the test fails when it does not start.
std::unique_ptr<tunnelserver::TunnelTestServer> startServer(const QString& address,
                                                            tunnelserver::ServerOptions options = {},
                                                            const std::string& password = KEY.toStdString());
// The relay on RELAY4 in front of `server`.
std::unique_ptr<tunnelserver::ForwardingRelay> startRelay(const tunnelserver::TunnelTestServer& server);

// {ip, tcp, udp} of a path.
QVariantMap path(const QString& ip, int tcp, int udp);
// An "frp" invitation for the IPv4 path `ipv4` with `key`, version 1.
QVariantMap invitation(const QVariantMap& ipv4, const QString& key = KEY);
// The link of an invitation map, as the inviting side writes it.
QString linkOf(const QVariantMap& invitation);

// Runs the event loop until `condition` holds or `timeoutMs` passed; whether it held.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000);

// The pathChecked results of a spy, per family (the last one of each).
struct PathResults {
    int count = 0;
    bool hasIpv4 = false;
    bool hasIpv6 = false;
    QVariantMap ipv4;
    QVariantMap ipv6;
};
PathResults pathResults(const QSignalSpy& spy);

} // namespace facadetest
