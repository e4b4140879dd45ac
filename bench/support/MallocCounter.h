// Counts every allocation of the process, ours and the libraries' (malloc, calloc, realloc and
// posix_memalign, which the program replaces), while counting is on.
#pragma once

#include <cstdint>

namespace benchsupport {

// Clears the count and starts counting.
void startCountingAllocations();
// Stops counting; the allocations since the start.
uint64_t stopCountingAllocations();
// The allocations since the start, counting on.
uint64_t countedAllocations();

} // namespace benchsupport
