/*
 * Formats printf-style lines and hands them to one process-wide callback, or to standard error
 * when none is set.
 */
#include "TunnelCoreLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_logLock;
TunnelLogCallback g_callback = nullptr;
void* g_user = nullptr;

} // namespace

void setTunnelLogSink(TunnelLogCallback callback, void* user) {
    // Callback and user pointer change together, so no line reaches a new callback with the old
    // pointer.
    std::lock_guard<std::mutex> guard(g_logLock);
    g_callback = callback;
    g_user = user;
}

void tunnelLog(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // Formatting is already done on the caller's stack; the lock covers only delivery.
    std::lock_guard<std::mutex> guard(g_logLock);
    if (g_callback != nullptr) {
        g_callback(line, g_user);
    } else {
        fprintf(stderr, "[tarnet] %s\n", line);
        fflush(stderr);
    }
}
