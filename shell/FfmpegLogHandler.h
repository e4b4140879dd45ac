#pragma once
// FFmpeg's log output into the process's log sink.

#include <cstdarg>

// av_log callback: a text that starts a line becomes "%1 - FFmpeg: %2" (the time field and FFmpeg's
// formatted text, which brings its own line end), a continuation the bare text. Levels above
// av_log_get_level, and above the warning level under quiet logging, are dropped. The formatting and
// FFmpeg's line-start state are shared by all threads under one mutex.
void ffmpegLogHandler(void* context, int level, const char* format, va_list arguments);
