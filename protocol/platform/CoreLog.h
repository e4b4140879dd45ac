// The streaming core's one log sink. Every core message goes through coreLog as a printf-style format;
// the connection points the sink at the application's onLog callback.
#pragma once

using CoreLogSink = void (*)(const char* format, ...);

// Installs the sink (null silences the core). Safe to call while other threads log.
void setCoreLogSink(CoreLogSink sink);
void coreLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
