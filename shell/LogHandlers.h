#pragma once
// Installing and restoring the process's log handlers (Qt, SDL, FFmpeg) and the crash reports.

#include <QString>

// Saves SDL's current output function, then installs sdlLogHandler (user data null), qtLogHandler,
// ffmpegLogHandler and the crash reports for `logDirectory`, in this order. Returns the result of
// installCrashReports.
int installLogHandlers(const QString& logDirectory);

// Puts back SDL's saved output function, Qt's default handler and av_log_default_callback. Lines
// already queued stay queued: drain them with waitForQueuedLogLines afterwards.
void restoreLogHandlers();
