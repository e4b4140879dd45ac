#pragma once
// SDL's log output into the process's log sink.

#include <SDL_log.h>

// SDL output function: "%1 - SDL %2 (%3): %4\n" with the time field, the priority name ("Verbose" to
// "Critical", "Unknown" for any other value), the category in decimal and the message (empty when null).
// Quiet logging drops the priorities below "Error". Safe on any thread.
void sdlLogHandler(void* userData, int category, SDL_LogPriority priority, const char* message);
