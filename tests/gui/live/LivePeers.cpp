/*
 * Builds the servers behind a test's invitation inside the test process and reports what they
 * recorded. A start brings up the host and its ticket service first, then the tunnel server that
 * forwards to that host, then for peer 1 an IPv6 server and a relay; the invitation is assembled
 * from the ports and certificate these produced. A peer is stored only once every part is up, so
 * the later calls find either a complete peer or none. Fixed tables indexed by peer number minus
 * one give both peers their addresses and identities, and a failed start leaves its reason in a
 * shared string.
 */
#include "LivePeers.h"

#include "ForwardingRelay.h"
#include "HostApiCertificates.h"
#include "HostApiServer.h"
#include "InvitationLink.h"
#include "InvitationTicketService.h"
#include "TarnetTunnel.h"
#include "TunnelTestServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QVariantList>

#include <stdexcept>

namespace {

// Serves both as the password of every tunnel server and as the "key" of every invitation, so the
// two sides agree.
const QString KEY = QStringLiteral("live-tunnel-key-01");
// Tickets are 64 hex digits, as the inviting side draws them.
const char* const TICKETS[] = {"7f3a11d2c4e5968b0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6071",
                               "9b1c22e3d5f6a79c1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f607182"};
// The tables from here to IDS run parallel to TICKETS: entry 0 belongs to peer 1 and entry 1 to
// peer 2.
const char* const SERVERS[] = {"192.88.99.1", "192.88.99.3"};
const char* const HOSTS[] = {"127.0.0.61", "127.0.0.62"};
const char* const NAMES[] = {"书房", "客厅"};
const char* const IDS[] = {"6A1F0C2E-3B4D-4E5F-8091-A2B3C4D5E6F7", "7B2E1D3F-4C5E-4F60-9102-B3C4D5E6F708"};
const char RELAY[] = "192.88.99.2";
const char SERVER6[] = "2001:2::1";

// The host's TCP ports that the tunnel offers on its loopback endpoint, and its UDP ports.
const uint16_t TCP_PORTS[] = {47989, 47984, 48010, 47990, 47991};
const uint16_t UDP_PORTS[] = {47998, 47999, 48000};

// The {ip, tcp, udp} shape shared by the base of an invitation and the entries of routes().
QVariantMap path(const QString& ip, int tcp, int udp) {
    return {{QStringLiteral("ip"), ip}, {QStringLiteral("tcp"), tcp}, {QStringLiteral("udp"), udp}};
}

// Returns a listening server, or null with the reason in *failure, which is left untouched on
// success. Both ports lists are mapped one to one onto the host, so a request for 47989 reaches
// port 47989 at the host's address.
std::unique_ptr<tunnelserver::TunnelTestServer> startServer(const std::string& address,
                                                            const std::string& otherAddress,
                                                            const std::string& host, bool silent,
                                                            QString* failure) {
    tunnelserver::ServerOptions options;
    options.address = address;
    options.udpOtherAddress = otherAddress;
    options.password = KEY.toStdString();
    for (uint16_t port : TCP_PORTS) {
        options.targets[port] = {host, port};
    }
    for (uint16_t port : UDP_PORTS) {
        options.udpTargets[port] = {host, port};
    }
    if (silent) {
        tunnelserver::ConnectionScript script;
        script.silence = tunnelserver::ConnectionScript::Silence::AfterNonce;
        options.scripts.push_back(script);
    }
    auto server = std::make_unique<tunnelserver::TunnelTestServer>(options);
    std::string error;
    if (!server->start(&error)) {
        *failure = QStringLiteral("tunnel server on %1: %2")
                       .arg(QString::fromStdString(address), QString::fromStdString(error));
        return nullptr;
    }
    return server;
}

} // namespace

// Members are destroyed in reverse order: relay and servers go before the host they lead to, and
// the ticket service before the host whose pairing it was built with. host and tickets stay null
// under "noHost"; server6 and relay are set for peer 1 only.
struct LivePeers::Peer {
    std::unique_ptr<twtesthost::HostApiServer> host;
    std::unique_ptr<twtesthost::InvitationTicketService> tickets;
    std::unique_ptr<tunnelserver::TunnelTestServer> server;
    std::unique_ptr<tunnelserver::TunnelTestServer> server6;
    std::unique_ptr<tunnelserver::ForwardingRelay> relay;
};

LivePeers::LivePeers() = default;

// Defined here because destroying the unique_ptr members needs the complete Peer, which the header
// only declares.
LivePeers::~LivePeers() = default;

bool LivePeers::available() const {
    return qgetenv("TW_PUBLIC_NETNS") == "1";
}

// Turns the 1-based index of the QML side into an array slot; null for any other index and for a
// peer that is not started.
LivePeers::Peer* LivePeers::peer(int index) const {
    return index == 1 || index == 2 ? peers[index - 1].get() : nullptr;
}

QVariantMap LivePeers::start(int index, const QVariantMap& options) {
    failure.clear();
    if (index != 1 && index != 2) {
        failure = QStringLiteral("no peer %1").arg(index);
        return {};
    }
    const int i = index - 1;
    // The old peer must go first, since its replacement listens on the same fixed host addresses
    // and ports. Its counters go with it, and if the start fails further on, the slot stays empty.
    peers[i].reset();
    if (index == 2 && !thirdAddress) {
        // The second server's address, beside the ones the namespace launcher put on the loopback.
        if (QProcess::execute(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"),
                                                     QStringLiteral("192.88.99.3/32"), QStringLiteral("dev"),
                                                     QStringLiteral("lo")}) != 0) {
            failure = QStringLiteral("cannot put 192.88.99.3 on the loopback");
            return {};
        }
        // Remembered so that a restart of peer 2 skips the command, which fails for an address
        // that is already present.
        thirdAddress = true;
    }
    // Held locally until everything runs; each early return below destroys the parts already
    // started.
    auto made = std::make_unique<Peer>();
    try {
        // Made on the first start and then kept, even under "noHost", because the invitation
        // carries the certificate's fingerprint either way.
        if (certificates[i].host.certificatePem.empty()) {
            certificates[i] = twtesthost::makeHostApiCertificates();
        }
        if (!options.value(QStringLiteral("noHost")).toBool()) {
            twtesthost::HostApiConfig config;
            config.address = HOSTS[i];
            config.httpPort = TCP_PORTS[0];
            config.httpsPort = TCP_PORTS[1];
            config.pairedClientsOnly = true;
            config.uniqueId = IDS[i];
            config.hostName = NAMES[i];
            made->host = std::make_unique<twtesthost::HostApiServer>(certificates[i], config);
            const auto answer =
                options.value(QStringLiteral("ticketAnswer")).toString() == QLatin1String("no")
                    ? twtesthost::TicketAnswer::No
                    : twtesthost::TicketAnswer::Ok;
            // The service works on the host's own pairing object, so the host has to exist first.
            // The ticket it gets is the one the invitation carries as "pair".
            made->tickets = std::make_unique<twtesthost::InvitationTicketService>(
                certificates[i].host, made->host->pairing(), HOSTS[i], TICKETS[i], answer);
        }
    } catch (const std::exception& error) {
        failure = QStringLiteral("test host: %1").arg(QString::fromLocal8Bit(error.what()));
        return {};
    }
    const bool silent = options.value(QStringLiteral("silent")).toBool();
    // Peer 1's two servers name each other as the other UDP address; peer 2 has no second server
    // and passes an empty one.
    made->server = startServer(SERVERS[i], index == 1 ? SERVER6 : "", HOSTS[i], silent, &failure);
    if (!made->server) {
        return {};
    }
    QVariantMap invitation =
        path(QString::fromLatin1(SERVERS[i]), made->server->port(), made->server->udpPort());
    if (index == 1) {
        made->server6 = startServer(SERVER6, SERVERS[0], HOSTS[i], silent, &failure);
        if (!made->server6) {
            return {};
        }
        // The relay is built after the IPv4 server because it needs the ports that server reports.
        tunnelserver::RelayOptions relay;
        relay.address = RELAY;
        relay.targetAddress = SERVERS[0];
        relay.tcpTarget = made->server->port();
        relay.udpTarget = made->server->udpPort();
        made->relay = std::make_unique<tunnelserver::ForwardingRelay>(relay);
        if (made->relay->tcpPort() == 0 || made->relay->udpPort() == 0) {
            failure = QStringLiteral("the relay cannot listen on %1").arg(QLatin1String(RELAY));
            return {};
        }
    }
    invitation.insert(QStringLiteral("v"), 1);
    invitation.insert(QStringLiteral("mode"), QStringLiteral("lan"));
    invitation.insert(QStringLiteral("key"), KEY);
    invitation.insert(QStringLiteral("pair"), QString::fromLatin1(TICKETS[i]));
    const QSslCertificate certificate(QByteArray::fromStdString(certificates[i].host.certificatePem),
                                      QSsl::Pem);
    // The SHA-256 digest of the certificate, 32 bytes written as 64 hex digits.
    invitation.insert(QStringLiteral("cert"),
                      QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex()));
    peers[i] = std::move(made);
    return invitation;
}

// Path checks are summed over both servers: 2 answered, 1 refused and 3 probes on the first plus 1
// answered on the IPv6 server give 7. The IPv6 keys are absent for peer 2, and "ticketConnections"
// and "pairingStages" are absent under "noHost", whereas "ticketsRedeemed" is then 0 and
// "requests" an empty list.
QVariantMap LivePeers::seen(int index) const {
    const Peer* seenPeer = peer(index);
    if (seenPeer == nullptr) {
        return {};
    }
    QVariantMap seen;
    const tunnelserver::TunnelTestServer& server = *seenPeer->server;
    int pathChecks = server.pathChecksAnswered() + server.pathChecksRefused() + server.probesSeen();
    seen.insert(QStringLiteral("connections"), server.connections());
    seen.insert(QStringLiteral("handshakes"), server.authenticated());
    if (seenPeer->server6) {
        const tunnelserver::TunnelTestServer& server6 = *seenPeer->server6;
        pathChecks += server6.pathChecksAnswered() + server6.pathChecksRefused() + server6.probesSeen();
        seen.insert(QStringLiteral("ipv6Connections"), server6.connections());
        seen.insert(QStringLiteral("ipv6Handshakes"), server6.authenticated());
    }
    seen.insert(QStringLiteral("pathChecks"), pathChecks);
    seen.insert(QStringLiteral("relayDatagrams"),
                seenPeer->relay ? qulonglong(seenPeer->relay->datagramsForwarded()) : 0ull);
    int redeemed = 0;
    if (seenPeer->tickets) {
        for (const twtesthost::TicketServiceRecord& record : seenPeer->tickets->records()) {
            redeemed += record.matched;
        }
        seen.insert(QStringLiteral("ticketConnections"), seenPeer->tickets->connections());
    }
    seen.insert(QStringLiteral("ticketsRedeemed"), redeemed);
    QVariantList requests;
    if (seenPeer->host) {
        for (const twtesthost::ApiRequestRecord& request : seenPeer->host->requests()) {
            requests.append(QString::fromStdString(request.command));
        }
        seen.insert(QStringLiteral("pairingStages"), int(seenPeer->host->pairing().stages().size()));
    }
    seen.insert(QStringLiteral("requests"), requests);
    return seen;
}

// Empty until peer 1 is started. The relay and IPv6 server need no null check, as start() stores
// peer 1 only with both.
QVariantMap LivePeers::routes() const {
    const Peer* first = peer(1);
    if (first == nullptr) {
        return {};
    }
    return {{QStringLiteral("frp"),
             path(QString::fromLatin1(RELAY), first->relay->tcpPort(), first->relay->udpPort())},
            {QStringLiteral("ipv6"),
             path(QString::fromLatin1(SERVER6), first->server6->port(), first->server6->udpPort())}};
}

// Read from the table, so it answers before the peer is started; empty for an index other than 1
// or 2.
QString LivePeers::hostId(int index) const {
    return index == 1 || index == 2 ? QString::fromLatin1(IDS[index - 1]) : QString();
}

// Each call sets every fault anew, and a missing key counts as false, so an empty map turns them
// all off. Call it after start(1): without a peer 1 it does nothing, and a restart replaces the
// objects it configured.
void LivePeers::setFaults(const QVariantMap& faults) {
    Peer* faulted = peer(1);
    if (faulted == nullptr) {
        return;
    }
    faulted->relay->setUdpDropShare(faults.value(QStringLiteral("relayDropsUdp")).toBool() ? 1.0 : 0.0);
    tunnelserver::UdpFaults udp;
    udp.dropAcks = faults.value(QStringLiteral("dropProbeAnswers")).toBool();
    // Path checks are cut off together with probe acknowledgements: a limit of 0 leaves no answers
    // to give.
    udp.pathCheckAnswerLimit = udp.dropAcks ? 0 : -1;
    faulted->server->setUdpFaults(udp);
    faulted->server6->setUdpFaults(udp);
}

// Set on the process-wide tunnel instance, so it outlasts any peer started or replaced here.
void LivePeers::setConnectWaitMs(int ms) {
    TarnetTunnel::instance()->setConnectWaitMs(ms);
}

// Compact JSON in URL-safe Base64 without padding, after the link prefix. For example, {"v":1} is
// 7 bytes and becomes the 10 characters eyJ2IjoxfQ, with the two trailing equals signs left out.
QString LivePeers::linkOf(const QVariantMap& invitation) const {
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(invitation)).toJson(QJsonDocument::Compact);
    return QLatin1String(InvitationLink::PREFIX) +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
