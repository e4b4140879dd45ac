// The handlers that stand in for the slots a caller leaves null.
#pragma once

#include "StreamCore.h"

// Fills every null slot of the given tables in place (any pointer may be null): setup and
// submitDecodeUnit get handlers that return 0, every other slot one that does nothing.
void fillDefaultCallbacks(CONNECTION_CALLBACKS* connectionCallbacks, VIDEO_DECODER_CALLBACKS* videoCallbacks,
                          AUDIO_OUTPUT_CALLBACKS* audioCallbacks);

// Tables made only of the default handlers, with capabilityFlags 0; used for a null table pointer.
const CONNECTION_CALLBACKS& defaultConnectionCallbacks();
const VIDEO_DECODER_CALLBACKS& defaultVideoCallbacks();
const AUDIO_OUTPUT_CALLBACKS& defaultAudioCallbacks();
