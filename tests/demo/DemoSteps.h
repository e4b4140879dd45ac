// The steps the client demos share: their printed lines, the main thread's waits, start-up's portable
// settings in a working folder, number options, and the host added by address, paired by PIN and its
// app list polled through the product's registry.
#pragma once

#include "ComputerManager.h"
#include "NvApp.h"
#include "NvComputer.h"

#include <QString>

#include <functional>

namespace twdemo {

constexpr int kStepTimeoutMs = 120000;

// "<prefix>: <line>" on standard output, flushed.
void say(const char* prefix, const QString& line);
// "client: <line>" on standard output, flushed.
void say(const QString& line);
// Says the failure once the host tasks still running have ended; returns 1.
int fail(const QString& line);
// Runs the main thread's events until `done` holds; false after `timeoutMs`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = kStepTimeoutMs);
// Start-up's settings: INI files in the folder, made the working folder with "portable.dat" in it.
bool prepareSettings(const QString& folder);
// A whole decimal number in [low, high].
bool parseNumber(const char* text, int low, int high, int* out);

// Adds the host at `address`, pairs it with `pin` (typed at the host), starts polling and waits for the
// app list: the record, its name and its first app. False after saying why.
bool addPairAndListApps(ComputerManager& manager, const QString& address, const QString& pin,
                        NvComputer** host, QString* hostName, NvApp* firstApp);

} // namespace twdemo
