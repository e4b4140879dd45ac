#pragma once

// The SDL audio output: a float device on the default playback device, fed by queueing each decoded
// packet. It keeps the latency bounded: a packet is dropped while the core holds a backlog, and queueing
// waits while the device already holds more than 50 ms.
#include "IAudioRenderer.h"

#include <SDL.h>

class SdlAudioRenderer : public IAudioRenderer {
  public:
    // Starts the SDL audio subsystem (a failure is logged; prepareForPlayback then fails).
    SdlAudioRenderer();
    ~SdlAudioRenderer() override;
    SdlAudioRenderer(const SdlAudioRenderer&) = delete;
    SdlAudioRenderer& operator=(const SdlAudioRenderer&) = delete;

    bool prepareForPlayback(const OPUS_STREAM_LAYOUT* layout) override;
    void* audioBuffer(int* size) override;
    bool submitAudio(int bytesWritten) override;
    int sampleFormat() override;

    // A packet is dropped while the core holds more than this much audio not yet handed over.
    static constexpr int kMaxPendingMs = 30;
    // Queueing waits, 1 ms at a time and at most kMaxQueueWaits times, while the device holds more.
    static constexpr int kMaxQueuedMs = 50;
    static constexpr int kMaxQueueWaits = 100;

  private:
    SDL_AudioDeviceID audioDevice = 0;
    void* audioBufferMemory = nullptr;
    int frameBytes = 0;
    int frameDurationMs = 0;
};
