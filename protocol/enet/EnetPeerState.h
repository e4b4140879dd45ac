// Peer state changes of the engine, with the bookkeeping that goes with them: the host's connected
// count, its dispatch queue and the connect and disconnect events.
#pragma once

#include "EnetHost.h"

// Sets the state, entering or leaving the host's connected count.
void changeState(ENET_HOST* host, ENET_PEER* peer, ENET_PEER_STATE state);
// changeState, then puts the peer on the host's dispatch queue (once) so that the engine reports it.
void dispatchState(ENET_HOST* host, ENET_PEER* peer, ENET_PEER_STATE state);
// A connection completed: with an event record the peer is connected now and the event filled; without,
// the peer waits on the dispatch queue (connection succeeded or pending).
void notifyConnect(ENET_HOST* host, ENET_PEER* peer, ENET_EVENT* event);
// A connection ended (time-out, refusal): a peer that was reported or being connected yields
// EVENT_DISCONNECT with data 0 (or becomes a zombie without an event record); others are reset quietly.
void notifyDisconnect(ENET_HOST* host, ENET_PEER* peer, ENET_EVENT* event);
