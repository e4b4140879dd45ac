#pragma once

// The set-up record that the video decoder hands to its own initialize and to every renderer's.
#include <SDL.h>

typedef struct _DECODER_PARAMETERS {
    SDL_Window* window;    // the stream window, or a hidden test window for probes
    int decoderSelection;  // StreamingPreferences::VideoDecoderSelection
    int rendererSelection; // StreamingPreferences::RendererSelection; probes pass -1
    int videoFormat;       // exactly one VFMT_* bit
    int width;
    int height;
    int frameRate;
    bool vsyncEnabled;
    bool framePacingEnabled; // pace presentation to the display's vertical blank
    bool probeOnly;          // renderers may skip what only streaming needs
} DECODER_PARAMETERS, *PDECODER_PARAMETERS;
