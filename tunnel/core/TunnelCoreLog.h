// The tunnel core's log sink, one for the whole process.
#pragma once

using TunnelLogCallback = void (*)(const char* line, void* user);

// Replaces the sink; a null callback writes "[tarnet] <line>" to standard error.
void setTunnelLogSink(TunnelLogCallback callback, void* user);
// log_message: formats into 1024 bytes (longer output is cut to 1023) and hands the line to the sink
// under the log lock, a leaf lock: the callback must not log through the tunnel core again.
void tunnelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
