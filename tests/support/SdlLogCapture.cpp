/*
 * Keeps SDL log messages as strings in one process-wide list, which the queries search or copy
 * under the same mutex that the output callback takes.
 */
#include "SdlLogCapture.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

namespace twtest {

namespace {

std::mutex g_lock;
std::vector<std::string> g_messages;

// Category and priority are dropped, so messages that differ only in those count as equal.
void collect(void*, int, SDL_LogPriority, const char* message) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_messages.emplace_back(message);
}

} // namespace

void SdlLogCapture::install() {
    clear();
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_INFO);
    SDL_LogSetOutputFunction(collect, nullptr);
}

void SdlLogCapture::clear() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_messages.clear();
}

std::vector<std::string> SdlLogCapture::messages() {
    std::lock_guard<std::mutex> guard(g_lock);
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // logging.
    return g_messages;
}

int SdlLogCapture::count(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<int>(std::count(g_messages.begin(), g_messages.end(), text));
}

// An empty fragment matches any message, but with nothing collected the answer is still false.
bool SdlLogCapture::contains(const std::string& fragment) {
    std::lock_guard<std::mutex> guard(g_lock);
    return std::any_of(g_messages.begin(), g_messages.end(), [&](const std::string& message) {
        return message.find(fragment) != std::string::npos;
    });
}

std::string SdlLogCapture::dump() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::string all;
    for (const std::string& message : g_messages) {
        all += message + "\n";
    }
    return all;
}

} // namespace twtest
