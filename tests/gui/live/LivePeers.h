// The peers of the live interface tests, handed to their QML as the context property "peers": our
// tunnel server in front of a test host with its ticket service, on the public-looking addresses of the
// test program's own network namespace (tests/support/run-in-public-netns.sh). Peer 1 is the server on
// 192.88.99.1 with the forwarding relay on 192.88.99.2 as its FRP route and a server of its own on
// 2001:2::1 as its IPv6 route, all in front of the host "书房" on 127.0.0.61; peer 2 is a second server
// on 192.88.99.3 in front of the host "客厅" on 127.0.0.62. Each host serves its API on the standard
// ports, where the tunnel forwards them, pairs only a client that paired with it, and redeems the
// invitation's ticket.
#pragma once

#include "HostApiCertificates.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class LivePeers : public QObject {
    Q_OBJECT
    // True inside the namespace with the public-looking addresses; the tests skip without it.
    Q_PROPERTY(bool available READ available CONSTANT)

  public:
    LivePeers();
    ~LivePeers() override;

    bool available() const;

    // Starts peer `index` (1 or 2), replacing one started before, and returns its invitation: a "lan"
    // invitation of its server with the tunnel key, the host's ticket ("pair") and certificate
    // fingerprint ("cert"). Options: "silent" (the server falls silent after its nonce, on every connection),
    // "noHost" (nothing listens behind the server), "ticketAnswer" ("no": the service refuses every
    // ticket). An empty map when a peer did not start; error() says why.
    Q_INVOKABLE QVariantMap start(int index, const QVariantMap& options);
    Q_INVOKABLE QString error() const { return failure; }
    // What peer `index` saw so far: "connections" and "handshakes" (authenticated) of its server,
    // "ipv6Connections" and "ipv6Handshakes" of peer 1's IPv6 server, "pathChecks" (path checks and UDP
    // probes of both servers), "relayDatagrams", "ticketConnections", "ticketsRedeemed" (lines that
    // matched the ticket), "requests" (the host's API commands in order) and "pairingStages".
    Q_INVOKABLE QVariantMap seen(int index) const;
    // Peer 1's other routes: "frp" and "ipv6", the {ip, tcp, udp} of the relay and of the IPv6 server.
    Q_INVOKABLE QVariantMap routes() const;
    // The uuid of peer `index`'s host.
    Q_INVOKABLE QString hostId(int index) const;
    // Faults of peer 1: "relayDropsUdp" (the relay drops every datagram), "dropProbeAnswers" (neither
    // server answers UDP probes).
    Q_INVOKABLE void setFaults(const QVariantMap& faults);
    // The length of the real tunnel's connect wait.
    Q_INVOKABLE void setConnectWaitMs(int ms);
    // The link of an invitation map, as the inviting side writes it.
    Q_INVOKABLE QString linkOf(const QVariantMap& invitation) const;

  private:
    struct Peer;
    Peer* peer(int index) const;

    std::unique_ptr<Peer> peers[2];
    // Each host keeps its identity across restarts, as a host does.
    twtesthost::HostApiCertificates certificates[2];
    bool thirdAddress = false;
    QString failure;
};
