/*
 * Joins the clock, ENet and socket helpers into the set-up, undo and local-address operations of a
 * connection.
 */
#include "ConnectionPlatform.h"

#include "Connection.h"
#include "EnetSocket.h"
#include "PlatformSockets.h"
#include "PlatformThreads.h"

int platformInit() {
    initializePlatformClock();
    int error = enetInitialize();
    if (error != 0) {
        // A failed stage is not counted as completed, so platformCleanup does not run after this
        // return.
        return error;
    }
    enableLowLatencyNetworking();
    return 0;
}

void platformCleanup() {
    enetDeinitialize();
}

int findConnectionLocalAddress(const sockaddr_storage* remote, socklen_t remoteLength,
                               sockaddr_storage* local, socklen_t* localLength) {
    return findLocalAddress(remote, remoteLength, connectionState.rtspPort, local, localLength);
}
