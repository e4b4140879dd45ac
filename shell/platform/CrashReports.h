#pragma once
// Crash reports in place of minidumps: a handler of the crash signals that writes a text report
// "Tidewatch-<seconds>.dmp" (mode 0600) into the log directory, logs one critical line and then lets the
// signal end the process as it would have without the handler.

#include <QString>

#include <csignal>

// Installs crashDumpFilter for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on an alternate signal
// stack for the calling (main) thread, and prepares all it needs: `logDirectory` as bytes, the log
// stream's descriptor as it is now, the application's name and version, and the backtrace machinery.
// Call it after the log stream has its final place. Returns 0, or a negative errno when a signal
// action or the alternate stack could not be set.
int installCrashReports(const QString& logDirectory);

// The handler. Only the first crashing thread writes a report; another one waits for it to end the
// process (and, after 10 s, ends it itself). Async-signal-safe.
void crashDumpFilter(int signal, siginfo_t* info, void* context);
