// The video slots of the core's decoder callbacks.
#include "Session.h"

#include "IVideoDecoder.h"

int Session::videoSetup(int videoFormat, int width, int height, int fps, void* context, int flags) {
    (void)context;
    (void)flags;
    Session* session = activeSession.load();
    if (session != nullptr) {
        session->activeVideoFormat = videoFormat;
        session->activeVideoWidth = width;
        session->activeVideoHeight = height;
        session->activeVideoFrameRate = fps;
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Video stream is %dx%dx%d (format 0x%x)", width, height, fps,
                videoFormat);
    return 0;
}

int Session::videoSubmitDecodeUnit(VIDEO_DECODE_UNIT* decodeUnit) {
    Session* session = activeSession.load();
    if (session == nullptr) {
        return DECODE_STATUS_OK;
    }
    // Never wait for the GUI thread: a unit that arrives while the decoder is being replaced is dropped.
    if (SDL_TryLockMutex(session->decoderLock) != 0) {
        return DECODE_STATUS_OK;
    }
    IVideoDecoder* decoder = session->videoDecoder;
    const int status = decoder != nullptr ? decoder->submitDecodeUnit(decodeUnit) : DECODE_STATUS_OK;
    SDL_UnlockMutex(session->decoderLock);
    return status;
}
