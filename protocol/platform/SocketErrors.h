// The core reports and logs socket failures with the Winsock error numbers its callers know
// (10060 for a time-out, 10061 for a refused connection, ...). Every socket module maps errno here.
#pragma once

constexpr int SOCKET_ERROR_NOT_ENOUGH_MEMORY = 8;           // ENOMEM
constexpr int SOCKET_ERROR_INTERRUPTED = 10004;             // EINTR
constexpr int SOCKET_ERROR_BAD_HANDLE = 10009;              // EBADF
constexpr int SOCKET_ERROR_ACCESS = 10013;                  // EACCES, EPERM (a firewall rule refused it)
constexpr int SOCKET_ERROR_FAULT = 10014;                   // EFAULT
constexpr int SOCKET_ERROR_INVALID = 10022;                 // EINVAL
constexpr int SOCKET_ERROR_TOO_MANY_SOCKETS = 10024;        // EMFILE, ENFILE
constexpr int SOCKET_ERROR_WOULD_BLOCK = 10035;             // EAGAIN / EWOULDBLOCK
constexpr int SOCKET_ERROR_IN_PROGRESS = 10036;             // EINPROGRESS
constexpr int SOCKET_ERROR_ALREADY = 10037;                 // EALREADY
constexpr int SOCKET_ERROR_NOT_SOCKET = 10038;              // ENOTSOCK
constexpr int SOCKET_ERROR_DESTINATION_REQUIRED = 10039;    // EDESTADDRREQ
constexpr int SOCKET_ERROR_MESSAGE_SIZE = 10040;            // EMSGSIZE
constexpr int SOCKET_ERROR_PROTOCOL_TYPE = 10041;           // EPROTOTYPE
constexpr int SOCKET_ERROR_NO_PROTOCOL_OPTION = 10042;      // ENOPROTOOPT
constexpr int SOCKET_ERROR_PROTOCOL_NOT_SUPPORTED = 10043;  // EPROTONOSUPPORT
constexpr int SOCKET_ERROR_SOCKET_TYPE = 10044;             // ESOCKTNOSUPPORT
constexpr int SOCKET_ERROR_OPERATION_NOT_SUPPORTED = 10045; // EOPNOTSUPP
constexpr int SOCKET_ERROR_PROTOCOL_FAMILY = 10046;         // EPFNOSUPPORT
constexpr int SOCKET_ERROR_ADDRESS_FAMILY = 10047;          // EAFNOSUPPORT
constexpr int SOCKET_ERROR_ADDRESS_IN_USE = 10048;          // EADDRINUSE
constexpr int SOCKET_ERROR_ADDRESS_NOT_AVAIL = 10049;       // EADDRNOTAVAIL
constexpr int SOCKET_ERROR_NETWORK_DOWN = 10050;            // ENETDOWN
constexpr int SOCKET_ERROR_NETWORK_UNREACH = 10051;         // ENETUNREACH
constexpr int SOCKET_ERROR_NETWORK_RESET = 10052;           // ENETRESET
constexpr int SOCKET_ERROR_CONNECTION_ABORTED = 10053;      // ECONNABORTED
constexpr int SOCKET_ERROR_CONNECTION_RESET = 10054;        // ECONNRESET
constexpr int SOCKET_ERROR_NO_BUFFERS = 10055;              // ENOBUFS
constexpr int SOCKET_ERROR_IS_CONNECTED = 10056;            // EISCONN
constexpr int SOCKET_ERROR_NOT_CONNECTED = 10057;           // ENOTCONN
constexpr int SOCKET_ERROR_SHUT_DOWN = 10058;               // ESHUTDOWN, EPIPE (sending after a shutdown)
constexpr int SOCKET_ERROR_TIMED_OUT = 10060;               // ETIMEDOUT
constexpr int SOCKET_ERROR_CONNECTION_REFUSED = 10061;      // ECONNREFUSED
constexpr int SOCKET_ERROR_NAME_TOO_LONG = 10063;           // ENAMETOOLONG
constexpr int SOCKET_ERROR_HOST_DOWN = 10064;               // EHOSTDOWN
constexpr int SOCKET_ERROR_HOST_UNREACH = 10065;            // EHOSTUNREACH, ENONET
// Any other errno value: a system call failed in a way Winsock has no number for.
constexpr int SOCKET_ERROR_SYSTEM_CALL_FAILURE = 10107;

// The Winsock number for an errno value: 0 stays 0, and values without a counterpart give
// SOCKET_ERROR_SYSTEM_CALL_FAILURE, so a result is always 0 or a Winsock number.
int mapErrnoToSocketError(int err);
// mapErrnoToSocketError(errno).
int socketLastError();
// socketLastError(), or -1 (the core's generic error) when the failure left no error number.
int socketLastErrorOrGeneric();
