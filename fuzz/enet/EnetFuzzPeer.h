// What the ENet-based fuzz targets share: an address that swallows what our host sends, the handing of a
// datagram to the host as if it had just been received, and a connection made and verified as the
// accepting side would.
#pragma once

#include "EnetHost.h"

#include <vector>

// A loopback UDP socket's address that nothing reads, so the system drops what does not fit.
ENET_ADDRESS fuzzSinkAddress();

// Makes datagram the host's received datagram, from fuzzSinkAddress.
void setReceivedDatagram(ENET_HOST* host, const std::vector<uint8_t>& datagram);

// Hands datagram to the incoming-datagram handler, as the service loop does after a receive.
void deliverDatagram(ENET_HOST* host, const std::vector<uint8_t>& datagram);

// Connects host to fuzzSinkAddress and completes the handshake with a verify carrying the connection
// tags of tags (bits 0-2 incoming, bits 3-5 outgoing: three bits each, so that tags wider than the
// header's two bits occur). The peer is connected afterwards.
ENET_PEER* connectFuzzPeer(ENET_HOST* host, uint8_t tags);
