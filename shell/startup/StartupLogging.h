#pragma once
// Steps 5 to 9 (the log's place, the clock, the handlers and crash reports, old logs) and shutdown
// steps 2 to 4 (the handlers restored, the queued lines written, the streams flushed).

// Whether the standard handles were usable when start-up read them (step 5): a handle is unusable when
// its descriptor is closed.
struct StandardHandles {
    bool outputUsable = false;
    bool errorUsable = false;
};

StandardHandles readStandardHandles();

// Steps 6 to 9 over AppPaths' log directory: the log file when standard error is unusable, the log
// clock, the interrupt handlers (before SDL starts), SDL's saved output function with the handlers and
// the crash reports, and the removal of old logs.
void startLogging(const StandardHandles& handles);

// Shutdown steps 2 to 4.
void stopLogging();
