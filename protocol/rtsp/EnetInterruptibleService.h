// Waiting on an ENet host for as long as the connection is not interrupted.
#pragma once

#include "EnetHost.h"

// Services the host for up to timeoutMs (at least one pass, also for 0), in slices of at most 100 ms,
// until it reports an event or an error. Before each slice the connection's interrupted flag is checked:
// when it is set, logs "ENet wait interrupted\n", leaves EINTR in errno (socket error 10004) and returns
// -1. Otherwise the result is that of enetHostService: 1 with the event filled, 0 when the time passed,
// -1 on an error; errno is cleared first, so after -1 it holds the engine's socket error, or 0 when the
// engine gave none.
int serviceEnetWithInterrupt(ENET_HOST* host, ENET_EVENT* event, int timeoutMs);
