// The session's audio path on the core's audio thread: Opus multistream decoding straight into the
// renderer's buffer, the drop window, mute, and the re-creation of a failed renderer.
#include "Session.h"

#include "SdlAudioRenderer.h"

#include <QByteArray>

#include <opus_multistream.h>

namespace {

// A failed renderer is re-created on every this many packets.
constexpr int kAudioReinitInterval = 200;

} // namespace

IAudioRenderer* Session::createAudioRenderer(const OPUS_STREAM_LAYOUT* layout) {
    const QByteArray backend = qgetenv("TW_AUDIO");
    IAudioRenderer* renderer = nullptr;
    if (backend.isEmpty() || backend.toLower() == "sdl") {
        renderer = new SdlAudioRenderer();
    } else {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Unknown audio backend: %s", backend.constData());
        return nullptr;
    }
    if (!renderer->prepareForPlayback(layout)) {
        delete renderer;
        return nullptr;
    }
    return renderer;
}

bool Session::createAudioDecoder() {
    audioRenderer = createAudioRenderer(&receivedAudioLayout);
    if (audioRenderer == nullptr) {
        return false;
    }
    activeAudioLayout = receivedAudioLayout;
    audioRenderer->remapChannels(&activeAudioLayout);

    int error = OPUS_OK;
    opusDecoder = opus_multistream_decoder_create(activeAudioLayout.sampleRate, activeAudioLayout.channelCount,
                                                  activeAudioLayout.streamCount,
                                                  activeAudioLayout.coupledStreamCount,
                                                  activeAudioLayout.mapping, &error);
    if (opusDecoder == nullptr) {
        delete audioRenderer;
        audioRenderer = nullptr;
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to create decoder: %d", error);
        return false;
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Audio stream has %d channels", activeAudioLayout.channelCount);
    return true;
}

bool Session::testAudio(int audioConfiguration) {
    OPUS_STREAM_LAYOUT layout{};
    layout.sampleRate = 48000;
    layout.channelCount = (audioConfiguration >> 8) & 0xFF;
    layout.samplesPerFrame = 240;
    IAudioRenderer* renderer = createAudioRenderer(&layout);
    delete renderer;
    return renderer != nullptr;
}

int Session::audioSetup(int audioConfiguration, const OPUS_STREAM_LAYOUT* layout, void* context, int flags) {
    (void)audioConfiguration;
    (void)context;
    (void)flags;
    Session* session = activeSession.load();
    if (session == nullptr || layout == nullptr) {
        return 0;
    }
    session->receivedAudioLayout = *layout;
    // Without an output the stream goes on silently; re-creation is retried while packets arrive.
    session->createAudioDecoder();
    return 0;
}

void Session::audioCleanup() {
    Session* session = activeSession.load();
    if (session == nullptr) {
        return;
    }
    delete session->audioRenderer;
    session->audioRenderer = nullptr;
    if (session->opusDecoder != nullptr) {
        opus_multistream_decoder_destroy(session->opusDecoder);
        session->opusDecoder = nullptr;
    }
}

int Session::audioCapabilities(int audioConfiguration) {
    (void)audioConfiguration;
    return CAPABILITY_AUDIO_10MS_LOW_BITRATE;
}

void Session::audioSubmitPacket(const char* data, int length) {
    Session* session = activeSession.load();
    if (session == nullptr) {
        return;
    }
    const bool lost = data == nullptr || length <= 0;
    const bool sampling = session->samplingActive.load();
    if (sampling) {
        (lost ? session->audioConcealed : session->audioPackets).fetch_add(1);
    }

    if (session->audioSampleCount == 0 && SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH) != 0) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Unable to set audio thread to high priority: %s",
                    SDL_GetError());
    }

    if (session->dropAudioEndTime != 0) {
        if (!SDL_TICKS_PASSED(SDL_GetTicks(), session->dropAudioEndTime)) {
            return;
        }
        session->dropAudioEndTime = 0;
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Audio drop window has ended");
    }

    session->audioSampleCount++;
    if (session->audioMuted.load()) {
        return;
    }

    if (session->audioRenderer != nullptr) {
        IAudioRenderer* renderer = session->audioRenderer;
        const bool isFloat = renderer->sampleFormat() == 1;
        const int sampleSize = (isFloat ? 4 : 2) * session->activeAudioLayout.channelCount;
        int bufferSize = sampleSize * session->activeAudioLayout.samplesPerFrame;
        void* buffer = renderer->audioBuffer(&bufferSize);
        if (buffer == nullptr || sampleSize <= 0) {
            return;
        }
        const unsigned char* packet = lost ? nullptr : reinterpret_cast<const unsigned char*>(data);
        const opus_int32 packetLength = lost ? 0 : length;
        const int frames = bufferSize / sampleSize;
        const int decoded =
            isFloat ? opus_multistream_decode_float(session->opusDecoder, packet, packetLength,
                                                    static_cast<float*>(buffer), frames, 0)
                    : opus_multistream_decode(session->opusDecoder, packet, packetLength,
                                              static_cast<opus_int16*>(buffer), frames, 0);
        const int bytes = decoded < 1 ? 0 : decoded * sampleSize;
        if (!renderer->submitAudio(bytes)) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Reinitializing audio renderer after failure");
            opus_multistream_decoder_destroy(session->opusDecoder);
            session->opusDecoder = nullptr;
            delete renderer;
            session->audioRenderer = nullptr;
        } else if (sampling && bytes > 0 && !lost) {
            session->audioSubmitted.fetch_add(1);
        }
    }

    if (session->audioRenderer == nullptr && session->audioSampleCount % kAudioReinitInterval == 0) {
        const Uint32 begin = SDL_GetTicks();
        if (session->createAudioDecoder()) {
            const Uint32 end = SDL_GetTicks();
            session->dropAudioEndTime = end + (end - begin);
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Audio reinitialization took %d ms - starting drop window",
                        static_cast<int>(end - begin));
        }
    }
}
