#include "SocketErrors.h"

#include <cerrno>

int mapErrnoToSocketError(int err) {
    switch (err) {
    case EINTR:
        return SOCKET_ERROR_INTERRUPTED;
    case EINVAL:
        return SOCKET_ERROR_INVALID;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return SOCKET_ERROR_WOULD_BLOCK;
    case EINPROGRESS:
        return SOCKET_ERROR_IN_PROGRESS;
    case EMSGSIZE:
        return SOCKET_ERROR_MESSAGE_SIZE;
    case EADDRINUSE:
        return SOCKET_ERROR_ADDRESS_IN_USE;
    case EADDRNOTAVAIL:
        return SOCKET_ERROR_ADDRESS_NOT_AVAIL;
    case ENETDOWN:
        return SOCKET_ERROR_NETWORK_DOWN;
    case ENETUNREACH:
        return SOCKET_ERROR_NETWORK_UNREACH;
    case ECONNRESET:
        return SOCKET_ERROR_CONNECTION_RESET;
    case ETIMEDOUT:
        return SOCKET_ERROR_TIMED_OUT;
    case ECONNREFUSED:
        return SOCKET_ERROR_CONNECTION_REFUSED;
    case EHOSTDOWN:
        return SOCKET_ERROR_HOST_DOWN;
    case EHOSTUNREACH:
        return SOCKET_ERROR_HOST_UNREACH;
    default:
        return err;
    }
}

int socketLastError() { return mapErrnoToSocketError(errno); }

int socketLastErrorOrGeneric() {
    int error = socketLastError();
    return error != 0 ? error : -1;
}
