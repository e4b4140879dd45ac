/*
 * Sorts the caller's samples in place and reports their median and 99th percentile as counters;
 * without samples it sets none.
 */
#include "EnetBenchShape.h"

#include <algorithm>

namespace enetbench {

void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

} // namespace enetbench
