// The streaming core's sockets and network functions: socket creation with the options the streams need,
// TCP connects with a time-out, polling, UDP receive with a short wait, chunked TCP send, host-name
// resolution that can test candidate addresses, the local address of the route to the host, and the two
// address classifications that decide remote streaming.
//
// Sockets are plain descriptors, always close-on-exec. Functions that return -1 leave the failure in
// errno, so socketLastError() gives the Winsock number for it; every failure is also logged through
// coreLog. Addresses are kept in sockaddr_storage with their length.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

constexpr int PLT_INVALID_SOCKET = -1;

// Poll request bits: either read bit asks for readability; PLT_POLL_WRITE asks for writability.
constexpr uint16_t PLT_POLL_READ = 0x0300;
constexpr uint16_t PLT_POLL_WRITE = 0x0010;
// Returned bits.
constexpr uint16_t PLT_POLL_READABLE = 0x0100;
constexpr uint16_t PLT_POLL_WRITABLE = 0x0010;
constexpr uint16_t PLT_POLL_ERROR = 0x0001;

struct PLT_POLL_ENTRY {
    int socket;
    uint16_t events;  // PLT_POLL_READ and / or PLT_POLL_WRITE
    uint16_t revents; // filled by pollSockets
};

// sendAll hands the data to the kernel in pieces of at most this many bytes.
constexpr int SEND_PIECE_SIZE = 536;

// How long recvUdpSocket waits for a datagram when asked to wait.
constexpr int UDP_RECV_WAIT_MS = 100;

// resolveHostName: with this bit in the test port, even a single answer is tested.
constexpr int RESOLVE_TEST_SINGLE_ADDRESS = 0x10000;

// Time-out of each test connection that resolveHostName makes.
constexpr int RESOLVE_TEST_TIMEOUT_SEC = 3;

// Resolver failures, as positive Winsock numbers so that they never collide with the core's negative
// error codes. Failures without a closer match are RESOLVE_ERROR_NO_RECOVERY.
constexpr int RESOLVE_ERROR_NO_MEMORY = 8;
constexpr int RESOLVE_ERROR_BAD_FLAGS = 10022;
constexpr int RESOLVE_ERROR_SOCKET_TYPE = 10044;
constexpr int RESOLVE_ERROR_FAMILY = 10047;
constexpr int RESOLVE_ERROR_SERVICE = 10109;
constexpr int RESOLVE_ERROR_HOST_NOT_FOUND = 11001;
constexpr int RESOLVE_ERROR_TRY_AGAIN = 11002;
constexpr int RESOLVE_ERROR_NO_RECOVERY = 11003;
constexpr int RESOLVE_ERROR_NO_DATA = 11004;

// The RESOLVE_ERROR_* number for a getaddrinfo result (EAI_SYSTEM gives the socket error behind it).
int mapResolverError(int err);

// The name resolver that resolveHostName and isNat64Address use, with getaddrinfo's contract (EAI_*
// results) and the matching release. Tests may replace it, and put systemHostResolver() back, while
// nothing resolves; it is read without locks.
struct HostResolver {
    int (*resolve)(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
    void (*release)(addrinfo* result);
};
extern HostResolver hostResolver;
const HostResolver& systemHostResolver();

// Sets the port (host order) of an IPv4 or IPv6 address; other families are left as they are.
void setAddressPort(sockaddr_storage* address, uint16_t port);

// A socket of the given kind, close-on-exec, non-blocking when asked. -1 on failure (logged).
int createSocket(int family, int type, int protocol, bool nonBlocking);

// A blocking UDP socket of the family bound to localAddress with port 0, or to the family's any-address
// when localAddress is null or of family 0. A nonzero receiveBufferSize is requested as SO_RCVBUF; the
// kernel may grant less (it clamps silently), so the size it granted is read back and logged. Only a
// failed bind fails (-1, the socket closed, errno kept).
int bindUdpSocket(int family, const sockaddr_storage* localAddress, socklen_t addressLength,
                  int receiveBufferSize);

// Asked by a long wait whether to give up early (the connection it serves was interrupted).
using WaitAbortCheck = bool (*)();

// A wait with a WaitAbortCheck asks it at least this often.
constexpr int WAIT_ABORT_SLICE_MS = 100;

// A connected, blocking TCP socket to address at port, with path-MTU discovery off; -1 on failure with
// errno set. A connection not established within timeoutSec fails with ETIMEDOUT (10060); a refused one
// with ECONNREFUSED (10061). With abort, the wait for the connection gives up with EINTR (10004) as soon
// as abort returns true.
int connectTcpSocket(const sockaddr_storage* address, socklen_t addressLength, uint16_t port, int timeoutSec,
                     WaitAbortCheck abort = nullptr);

// TCP_NODELAY on. 0 or the socket error.
int setTcpNoDelay(int socket);
// SO_RCVTIMEO in milliseconds (0 = no limit). 0, or -1 with errno set.
int setRecvTimeout(int socket, int timeoutMs);
// Shuts both directions down, which wakes a thread blocked in a receive on the socket.
void shutdownSocket(int socket);
void closeSocket(int socket);

// Sends all length bytes in pieces of at most SEND_PIECE_SIZE. Returns length, or -1 (errno set) as
// soon as a piece fails; a peer that has gone away never raises SIGPIPE.
int sendAll(int socket, const void* data, int length);

// Waits until one of the entries is ready or timeoutMs passed (negative: no limit) and fills every
// revents. Returns the number of entries with returned bits, 0 on time-out, -1 with errno set on error.
// A reader also sees PLT_POLL_READABLE for a closed or failed socket, so that its receive reports it;
// a writer sees PLT_POLL_ERROR for a failed or hung-up socket. Any descriptor value works (no FD_SETSIZE
// limit), and a signal does not end the wait early.
int pollSockets(PLT_POLL_ENTRY* entries, int count, int timeoutMs);
// pollSockets in slices of at most WAIT_ABORT_SLICE_MS, asking abort (if given) before each: once it
// returns true, -1 with errno EINTR.
int pollSocketsAbortable(PLT_POLL_ENTRY* entries, int count, int timeoutMs, WaitAbortCheck abort);

// recvUdpSocket's result when the wait ended without a datagram.
constexpr int UDP_RECV_TIMED_OUT = -2;

// Receives one datagram into buffer. With useWait, waits up to UDP_RECV_WAIT_MS for it first; without,
// the socket's own receive time-out bounds the wait. Returns the datagram's length (cut to size; 0 for an
// empty datagram), UDP_RECV_TIMED_OUT when nothing arrived (also when a signal ended the wait), or -1
// with errno set. An ICMP error reported on the socket (ECONNREFUSED or ECONNRESET) is skipped and the
// receive goes on.
int recvUdpSocket(int socket, char* buffer, int size, bool useWait);

// The numeric text of the address: IPv6 in brackets ("[2001:db8::1]"), IPv4 bare. Returns the text's
// length; an unknown family or a buffer too small gives 0 and an empty text (when size > 0).
int addressToText(const sockaddr_storage* address, char* buffer, size_t size);

// Resolves host (name or literal) for family (0 = any) and copies the chosen address out. With a test
// port (low 16 bits) of 0 the first answer is taken. Otherwise several answers are tried in order with a
// test connection to that TCP port (RESOLVE_TEST_TIMEOUT_SEC each) and the first that connects is taken;
// a single answer is taken untested unless RESOLVE_TEST_SINGLE_ADDRESS is set. A private IPv4 literal
// that came back as one (NAT64-synthesised) IPv6 address and fails its test is resolved again as IPv4.
// Returns 0, a resolver failure (RESOLVE_ERROR_*), or -1 when the resolver gave nothing or no answer
// connected.
int resolveHostName(const char* host, int family, int testPort, sockaddr_storage* address, socklen_t* length);

// The local address (port included) of the route to remote: a UDP socket connected to remote at port.
// Returns 0, or the socket error.
int findLocalAddress(const sockaddr_storage* remote, socklen_t remoteLength, uint16_t port,
                     sockaddr_storage* local, socklen_t* localLength);

// True when the IPv6 address is reached through NAT64: it carries the prefix (and suffix) under which the
// resolver synthesises the well-known NAT64 discovery name (RFC 7050 / RFC 6052). False for IPv4, and
// when the resolver knows no NAT64 prefix.
bool isNat64Address(const sockaddr_storage* address);

// IPv4 10/8, 172.16/12, 192.168/16, 169.254/16; IPv6 fe80::/10, fec0::/10, fc00::/7. Other families:
// false.
bool isPrivateAddress(const sockaddr_storage* address);

// Puts connected wireless adapters into their low-latency mode for the connection. Linux offers no such
// mode to switch, so this logs that the wireless API is not supported and leaves nothing to undo.
// Never fails.
void enableLowLatencyNetworking();
