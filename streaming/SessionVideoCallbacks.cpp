// The video slots of the core's decoder callbacks.
#include "Session.h"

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
