// What the client-side demos share: their output lines, the wait on the main thread's events, the
// portable working folder that start-up would use, and number options.
#pragma once

#include <QString>

#include <functional>

namespace twdemo {

// Prints "<prefix>: line" on standard output at once.
void say(const char* prefix, const QString& line);

// Runs the main thread's events until `done` holds; false after `timeoutMs`.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

// Start-up's settings in `folder`: "portable.dat" there, so INI files in it. False when the folder or
// the marker cannot be used.
bool preparePortableSettings(const QString& folder);

// A whole decimal number within [low, high].
bool parseNumber(const char* text, int low, int high, int* out);

} // namespace twdemo
