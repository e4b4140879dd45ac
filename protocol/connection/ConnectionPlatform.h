// The platform layer as the connection's first two stages use it: start-up and clean-up of the network
// platform for one connection, and the local address of the route to the host.
#pragma once

#include <sys/socket.h>

// Stage 1: fixes the clock origin, starts the ENet socket layer and asks for the wireless low-latency
// mode (best effort). Returns 0, or the ENet start-up's error.
int platformInit();
// Undoes platformInit.
void platformCleanup();

// The local address (port included) of the route to remote, found with a UDP socket connected to it at
// the connection's RTSP port. Returns 0 or the socket error.
int findConnectionLocalAddress(const sockaddr_storage* remote, socklen_t remoteLength,
                               sockaddr_storage* local, socklen_t* localLength);
