/*
 * Wraps a libenet host so that callers handle plain types: the host pointer is kept as void*, and
 * a peer is known by its index in the host's peer array. Creation initialises the library once,
 * makes the ENet host and applies the options before any traffic. After that, connect, send and
 * the disconnect calls mostly queue work, which goes out when service or flush runs. Incoming
 * traffic and connection changes are seen through service, so a caller has to keep calling it.
 */
#include "UpstreamEnetPeer.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>
#include <mutex>

namespace twtest {

namespace {

// The call_once lets hosts be created from several threads while the library is set up a single
// time; its teardown waits for process exit, so no host's destruction can pull it from under
// another.
void initializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() != 0) {
            std::abort();
        }
        std::atexit(enet_deinitialize);
    });
}

ENetHost* hostOf(void* host) {
    return static_cast<ENetHost*>(host);
}

void applyOptions(ENetHost* host, const UpstreamEnetOptions& options) {
    if (options.mtu != 0) {
        // Peers take the host's MTU when the host is created: set both.
        host->mtu = options.mtu;
        for (size_t i = 0; i < host->peerCount; ++i) {
            host->peers[i].mtu = options.mtu;
        }
    }
    if (options.checksum) {
        host->checksum = enet_crc32;
    }
    if (options.rangeCoder) {
        enet_host_compress_with_range_coder(host);
    }
}

// Takes dotted IPv4 text and resolves no names. ENet wants the host in network order, as inet_pton
// leaves it, but the port in host order, so neither is swapped here.
bool parseAddress(const char* ipv4, uint16_t port, ENetAddress* address) {
    in_addr parsed;
    if (inet_pton(AF_INET, ipv4, &parsed) != 1) {
        return false;
    }
    address->host = parsed.s_addr;
    address->port = port;
    return true;
}

} // namespace

UpstreamEnetHost::UpstreamEnetHost(void* host) : m_host(host) {}

// Remote peers are not told; a caller who wants them to see a disconnect has to send one first.
UpstreamEnetHost::~UpstreamEnetHost() {
    enet_host_destroy(hostOf(m_host));
}

std::unique_ptr<UpstreamEnetHost> UpstreamEnetHost::createServer(const char* ipv4, uint16_t port,
                                                                 const UpstreamEnetOptions& options) {
    initializeOnce();
    ENetAddress address;
    if (!parseAddress(ipv4, port, &address)) {
        return nullptr;
    }
    // The two zeros leave incoming and outgoing bandwidth unlimited.
    ENetHost* host = enet_host_create(&address, options.peerCount, options.channelLimit, 0, 0);
    if (host == nullptr) {
        return nullptr;
    }
    applyOptions(host, options);
    return std::unique_ptr<UpstreamEnetHost>(new UpstreamEnetHost(host));
}

std::unique_ptr<UpstreamEnetHost> UpstreamEnetHost::createClient(const UpstreamEnetOptions& options) {
    initializeOnce();
    ENetHost* host = enet_host_create(nullptr, options.peerCount, options.channelLimit, 0, 0);
    if (host == nullptr) {
        return nullptr;
    }
    applyOptions(host, options);
    return std::unique_ptr<UpstreamEnetHost>(new UpstreamEnetHost(host));
}

uint16_t UpstreamEnetHost::boundPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    // Asks the socket itself, because with a requested port of 0 the system chose the number.
    if (getsockname(hostOf(m_host)->socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

int UpstreamEnetHost::connect(const char* ipv4, uint16_t port, size_t channelCount, uint32_t data) {
    ENetAddress address;
    if (!parseAddress(ipv4, port, &address)) {
        return -1;
    }
    // A valid index means that an attempt has begun, not that it succeeded: the Connect event from
    // service tells that. The result is null when no peer slot is free.
    ENetPeer* peer = enet_host_connect(hostOf(m_host), &address, channelCount, data);
    return peer == nullptr ? -1 : static_cast<int>(peer - hostOf(m_host)->peers);
}

int UpstreamEnetHost::service(UpstreamEnetEvent* event, uint32_t timeoutMs) {
    ENetHost* host = hostOf(m_host);
    ENetEvent raw;
    int result = enet_host_service(host, &raw, timeoutMs);
    *event = UpstreamEnetEvent{};
    // The caller's event has been reset by now, so after a time-out or an error it reads as None
    // with no payload left from an earlier call.
    if (result <= 0) {
        return result;
    }
    event->peer = static_cast<int>(raw.peer - host->peers);
    event->channelID = raw.channelID;
    event->data = raw.data;
    switch (raw.type) {
    case ENET_EVENT_TYPE_CONNECT:
        event->type = UpstreamEnetEvent::Connect;
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        event->type = UpstreamEnetEvent::Disconnect;
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        event->type = UpstreamEnetEvent::Receive;
        event->reliable = (raw.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        // A received packet belongs to the receiver, so its flags and bytes are copied out before
        // it is destroyed.
        event->payload.assign(raw.packet->data, raw.packet->data + raw.packet->dataLength);
        enet_packet_destroy(raw.packet);
        break;
    default:
        event->type = UpstreamEnetEvent::None;
        break;
    }
    return 1;
}

void UpstreamEnetHost::flush() {
    enet_host_flush(hostOf(m_host));
}

// Copies the data into a new packet and queues it, so the caller's buffer is free on return. The
// peer must be an index that connect or an event gave.
bool UpstreamEnetHost::send(int peer, uint8_t channelID, const void* data, size_t length, UpstreamSend mode) {
    enet_uint32 flags = 0;
    switch (mode) {
    case UpstreamSend::Reliable:
        flags = ENET_PACKET_FLAG_RELIABLE;
        break;
    case UpstreamSend::Unreliable:
        flags = 0;
        break;
    case UpstreamSend::Unsequenced:
        flags = ENET_PACKET_FLAG_UNSEQUENCED;
        break;
    case UpstreamSend::UnreliableFragment:
        // Without this flag ENet sends an unsequenced-free unreliable packet that exceeds the MTU
        // as reliable fragments; with it the fragments are unreliable too.
        flags = ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
        break;
    }
    ENetPacket* packet = enet_packet_create(data, length, flags);
    if (packet == nullptr) {
        return false;
    }
    // On success ENet owns the packet and frees it; on failure it is still ours to destroy.
    if (enet_peer_send(&hostOf(m_host)->peers[peer], channelID, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

// Drops what is queued for the peer and asks the remote side to disconnect; the Disconnect event
// follows from service once that completes.
void UpstreamEnetHost::disconnect(int peer, uint32_t data) {
    enet_peer_disconnect(&hostOf(m_host)->peers[peer], data);
}

// Notifies the remote side once, without waiting for an answer, and resets the peer at once, so no
// local Disconnect event follows.
void UpstreamEnetHost::disconnectNow(int peer, uint32_t data) {
    enet_peer_disconnect_now(&hostOf(m_host)->peers[peer], data);
}

// Lets the packets already queued go out before the disconnect begins, unlike disconnect.
void UpstreamEnetHost::disconnectLater(int peer, uint32_t data) {
    enet_peer_disconnect_later(&hostOf(m_host)->peers[peer], data);
}

void UpstreamEnetHost::throttleConfigure(int peer, uint32_t interval, uint32_t acceleration,
                                         uint32_t deceleration) {
    enet_peer_throttle_configure(&hostOf(m_host)->peers[peer], interval, acceleration, deceleration);
}

// False while the handshake or a disconnect is still under way; the state moves on as service
// runs.
bool UpstreamEnetHost::isConnected(int peer) const {
    return hostOf(m_host)->peers[peer].state == ENET_PEER_STATE_CONNECTED;
}

// ENet's smoothed estimate in milliseconds, which holds a default until acknowledgements have been
// measured.
uint32_t UpstreamEnetHost::roundTripTime(int peer) const {
    return hostOf(m_host)->peers[peer].roundTripTime;
}

} // namespace twtest
