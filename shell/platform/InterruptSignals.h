#pragma once
// Ctrl+C and SIGTERM for the whole run. SDL turns these signals into SDL_QUIT events, which nothing
// reads outside a stream; so start-up installs its own handlers first (SDL then leaves them alone). A
// handler only writes the signal number to a pipe; a notifier on the GUI thread ends the stream (an
// SDL_QUIT event, as closing its window does) or, outside one, the event loop. A second signal before
// the process ends restores the default action and raises the signal again.

#include <QObject>

// Installs the handlers of SIGINT and SIGTERM and the pipe. Returns 0, or a negative errno.
int installInterruptHandlers();

// Starts reading the pipe on the calling (GUI) thread with a notifier that is a child of `parent`.
// `streamRunning` tells whether a stream's SDL loop runs.
void watchInterruptSignals(QObject* parent, bool (*streamRunning)());

// The first signal received, or 0. The run then ends with 128 + its number.
int receivedInterruptSignal();
