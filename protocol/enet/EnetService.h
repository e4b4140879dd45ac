// The engine that drives a transport host: packs queued commands and acknowledgements into datagrams,
// retransmits, declares time-outs, measures round-trip time, throttles, receives datagrams and reports
// connections, disconnections and received packets as events. Not thread-safe: one thread at a time may
// service, flush or send on a host and its peers.
#pragma once

#include "EnetHost.h"

// Services the host until an event is produced (1, event filled; event may be null to service without
// events) or timeout ms have passed (0), sending, receiving and retransmitting on time in between; -1 on a
// socket error (errno set) or a receive filter error. Time-out 0 makes exactly one pass. An
// enetHostInterrupt from another thread ends the wait early with 0.
int enetHostService(ENET_HOST* host, ENET_EVENT* event, uint32_t timeout);
// Sends everything queued now, without time-out checks and without events.
void enetHostFlush(ENET_HOST* host);
// Shares the host's bandwidth among its peers; runs at most once per 1000 ms (the service loop calls it).
void enetHostBandwidthThrottle(ENET_HOST* host);
