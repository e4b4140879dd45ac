#pragma once

// The vsync source of X11 and Wayland windows, where SDL reports neither the vertical blank nor present
// times: ticks of 1/displayHz on CLOCK_MONOTONIC counted from a fixed start, so the cadence never drifts
// from its own rate. A tick already missed is skipped, never replayed. The tick is not locked to the
// real blank's phase; the renderers' own V-sync still places each flip.
#include "IVsyncSource.h"

#include <cstdint>

class TimerVsyncSource : public IVsyncSource {
  public:
    // Starts the grid now; false for a rate of 0 or less.
    bool initialize(SDL_Window* window, int displayHz) override;
    bool isAsync() override { return false; }
    // Sleeps until the next grid point after now that no earlier wait returned for; true.
    bool waitForVsync() override;

  private:
    int64_t startNs = 0;
    int64_t periodNs = 0;
    int64_t lastTick = 0;
};
