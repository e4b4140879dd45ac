// How full the receive queue of a UDP socket on this machine is, read from the kernel's socket table
// (/proc/net/udp and /proc/net/udp6 of the calling thread's network namespace). A sender on loopback
// uses it to wait for its peer to catch up instead of overrunning the peer's receive buffer: the kernel
// drops a datagram that finds the buffer full without telling anyone.
#pragma once

#include <netinet/in.h>

namespace twtesthost {

// The bytes (as the kernel accounts them against the receive buffer) queued at the UDP socket bound to
// address, or to the any-address at its port; -1 when no such socket is listed.
long udpReceiveQueueBytes(const sockaddr_storage& address);

} // namespace twtesthost
