// Parsing of one received datagram (the host's receivedData, receivedDataLength, receivedAddress and
// receivedLocalAddress) and the handling of each command in it.
#pragma once

#include "EnetHost.h"

// Applies the datagram's commands to the peer it names (or, for a connect, a free peer). Malformed or
// unexpected input is ignored or ends the walk of the datagram; it never fails. 1 when the event record
// (may be null) now holds an event, else 0.
int handleIncomingCommands(ENET_HOST* host, ENET_EVENT* event);
