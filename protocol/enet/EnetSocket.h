// UDP sockets of the transport on Linux: dual-stack IPv6 (IPv4 peers appear as IPv4-mapped addresses),
// per-datagram packet information so that replies leave from the address a peer's datagrams arrived at,
// and DSCP/ECN marking of control traffic. Failures leave errno set; socketLastError() gives the Winsock
// number that the core logs.
#pragma once

#include "EnetAddress.h"

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

using ENET_SOCKET = int;
constexpr ENET_SOCKET ENET_SOCKET_INVALID = -1;

// One gather buffer of a datagram (base address, length).
using ENET_BUFFER = iovec;

enum ENET_SOCKET_TYPE { SOCKET_TYPE_STREAM = 1, SOCKET_TYPE_DATAGRAM = 2 };

enum ENET_SOCKET_OPTION {
    SOCKOPT_NONBLOCK = 1,
    SOCKOPT_RCVBUF = 3,
    SOCKOPT_SNDBUF = 4,
    SOCKOPT_REUSEADDR = 5,
    SOCKOPT_RCVTIMEO = 6,
    SOCKOPT_SNDTIMEO = 7,
    SOCKOPT_NODELAY = 9,
    SOCKOPT_TTL = 10,
    SOCKOPT_QOS = 11,
};

enum ENET_SOCKET_WAIT : uint32_t {
    WAIT_NONE = 0,
    WAIT_SEND = 1,
    WAIT_RECEIVE = 2,
    WAIT_INTERRUPT = 4,
};

// Traffic marks while SOCKOPT_QOS is on: the control traffic class (DSCP CS7) on the datagrams of the
// socket that sent first after switching on, ECT(1) on every datagram.
constexpr uint8_t ENET_QOS_DSCP_CONTROL = 56;
constexpr uint8_t ENET_QOS_ECN_ECT1 = 1;

// Process start-up and clean-up of the socket layer: clears the marking state. enetInitialize always
// succeeds (0) on this platform.
int enetInitialize();
void enetDeinitialize();

// A close-on-exec socket of family AF_INET or AF_INET6 (type SOCKET_TYPE_DATAGRAM, else stream); IPv6
// sockets accept IPv4 too; packet information is reported on receive. ENET_SOCKET_INVALID on failure.
ENET_SOCKET enetSocketCreate(int family, int type);
int enetSocketBind(ENET_SOCKET socket, const ENET_ADDRESS* address);
// The socket's local name. 0 or -1.
int enetSocketGetAddress(ENET_SOCKET socket, ENET_ADDRESS* address);
// Sets one option (values are ints; time-outs in ms). Unknown options fail with -1. SOCKOPT_QOS is
// process-wide: a value other than 0 switches marking on (the next datagram of this or another socket
// starts the control flow); 0 switches every mark off.
int enetSocketSetOption(ENET_SOCKET socket, ENET_SOCKET_OPTION option, int value);
// Waits up to timeout ms for the conditions asked in *condition (WAIT_SEND, WAIT_RECEIVE) and reports
// the ready ones there; a wait cut short by a signal reports WAIT_INTERRUPT. 0, or -1 on error.
int enetSocketWait(ENET_SOCKET socket, uint32_t* condition, uint32_t timeout);
// Sends one datagram gathered from count buffers to address, from localAddress when it is given and its
// family is known. Bytes sent; 0 when the datagram was lost to a transient condition (would block,
// address not available, the local address among them, network or host down or unreachable); -1 on
// other errors.
int enetSocketSend(ENET_SOCKET socket, const ENET_ADDRESS* address, const ENET_ADDRESS* localAddress,
                   const ENET_BUFFER* buffers, size_t count);
// Receives one datagram into the buffers with its source (address) and the local address it arrived at
// (localAddress; left as it was when the system reports none); either may be null. Bytes received; 0
// when nothing is waiting; -2 for a datagram larger than the buffers (it is dropped); -1 on errors.
int enetSocketReceive(ENET_SOCKET socket, ENET_ADDRESS* address, ENET_ADDRESS* localAddress,
                      ENET_BUFFER* buffers, size_t count);
// Nothing for ENET_SOCKET_INVALID.
void enetSocketDestroy(ENET_SOCKET socket);
