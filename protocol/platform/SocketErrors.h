// The core reports and logs socket failures with the Winsock error numbers its callers know
// (10060 for a time-out, 10061 for a refused connection, ...). Every socket module maps errno here.
#pragma once

constexpr int SOCKET_ERROR_INTERRUPTED = 10004;       // EINTR
constexpr int SOCKET_ERROR_INVALID = 10022;           // EINVAL
constexpr int SOCKET_ERROR_WOULD_BLOCK = 10035;       // EAGAIN / EWOULDBLOCK
constexpr int SOCKET_ERROR_IN_PROGRESS = 10036;       // EINPROGRESS
constexpr int SOCKET_ERROR_MESSAGE_SIZE = 10040;      // EMSGSIZE
constexpr int SOCKET_ERROR_ADDRESS_IN_USE = 10048;    // EADDRINUSE
constexpr int SOCKET_ERROR_ADDRESS_NOT_AVAIL = 10049; // EADDRNOTAVAIL
constexpr int SOCKET_ERROR_NETWORK_DOWN = 10050;      // ENETDOWN
constexpr int SOCKET_ERROR_NETWORK_UNREACH = 10051;   // ENETUNREACH
constexpr int SOCKET_ERROR_CONNECTION_RESET = 10054;  // ECONNRESET
constexpr int SOCKET_ERROR_TIMED_OUT = 10060;         // ETIMEDOUT
constexpr int SOCKET_ERROR_CONNECTION_REFUSED = 10061; // ECONNREFUSED
constexpr int SOCKET_ERROR_HOST_DOWN = 10064;         // EHOSTDOWN
constexpr int SOCKET_ERROR_HOST_UNREACH = 10065;      // EHOSTUNREACH

// The Winsock number for an errno value; errno values without a counterpart are returned unchanged.
int mapErrnoToSocketError(int err);
// mapErrnoToSocketError(errno).
int socketLastError();
// socketLastError(), or -1 (the core's generic error) when the failure left no error number.
int socketLastErrorOrGeneric();
