// Counts every allocation of the process (ours and the libraries': malloc, calloc, realloc and
// posix_memalign are replaced) while counting is on, for the benchmarks' allocations-per-frame counters.
#pragma once

#include <benchmark/benchmark.h>

namespace twbench {

// Clears the count and starts counting.
void startCountingAllocations();
// Stops counting and sets the state's "allocations_per_frame" counter (allocations per iteration).
void stopCountingAllocations(benchmark::State& state);

} // namespace twbench
