// The small public operations that belong to the connection as a whole.
#include "StreamCore.h"

#include "PlatformThreads.h"

#include <cstring>

namespace {

// The stage value is the index here, so the names must stay in the order of the STAGE_ constants;
// a stage inserted in the middle needs its name inserted at the same position.
constexpr const char* kStageNames[] = {
    "none",
    "platform initialization",
    "name resolution",
    "audio stream initialization",
    "RTSP handshake",
    "control stream initialization",
    "video stream initialization",
    "input stream initialization",
    "control stream establishment",
    "video stream establishment",
    "audio stream establishment",
    "input stream establishment",
};

static_assert(sizeof(VIDEO_DECODER_CALLBACKS) == sizeof(AUDIO_OUTPUT_CALLBACKS),
              "ScInitRendererCallbacks zeroes both tables with one size");

} // namespace

const char* ScGetStageName(int stage) {
    // Both bounds are valid stages. Any other value gets a fixed string instead of an index
    // outside the table, so the result can be printed without a null check.
    if (stage < STAGE_NONE || stage > STAGE_INPUT_STREAM_START) {
        return "unknown";
    }
    return kStageNames[stage];
}

const char* ScGetLaunchUrlQuerySuffix() {
    return "&corever=1";
}

uint64_t ScGetTimeMicros() {
    return clockMicros();
}

void ScInitStreamSettings(STREAM_SETTINGS* streamSettings) {
    memset(streamSettings, 0, sizeof(*streamSettings));
}

void ScInitRendererCallbacks(void* callbacks) {
    // The void pointer does not tell which table it refers to, so the size of the video table
    // serves for both.
    memset(callbacks, 0, sizeof(VIDEO_DECODER_CALLBACKS));
}
