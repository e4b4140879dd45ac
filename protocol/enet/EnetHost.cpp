#include "EnetHost.h"

#include "EnetMemory.h"
#include "EnetTime.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int SOCKET_BUFFER_SIZE = 256 * 1024;

uint32_t clampWindowSize(uint32_t windowSize) {
    if (windowSize < ENET_PROTOCOL_MINIMUM_WINDOW_SIZE) {
        return ENET_PROTOCOL_MINIMUM_WINDOW_SIZE;
    }
    if (windowSize > ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE) {
        return ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE;
    }
    return windowSize;
}

void freeHost(ENET_HOST* host) {
    enetFree(host->peers);
    host->~ENET_HOST();
    enetFree(host);
}

} // namespace

uint32_t enetHostRandom(ENET_HOST* host) {
    uint32_t z = (host->randomSeed += 0x6D2B79F5u);
    z = (z ^ (z >> 15)) * (z | 1u);
    z ^= z + (z ^ (z >> 7)) * (z | 61u);
    return z ^ (z >> 14);
}

ENET_HOST* enetHostCreate(int family, const ENET_ADDRESS* bindAddress, size_t peerCount, size_t channelLimit,
                          uint32_t incomingBandwidth, uint32_t outgoingBandwidth) {
    if (peerCount > ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        errno = EINVAL;
        return nullptr;
    }
    auto* host = new (enetMalloc(sizeof(ENET_HOST))) ENET_HOST();
    host->peers = static_cast<ENET_PEER*>(enetMalloc(peerCount * sizeof(ENET_PEER)));
    for (size_t i = 0; i < peerCount; ++i) {
        new (&host->peers[i]) ENET_PEER();
    }
    host->wakeEvent = -1;

    host->socket = enetSocketCreate(family, SOCKET_TYPE_DATAGRAM);
    if (host->socket == ENET_SOCKET_INVALID ||
        (bindAddress != nullptr && enetSocketBind(host->socket, bindAddress) < 0) ||
        (host->wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
        int saved = errno;
        enetSocketDestroy(host->socket);
        freeHost(host);
        errno = saved;
        return nullptr;
    }
    host->pinLocalAddress = bindAddress != nullptr && enetAddressIsAny(bindAddress);

    enetSocketSetOption(host->socket, SOCKOPT_NONBLOCK, 1);
    enetSocketSetOption(host->socket, SOCKOPT_RCVBUF, SOCKET_BUFFER_SIZE);
    enetSocketSetOption(host->socket, SOCKOPT_SNDBUF, SOCKET_BUFFER_SIZE);

    if (bindAddress != nullptr && enetSocketGetAddress(host->socket, &host->address) < 0) {
        host->address = *bindAddress;
    }

    uint32_t seed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host)) + enetTimeGet();
    host->randomSeed = (seed << 16) | (seed >> 16);
    host->channelLimit = (channelLimit == 0 || channelLimit > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT)
                             ? ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT
                             : channelLimit;
    host->incomingBandwidth = incomingBandwidth;
    host->outgoingBandwidth = outgoingBandwidth;
    host->mtu = ENET_HOST_DEFAULT_MTU;
    host->peerCount = peerCount;
    host->duplicatePeers = ENET_PROTOCOL_MAXIMUM_PEER_ID;
    host->maximumPacketSize = ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE;
    host->maximumWaitingData = ENET_HOST_DEFAULT_MAXIMUM_WAITING_DATA;
    enetListClear(&host->dispatchQueue);

    for (size_t i = 0; i < peerCount; ++i) {
        ENET_PEER* peer = &host->peers[i];
        peer->host = host;
        peer->incomingPeerID = static_cast<uint16_t>(i);
        peer->outgoingConnectionTag = 0xFF;
        peer->incomingConnectionTag = 0xFF;
        enetListClear(&peer->acknowledgements);
        enetListClear(&peer->sentReliableCommands);
        enetListClear(&peer->outgoingSendReliableCommands);
        enetListClear(&peer->outgoingCommands);
        enetListClear(&peer->dispatchedCommands);
        enetPeerReset(peer);
    }
    return host;
}

ENET_PEER* enetHostConnect(ENET_HOST* host, const ENET_ADDRESS* address, size_t channelCount, uint32_t data) {
    if (channelCount < ENET_PROTOCOL_MINIMUM_CHANNEL_COUNT) {
        channelCount = ENET_PROTOCOL_MINIMUM_CHANNEL_COUNT;
    } else if (channelCount > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT) {
        channelCount = ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT;
    }
    ENET_PEER* peer = nullptr;
    for (size_t i = 0; i < host->peerCount; ++i) {
        if (host->peers[i].state == PEER_DISCONNECTED) {
            peer = &host->peers[i];
            break;
        }
    }
    if (peer == nullptr) {
        return nullptr;
    }

    peer->channels = static_cast<ENET_CHANNEL*>(enetCalloc(channelCount, sizeof(ENET_CHANNEL)));
    peer->channelCount = channelCount;
    for (size_t i = 0; i < channelCount; ++i) {
        enetListClear(&peer->channels[i].incomingReliableCommands);
        enetListClear(&peer->channels[i].incomingUnreliableCommands);
    }
    peer->state = PEER_CONNECTING;
    peer->address = *address;
    peer->connectID = enetHostRandom(host);
    peer->mtu = host->mtu;
    peer->windowSize = host->outgoingBandwidth == 0
                           ? ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE
                           : clampWindowSize((host->outgoingBandwidth / ENET_PEER_WINDOW_SIZE_SCALE) *
                                             ENET_PROTOCOL_MINIMUM_WINDOW_SIZE);

    uint8_t command[ENET_PROTOCOL_MAXIMUM_COMMAND_SIZE] = {};
    command[enet_field::COMMAND] = CMD_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    command[enet_field::CHANNEL_ID] = ENET_PROTOCOL_PEER_CHANNEL;
    writeBe16(command + enet_field::OUTGOING_PEER_ID, peer->incomingPeerID);
    command[enet_field::INCOMING_CONNECTION_TAG] = peer->incomingConnectionTag;
    command[enet_field::OUTGOING_CONNECTION_TAG] = peer->outgoingConnectionTag;
    writeBe32(command + enet_field::MTU, peer->mtu);
    writeBe32(command + enet_field::WINDOW_SIZE, peer->windowSize);
    writeBe32(command + enet_field::CHANNEL_COUNT, static_cast<uint32_t>(channelCount));
    writeBe32(command + enet_field::INCOMING_BANDWIDTH, host->incomingBandwidth);
    writeBe32(command + enet_field::OUTGOING_BANDWIDTH, host->outgoingBandwidth);
    writeBe32(command + enet_field::PACKET_THROTTLE_INTERVAL, peer->packetThrottleInterval);
    writeBe32(command + enet_field::PACKET_THROTTLE_ACCELERATION, peer->packetThrottleAcceleration);
    writeBe32(command + enet_field::PACKET_THROTTLE_DECELERATION, peer->packetThrottleDeceleration);
    memcpy(command + enet_field::CONNECT_ID, &peer->connectID, sizeof(peer->connectID));
    writeBe32(command + enet_field::CONNECT_DATA, data);
    enetPeerQueueOutgoingCommand(peer, command, nullptr, 0, 0);
    return peer;
}

void enetHostDestroy(ENET_HOST* host) {
    if (host == nullptr) {
        return;
    }
    enetSocketDestroy(host->socket);
    close(host->wakeEvent);
    for (size_t i = 0; i < host->peerCount; ++i) {
        enetPeerReset(&host->peers[i]);
    }
    freeHost(host);
}

void enetHostInterrupt(ENET_HOST* host) {
    uint64_t one = 1;
    // A full counter already holds a pending interrupt, so a failed write loses nothing.
    ssize_t written = write(host->wakeEvent, &one, sizeof(one));
    (void)written;
}

int enetHostWait(ENET_HOST* host, uint32_t* condition, uint32_t timeout) {
    pollfd entries[2] = {};
    entries[0].fd = host->socket;
    entries[0].events = static_cast<short>(((*condition & WAIT_SEND) ? POLLOUT : 0) |
                                           ((*condition & WAIT_RECEIVE) ? POLLIN : 0));
    entries[1].fd = host->wakeEvent;
    entries[1].events = POLLIN;
    int result = poll(entries, 2, timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout));
    *condition = WAIT_NONE;
    if (result < 0) {
        return errno == EINTR ? 0 : -1;
    }
    if (entries[1].revents & POLLIN) {
        uint64_t count;
        ssize_t drained = read(host->wakeEvent, &count, sizeof(count));
        (void)drained;
        *condition |= WAIT_INTERRUPT;
    }
    short ready = entries[0].revents;
    if ((entries[0].events & POLLOUT) && (ready & (POLLOUT | POLLERR | POLLHUP))) {
        *condition |= WAIT_SEND;
    }
    if ((entries[0].events & POLLIN) && (ready & (POLLIN | POLLERR | POLLHUP))) {
        *condition |= WAIT_RECEIVE;
    }
    return 0;
}
