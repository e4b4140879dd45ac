// The operations that the connection stages run, reached through one table.
//
// ScStartConnection calls each stage's operation from stageOperations and ScStopConnection its undo;
// every slot is filled (stages 2 and 4 have no undo slot).
//
// Tests may assign stageOperations (and restore it from builtInStageOperations()) while no connection
// runs; the table is read without locks during a start and a stop. A replacement fills every slot.
#pragma once

#include <sys/socket.h>

#include <cstdint>

struct SERVER_INFORMATION;

struct StageOperations {
    // Stage 1: platform start-up and clean-up.
    int (*platformInit)();
    void (*platformCleanup)();

    // Stage 2: host name resolution. With a nonzero test port, several candidate addresses are tried
    // with a TCP connection to that port and the first that connects is taken (a single one untested).
    // Returns 0 or a resolver / socket error; the address is written to address and length.
    int (*resolveHostName)(const char* host, int family, int testPort, sockaddr_storage* address,
                           socklen_t* length);
    // The local address (with port) of the route to the remote address; 0 or a socket error.
    int (*findLocalAddress)(const sockaddr_storage* remote, socklen_t remoteLength, sockaddr_storage* local,
                            socklen_t* localLength);
    // Address classification for the automatic remote-mode decision after stage 2.
    bool (*isNat64Address)(const sockaddr_storage* address);
    bool (*isPrivateAddress)(const sockaddr_storage* address);

    // Stage 3.
    int (*audioStreamInit)();
    void (*audioStreamCleanup)();
    // Stage 4; reads the server information only during the call. Nothing to undo.
    int (*performRtspHandshake)(SERVER_INFORMATION* serverInfo);
    // Stages 5, 6 and 7.
    int (*controlStreamInit)();
    void (*controlStreamCleanup)();
    int (*videoStreamInit)();
    void (*videoStreamCleanup)();
    int (*inputStreamInit)();
    void (*inputStreamCleanup)();
    // Stages 8 to 11. A start that fails cleans up after itself before it returns.
    int (*controlStreamStart)();
    void (*controlStreamStop)();
    int (*videoStreamStart)(void* decoderContext, int decoderFlags);
    void (*videoStreamStop)();
    int (*audioStreamStart)(void* audioContext, int audioFlags);
    void (*audioStreamStop)();
    int (*inputStreamStart)();
    void (*inputStreamStop)();

    // The relative mouse move queued twice after stage 11 (+1,+1 then -1,-1); its result is not used.
    int (*queueMouseMove)(int16_t deltaX, int16_t deltaY);

    // Pause before the second resolution attempt for a non-default RTSP port.
    int nameResolutionRetryDelayMs;
};

extern StageOperations stageOperations;

// The table of the operations built into this core.
const StageOperations& builtInStageOperations();
