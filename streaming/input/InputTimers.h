#pragma once

// Keeps SDL timer callbacks from reaching a destroyed input translator. SDL_RemoveTimer does not wait
// for a callback that already runs, so a callback's parameter names its translator by a serial that is
// never reused, and the callback's body runs under a registry lock only while that translator is
// registered. Unregistering takes the same lock, so once it returns no callback of the object runs and
// none will start.
#include <SDL.h>

#include <cstdint>

class InputTranslator;

namespace InputTimers {

// Registers the translator; the result is its serial.
uint64_t attach(InputTranslator* translator);
// Unregisters it; returns once none of its callbacks runs.
void detach(uint64_t serial);
// The timer parameter for the translator's serial and a small tag (0-255) the callback gets back.
void* param(uint64_t serial, int tag);
// Runs body(translator, tag, interval) when the parameter's translator is still registered and returns
// its result; returns 0 (the timer stops) otherwise.
Uint32 dispatch(void* param, Uint32 interval, Uint32 (*body)(InputTranslator*, int tag, Uint32 interval));

} // namespace InputTimers
