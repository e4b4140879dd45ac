#pragma once

// A source of the display's vertical blanks for the pacer's vsync thread.
#include <SDL.h>

class IVsyncSource {
  public:
    virtual ~IVsyncSource() = default;

    // Prepares the source for the window on a display of displayHz; false: no pacing.
    virtual bool initialize(SDL_Window* window, int displayHz) = 0;
    // True: the vsync thread never calls waitForVsync and steps every 100 ms instead.
    virtual bool isAsync() = 0;
    // Blocks until the next vertical blank; true when it waited, false when it could not (the pacer
    // then sleeps one display period). Must return within about one period.
    virtual bool waitForVsync() { return false; }
};
