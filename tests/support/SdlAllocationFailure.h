// Makes SDL's next allocation fail, for the paths that handle a failed SDL_CreateThread. Installs
// pass-through SDL memory functions on first use; only the arming thread's next calloc fails.
#pragma once

namespace twtest {

class SdlAllocationFailure {
  public:
    // The next SDL_calloc on this thread returns null.
    static void failNextCallocOnThisThread();
};

} // namespace twtest
