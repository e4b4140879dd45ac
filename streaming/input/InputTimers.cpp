/*
 * Maps serials to live translators so that a timer parameter carries a number to look up instead
 * of an object pointer. One mutex covers the map and the serial counter, and dispatch holds it
 * while the body runs.
 */
#include "InputTimers.h"

#include <mutex>
#include <unordered_map>

namespace InputTimers {

namespace {

std::mutex g_lock;
std::unordered_map<uint64_t, InputTranslator*> g_translators;
uint64_t g_nextSerial = 1;

} // namespace

uint64_t attach(InputTranslator* translator) {
    std::lock_guard<std::mutex> guard(g_lock);
    const uint64_t serial = g_nextSerial++;
    g_translators.emplace(serial, translator);
    return serial;
}

void detach(uint64_t serial) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_translators.erase(serial);
}

// Serial 3 with tag 16 becomes 3 * 256 + 16 = 784; dispatch splits it back with 784 >> 8 = 3 and
// 784 & 0xFF = 16.
void* param(uint64_t serial, int tag) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>((serial << 8) | static_cast<uint64_t>(tag & 0xFF)));
}

Uint32 dispatch(void* param, Uint32 interval, Uint32 (*body)(InputTranslator*, int tag, Uint32 interval)) {
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(param));
    // Held through body, which therefore must not call attach, detach or dispatch: the mutex is
    // not recursive.
    std::lock_guard<std::mutex> guard(g_lock);
    const auto found = g_translators.find(value >> 8);
    if (found == g_translators.end()) {
        return 0;
    }
    return body(found->second, static_cast<int>(value & 0xFF), interval);
}

} // namespace InputTimers
