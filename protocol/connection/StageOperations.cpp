/*
 * Binds the connection stages' function table to the core's own implementations. kBuiltIn is the
 * constant reference; stageOperations begins as a copy of it and is the table that starting and
 * stopping read, so replacing slots there leaves the built-in set intact for restoring.
 */
#include "StageOperations.h"

#include "audio/AudioStream.h"
#include "ConnectionPlatform.h"
#include "control/ControlStream.h"
#include "input/InputStream.h"
#include "PlatformSockets.h"
#include "rtsp/RtspHandshake.h"
#include "StreamCore.h"
#include "video/VideoStream.h"

namespace {

// A slot left out of this list would silently become null, and runStage and ScStopConnection call
// their slots without checking them.
constexpr StageOperations kBuiltIn = {
    .platformInit = platformInit,
    .platformCleanup = platformCleanup,
    .resolveHostName = resolveHostName,
    .findLocalAddress = findConnectionLocalAddress,
    .isNat64Address = isNat64Address,
    .isPrivateAddress = isPrivateAddress,
    .audioStreamInit = audioStreamInit,
    .audioStreamCleanup = audioStreamCleanup,
    .performRtspHandshake = performRtspHandshake,
    .controlStreamInit = controlStreamInit,
    .controlStreamCleanup = controlStreamCleanup,
    .videoStreamInit = videoStreamInit,
    .videoStreamCleanup = videoStreamCleanup,
    .inputStreamInit = inputStreamInit,
    .inputStreamCleanup = inputStreamCleanup,
    .controlStreamStart = controlStreamStart,
    .controlStreamStop = controlStreamStop,
    .videoStreamStart = videoStreamStart,
    .videoStreamStop = videoStreamStop,
    .audioStreamStart = audioStreamStart,
    .audioStreamStop = audioStreamStop,
    .inputStreamStart = inputStreamStart,
    .inputStreamStop = inputStreamStop,
    .queueMouseMove = ScQueueMouseMove,
    .nameResolutionRetryDelayMs = 1000,
};

} // namespace

// Copied from a constant expression, so the table is already filled before any dynamic initialiser
// runs.
StageOperations stageOperations = kBuiltIn;

const StageOperations& builtInStageOperations() {
    return kBuiltIn;
}
