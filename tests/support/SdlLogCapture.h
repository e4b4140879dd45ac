// Collects what is logged through SDL_Log*, for tests that check a message was (or was not) written.
// One process-wide capture; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace twtest {

class SdlLogCapture {
  public:
    // Clears what was collected and routes SDL's log output (every priority from info up) here.
    static void install();
    static void clear();
    static std::vector<std::string> messages();
    // How many messages equal text exactly.
    static int count(const std::string& text);
    // True when any message contains the fragment.
    static bool contains(const std::string& fragment);
    static std::string dump();
};

} // namespace twtest
