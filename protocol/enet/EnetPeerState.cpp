#include "EnetPeerState.h"

void changeState(ENET_HOST* host, ENET_PEER* peer, ENET_PEER_STATE state) {
    if (state == PEER_CONNECTED || state == PEER_DISCONNECT_LATER) {
        enetPeerOnConnect(peer);
    } else {
        enetPeerOnDisconnect(peer);
    }
    peer->state = state;
    enetPeerPublishRoundTrip(peer);
}

void dispatchState(ENET_HOST* host, ENET_PEER* peer, ENET_PEER_STATE state) {
    changeState(host, peer, state);
    if (!(peer->flags & PEER_FLAG_NEEDS_DISPATCH)) {
        enetListPushBack(&host->dispatchQueue, &peer->dispatchLink);
        peer->flags |= PEER_FLAG_NEEDS_DISPATCH;
    }
}

void notifyConnect(ENET_HOST* host, ENET_PEER* peer, ENET_EVENT* event) {
    host->recalculateBandwidthLimits = 1;
    if (event != nullptr) {
        changeState(host, peer, PEER_CONNECTED);
        event->type = EVENT_CONNECT;
        event->peer = peer;
        event->data = peer->eventData;
    } else {
        dispatchState(host, peer,
                      peer->state == PEER_CONNECTING ? PEER_CONNECTION_SUCCEEDED : PEER_CONNECTION_PENDING);
    }
}

void notifyDisconnect(ENET_HOST* host, ENET_PEER* peer, ENET_EVENT* event) {
    if (peer->state >= PEER_CONNECTION_PENDING) {
        host->recalculateBandwidthLimits = 1;
    }
    if (peer->state != PEER_CONNECTING && peer->state < PEER_CONNECTION_SUCCEEDED) {
        enetPeerReset(peer);
    } else if (event != nullptr) {
        event->type = EVENT_DISCONNECT;
        event->peer = peer;
        event->data = 0;
        enetPeerReset(peer);
    } else {
        peer->eventData = 0;
        dispatchState(host, peer, PEER_ZOMBIE);
    }
}
