#include "StageOperations.h"

#include "PlatformThreads.h"

namespace {

// Fixes the clock origin before any core thread exists. The socket layer's platform start-up takes
// this slot over once it is built.
int startPlatformClock() {
    initializePlatformClock();
    return 0;
}

constexpr StageOperations kBuiltIn = {
    .platformInit = startPlatformClock,
    .platformCleanup = nullptr,
    .resolveHostName = nullptr,
    .findLocalAddress = nullptr,
    .isNat64Address = nullptr,
    .isPrivateAddress = nullptr,
    .audioStreamInit = nullptr,
    .audioStreamCleanup = nullptr,
    .performRtspHandshake = nullptr,
    .controlStreamInit = nullptr,
    .controlStreamCleanup = nullptr,
    .videoStreamInit = nullptr,
    .videoStreamCleanup = nullptr,
    .inputStreamInit = nullptr,
    .inputStreamCleanup = nullptr,
    .controlStreamStart = nullptr,
    .controlStreamStop = nullptr,
    .videoStreamStart = nullptr,
    .videoStreamStop = nullptr,
    .audioStreamStart = nullptr,
    .audioStreamStop = nullptr,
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
