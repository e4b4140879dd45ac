#include "SocketErrors.h"

#include <cerrno>

int mapErrnoToSocketError(int err) {
    switch (err) {
    case 0:
        return 0;
    case ENOMEM:
        return SOCKET_ERROR_NOT_ENOUGH_MEMORY;
    case EINTR:
        return SOCKET_ERROR_INTERRUPTED;
    case EBADF:
        return SOCKET_ERROR_BAD_HANDLE;
    case EACCES:
    case EPERM:
        return SOCKET_ERROR_ACCESS;
    case EFAULT:
        return SOCKET_ERROR_FAULT;
    case EINVAL:
        return SOCKET_ERROR_INVALID;
    case EMFILE:
    case ENFILE:
        return SOCKET_ERROR_TOO_MANY_SOCKETS;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return SOCKET_ERROR_WOULD_BLOCK;
    case EINPROGRESS:
        return SOCKET_ERROR_IN_PROGRESS;
    case EALREADY:
        return SOCKET_ERROR_ALREADY;
    case ENOTSOCK:
        return SOCKET_ERROR_NOT_SOCKET;
    case EDESTADDRREQ:
        return SOCKET_ERROR_DESTINATION_REQUIRED;
    case EMSGSIZE:
        return SOCKET_ERROR_MESSAGE_SIZE;
    case EPROTOTYPE:
        return SOCKET_ERROR_PROTOCOL_TYPE;
    case ENOPROTOOPT:
        return SOCKET_ERROR_NO_PROTOCOL_OPTION;
    case EPROTONOSUPPORT:
        return SOCKET_ERROR_PROTOCOL_NOT_SUPPORTED;
    case ESOCKTNOSUPPORT:
        return SOCKET_ERROR_SOCKET_TYPE;
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
        return SOCKET_ERROR_OPERATION_NOT_SUPPORTED;
    case EPFNOSUPPORT:
        return SOCKET_ERROR_PROTOCOL_FAMILY;
    case EAFNOSUPPORT:
        return SOCKET_ERROR_ADDRESS_FAMILY;
    case EADDRINUSE:
        return SOCKET_ERROR_ADDRESS_IN_USE;
    case EADDRNOTAVAIL:
        return SOCKET_ERROR_ADDRESS_NOT_AVAIL;
    case ENETDOWN:
        return SOCKET_ERROR_NETWORK_DOWN;
    case ENETUNREACH:
        return SOCKET_ERROR_NETWORK_UNREACH;
    case ENETRESET:
        return SOCKET_ERROR_NETWORK_RESET;
    case ECONNABORTED:
        return SOCKET_ERROR_CONNECTION_ABORTED;
    case ECONNRESET:
        return SOCKET_ERROR_CONNECTION_RESET;
    case ENOBUFS:
        return SOCKET_ERROR_NO_BUFFERS;
    case EISCONN:
        return SOCKET_ERROR_IS_CONNECTED;
    case ENOTCONN:
        return SOCKET_ERROR_NOT_CONNECTED;
    case ESHUTDOWN:
    case EPIPE:
        return SOCKET_ERROR_SHUT_DOWN;
    case ETIMEDOUT:
        return SOCKET_ERROR_TIMED_OUT;
    case ECONNREFUSED:
        return SOCKET_ERROR_CONNECTION_REFUSED;
    case ENAMETOOLONG:
        return SOCKET_ERROR_NAME_TOO_LONG;
    case EHOSTDOWN:
        return SOCKET_ERROR_HOST_DOWN;
    case EHOSTUNREACH:
    case ENONET:
        return SOCKET_ERROR_HOST_UNREACH;
    default:
        return SOCKET_ERROR_SYSTEM_CALL_FAILURE;
    }
}

int socketLastError() {
    return mapErrnoToSocketError(errno);
}

int socketLastErrorOrGeneric() {
    int error = socketLastError();
    return error != 0 ? error : -1;
}
