#pragma once
// The tunnel log tarnet.log: UTF-8 lines appended by the facade and the tunnel core, never truncated by
// the program. The file is created with mode 0600, since its lines may name servers and routes.

#include <QString>

// Where the log goes when it can be written in `candidateDirectory`: that directory's tarnet.log when it
// opens for appending (it is created if missing), else tarnet.log in the folder "Pebblecast" (mode 0700)
// under $XDG_RUNTIME_DIR, or under the per-user application data directory when that is unset.
QString resolveTarnetLogPath(const QString& candidateDirectory);

// The log path of this process: resolved once, with the executable's directory as the candidate, and
// then kept. Safe to call from any thread.
QString tarnetLogPath();

// Appends "hh:mm:ss.zzz [bridge] " and `text` as one line; a log that will not open drops the line.
void bridgeLog(const QString& text);

// Appends "hh:mm:ss.zzz " and a line of the tunnel core as one line. Safe to call from any thread once
// tarnetLogPath has been resolved.
void coreLogLine(const QString& text);
