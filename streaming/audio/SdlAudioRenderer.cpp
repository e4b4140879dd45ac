/*
 * Plays decoded float audio through an SDL device by queueing instead of a callback.
 * prepareForPlayback opens the device and allocates one packet buffer, which audioBuffer hands out
 * for each packet; submitAudio has SDL copy it into its queue, so the same memory can be refilled
 * at once. The packet size and duration computed at opening also turn the queue's byte count into
 * milliseconds for the latency limit.
 */
#include "SdlAudioRenderer.h"

#include <algorithm>
#include <cstdlib>

SdlAudioRenderer::SdlAudioRenderer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_AUDIO) failed: %s",
                     SDL_GetError());
    }
}

SdlAudioRenderer::~SdlAudioRenderer() {
    if (audioDevice != 0) {
        SDL_PauseAudioDevice(audioDevice, 1);
        SDL_CloseAudioDevice(audioDevice);
    }
    std::free(audioBufferMemory);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioRenderer::prepareForPlayback(const OPUS_STREAM_LAYOUT* layout) {
    SDL_AudioSpec want{};
    want.freq = layout->sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(layout->channelCount);
    // Three packets per device buffer, but at least 480 samples: packets of 240 give 720, packets
    // of 120 give 480 instead of 360.
    want.samples = static_cast<Uint16>(std::max(3 * layout->samplesPerFrame, 480));

    // At 48000 Hz, 240 samples give 240 / 48 = 5 ms; the check keeps the divisor from being 0.
    frameDurationMs = layout->sampleRate >= 1000 ? layout->samplesPerFrame / (layout->sampleRate / 1000) : 0;
    frameBytes = layout->channelCount * layout->samplesPerFrame * static_cast<int>(sizeof(float));

    SDL_AudioSpec have{};
    // The last 0 allows no deviations, so SDL converts when the hardware wants another format.
    audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audioDevice == 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to open audio device: %s", SDL_GetError());
        return false;
    }

    audioBufferMemory = frameBytes > 0 ? std::malloc(static_cast<size_t>(frameBytes)) : nullptr;
    if (audioBufferMemory == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to allocate audio buffer");
        return false;
    }

    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Desired audio buffer: %u samples (%u bytes)",
                static_cast<unsigned>(want.samples),
                static_cast<unsigned>(want.channels * want.samples * sizeof(float)));
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Obtained audio buffer: %u samples (%u bytes)",
                static_cast<unsigned>(have.samples), static_cast<unsigned>(have.size));
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "SDL audio driver: %s", SDL_GetCurrentAudioDriver());

    // SDL opens devices paused; queued audio would stay silent without this call.
    SDL_PauseAudioDevice(audioDevice, 0);
    return true;
}

void* SdlAudioRenderer::audioBuffer(int* size) {
    (void)size;
    return audioBufferMemory;
}

bool SdlAudioRenderer::submitAudio(int bytesWritten) {
    if (bytesWritten == 0) {
        return true;
    }
    if (ScGetPendingAudioDurationMs() > kMaxPendingMs) {
        return true;
    }

    for (int wait = 0; wait < kMaxQueueWaits; ++wait) {
        if (SDL_GetAudioDeviceStatus(audioDevice) == SDL_AUDIO_STOPPED) {
            return false;
        }
        // With 5 ms packets, eleven queued make 55 ms and wait, ten make 50 and pass. When the
        // waits run out the packet is queued anyway.
        const int queuedMs =
            frameBytes > 0 ? static_cast<int>(SDL_GetQueuedAudioSize(audioDevice) / frameBytes) * frameDurationMs
                           : 0;
        if (queuedMs <= kMaxQueuedMs) {
            break;
        }
        SDL_Delay(1);
    }

    if (SDL_QueueAudio(audioDevice, audioBufferMemory, static_cast<Uint32>(bytesWritten)) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to queue audio sample: %s", SDL_GetError());
    }
    return true;
}

int SdlAudioRenderer::sampleFormat() {
    return 1;
}
