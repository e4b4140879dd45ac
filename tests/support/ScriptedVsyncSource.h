// A synchronous vsync source driven by the test: each waitForVsync blocks until the test releases one
// vertical blank with tick(), which returns once the pacer has handled that blank and waits again.
// finish() lets every later wait fail at once, so the pacer can stop.
#pragma once

#include "IVsyncSource.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace twtest {

class ScriptedVsyncSource : public IVsyncSource {
  public:
    bool initialize(SDL_Window*, int) override { return true; }
    bool isAsync() override { return false; }
    bool waitForVsync() override;

    // Releases one blank whose wait answers result; true once the pacer is back in the next wait.
    bool tick(bool result = true, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void finish();

  private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<bool> results;
    int waits = 0;
    int ticks = 0;
    bool finished = false;
};

} // namespace twtest
