#pragma once

// An audio output of the session: it hands out the buffer one decoded packet goes into and plays what was
// written there. Called on the core's audio thread, one call at a time.
#include "StreamCore.h"

class IAudioRenderer {
  public:
    virtual ~IAudioRenderer() = default;

    // Opens the output for the layout; false when it cannot play it (the renderer is then deleted).
    virtual bool prepareForPlayback(const OPUS_STREAM_LAYOUT* layout) = 0;

    // The buffer for one decoded packet; *size is the byte count needed on entry and the buffer's size on
    // return. Null: nothing can be written now.
    virtual void* audioBuffer(int* size) = 0;

    // Plays bytesWritten bytes of the buffer. False: the output failed and the renderer must be re-created.
    virtual bool submitAudio(int bytesWritten) = 0;

    // May rewrite the layout before the decoder is made from it; the default keeps it.
    virtual void remapChannels(OPUS_STREAM_LAYOUT* layout) { (void)layout; }

    // 1: 32-bit float samples; any other value: 16-bit signed samples.
    virtual int sampleFormat() = 0;
};
