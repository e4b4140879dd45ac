/*
 * Formats each core message and appends it to one process-wide list, which the queries read under
 * the same mutex. Uninstalling leaves the list alone, so messages can still be checked afterwards
 * until the next install clears them.
 */
#include "LogCapture.h"

#include "CoreLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace twtest {

namespace {

std::mutex g_lock;
std::vector<std::string> g_messages;

} // namespace

void LogCapture::install() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_messages.clear();
    }
    setCoreLogSink(sink);
}

void LogCapture::uninstall() {
    setCoreLogSink(nullptr);
}

void LogCapture::sink(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        // The extra byte is for the terminating null, which lands on the string's own terminator:
        // "abc" has size 3 and passes 4.
        vsnprintf(text.data(), text.size() + 1, format, copy);
    }
    va_end(copy);
    std::lock_guard<std::mutex> guard(g_lock);
    g_messages.push_back(std::move(text));
}

std::vector<std::string> LogCapture::messages() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_messages;
}

int LogCapture::count(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<int>(std::count(g_messages.begin(), g_messages.end(), text));
}

bool LogCapture::contains(const std::string& fragment) {
    std::lock_guard<std::mutex> guard(g_lock);
    return std::any_of(g_messages.begin(), g_messages.end(),
                       [&](const std::string& m) { return m.find(fragment) != std::string::npos; });
}

std::string LogCapture::dump() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::string all;
    for (const std::string& m : g_messages) {
        all += m;
        // Ends each message with exactly one added newline if it lacks one: "a" and "b\n" give two
        // lines.
        if (m.empty() || m.back() != '\n') {
            all += '\n';
        }
    }
    return all;
}

} // namespace twtest
