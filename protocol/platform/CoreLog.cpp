/*
 * Formats each message into one string and hands it to a sink that can be swapped atomically at
 * run time. Without a sink, nothing is formatted.
 */
#include "CoreLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

std::atomic<CoreLogSink> g_sink{nullptr};

} // namespace

void setCoreLogSink(CoreLogSink sink) { g_sink.store(sink, std::memory_order_release); }

void coreLog(const char* format, ...) {
    CoreLogSink sink = g_sink.load(std::memory_order_acquire);
    if (sink == nullptr) {
        return;
    }
    // The sink takes variadic arguments: format the message once and pass it through "%s".
    char message[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second formatting pass needs its own copy.
    va_copy(copy, args);
    int length = vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (length < 0) {
        va_end(copy);
        return;
    }
    // Length excludes the terminator: 511 characters fit, 512 take the heap path.
    if (static_cast<size_t>(length) < sizeof(message)) {
        va_end(copy);
        sink("%s", message);
        return;
    }
    std::vector<char> longMessage(static_cast<size_t>(length) + 1);
    vsnprintf(longMessage.data(), longMessage.size(), format, copy);
    va_end(copy);
    sink("%s", longMessage.data());
}
