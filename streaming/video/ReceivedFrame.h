#pragma once

// What the decoder thread does to each frame FFmpeg hands out before the pacer gets it: the host's HDR
// description added where the stream carries none, the encoder's alignment rows cropped off, and colour
// tags filled in from what the stream was negotiated with.
#include "StreamCore.h"

struct AVFrame;

struct FrameCompletion {
    int streamWidth = 0;
    int streamHeight = 0;
    int colorspace = 0; // COLORSPACE_*, the decoder's answer
    int colorRange = 0; // COLOR_RANGE_*
    bool hdrActive = false;
    const HDR_METADATA* hdrMetadata = nullptr; // the host's, or null
};

// Adds the host's mastering-display data and content light levels where the frame has none of its own.
void addHostHdrMetadata(AVFrame* frame, const HDR_METADATA& metadata);

// Crops a frame larger than the stream by at most 63 pixels each way down to the stream size; a smaller
// frame, or one larger by more, is left alone. True when it cropped.
bool cropToStream(AVFrame* frame, int streamWidth, int streamHeight);

// Fills the colour range, colour space, primaries and transfer that the frame leaves unspecified.
void tagUntaggedColour(AVFrame* frame, int colorspace, int colorRange, bool hdrActive);

// All three, in that order; logs the first crop once, through *cropLogged.
void completeReceivedFrame(AVFrame* frame, const FrameCompletion& completion, bool* cropLogged);
