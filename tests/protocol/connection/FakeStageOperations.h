// Stage operations for driving the connection lifecycle without the stream modules: every operation
// records its name in a trace and returns the error programmed for it (0 by default). Stage 2 hands out
// a programmed address and classification.
#pragma once

#include "connection/StageOperations.h"

#include <netinet/in.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace twtest {

struct FakeStageOperations {
    // Installs the fakes into stageOperations and clears trace and programming.
    static void install();
    // Puts the built-in operations back.
    static void uninstall();

    static std::vector<std::string> trace();
    // The error an operation returns, by its trace name ("controlStreamStart", "findLocalAddress", ...).
    // For resolveHostName the key is "resolveHostName:<test port>". times < 0: every call; else only the
    // next times calls fail.
    static void failWith(const std::string& operation, int error, int times = -1);
    // Runs hook inside every call of the operation (by its trace name), after the call is traced.
    static void setHook(const std::string& operation, std::function<void()> hook);
    static void setRemoteAddress(const char* literal); // IPv4 or IPv6 literal; default 127.0.0.1
    static void setClassification(bool isPrivate, bool isNat64);

    struct StartArguments {
        void* decoderContext = nullptr;
        int decoderFlags = 0;
        void* audioContext = nullptr;
        int audioFlags = 0;
    };
    static StartArguments lastStartArguments();
};

} // namespace twtest
