// Counts the operator new calls of the process (the program replaces the global operators), leaving out
// the threads that asked not to be counted.
#pragma once

#include <cstdint>

uint64_t allocationCount();
// From now on allocations of the calling thread are not counted (a measuring peer's own thread).
void excludeThisThreadFromAllocationCount();
