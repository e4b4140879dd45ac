/*
 * Routes SDL, Qt and FFmpeg output to the process's handlers and back again.
 */
#include "LogHandlers.h"

#include "FfmpegLogHandler.h"
#include "LogWriter.h"
#include "platform/CrashReports.h"
#include "SdlLogHandler.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Function and user data belong together and are restored as a pair. A second install without a
// restore would save sdlLogHandler itself and lose the original.
SDL_LogOutputFunction savedSdlOutput = nullptr;
void* savedSdlUserData = nullptr;

} // namespace

int installLogHandlers(const QString& logDirectory) {
    SDL_LogGetOutputFunction(&savedSdlOutput, &savedSdlUserData);
    SDL_LogSetOutputFunction(sdlLogHandler, nullptr);
    qInstallMessageHandler(qtLogHandler);
    av_log_set_callback(ffmpegLogHandler);
    return installCrashReports(logDirectory);
}

void restoreLogHandlers() {
    SDL_LogSetOutputFunction(savedSdlOutput, savedSdlUserData);
    qInstallMessageHandler(nullptr);
    av_log_set_callback(av_log_default_callback);
}
