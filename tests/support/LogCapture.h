// Collects what the core logs, for tests that check a message was (or was not) written.
//
// One process-wide capture: install() points the core's log sink at sink(), which can also be handed to
// the core as a CONNECTION_CALLBACKS.onLog. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace twtest {

class LogCapture {
  public:
    // Clears what was collected and installs sink() as the core's log sink.
    static void install();
    // Silences the core again.
    static void uninstall();
    static void sink(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static std::vector<std::string> messages();
    // How many messages equal text exactly.
    static int count(const std::string& text);
    // True when any message contains the fragment.
    static bool contains(const std::string& fragment);
    // All messages joined, for failure output.
    static std::string dump();
};

} // namespace twtest
