#include "StageOperations.h"

#include "AudioStream.h"
#include "ConnectionPlatform.h"
#include "ControlStream.h"
#include "PlatformSockets.h"

namespace {

constexpr StageOperations kBuiltIn = {
    .platformInit = platformInit,
    .platformCleanup = platformCleanup,
    .resolveHostName = resolveHostName,
    .findLocalAddress = findConnectionLocalAddress,
    .isNat64Address = isNat64Address,
    .isPrivateAddress = isPrivateAddress,
    .audioStreamInit = audioStreamInit,
    .audioStreamCleanup = audioStreamCleanup,
    .performRtspHandshake = nullptr,
    .controlStreamInit = controlStreamInit,
    .controlStreamCleanup = controlStreamCleanup,
    .videoStreamInit = nullptr,
    .videoStreamCleanup = nullptr,
    .inputStreamInit = nullptr,
    .inputStreamCleanup = nullptr,
    .controlStreamStart = controlStreamStart,
    .controlStreamStop = controlStreamStop,
    .videoStreamStart = nullptr,
    .videoStreamStop = nullptr,
    .audioStreamStart = audioStreamStart,
    .audioStreamStop = audioStreamStop,
    .inputStreamStart = nullptr,
    .inputStreamStop = nullptr,
    .queueMouseMove = nullptr,
    .nameResolutionRetryDelayMs = 1000,
};

} // namespace

StageOperations stageOperations = kBuiltIn;

const StageOperations& builtInStageOperations() {
    return kBuiltIn;
}
