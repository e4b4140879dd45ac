// What both transport benchmarks share, so that ours and upstream ENet run exactly the same workload on
// loopback: one connection, one sending and one receiving thread, the same MTU and channel count.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace enetbench {

constexpr uint32_t MTU = 900; // our hosts' MTU; upstream's hosts are set to it
constexpr size_t CHANNELS = 2;
constexpr size_t BYTES_PER_ITERATION = 4 << 20; // reliable payload moved per benchmark iteration
constexpr size_t BACKLOG_BYTES = 512 << 10;     // queued ahead of what the receiver has taken
constexpr size_t LATENCY_MESSAGE = 64;

// Message counts per iteration for a message size.
inline size_t messagesPerIteration(size_t messageSize) {
    return BYTES_PER_ITERATION / messageSize;
}

// Sets p50_us and p99_us from round-trip samples in microseconds.
void reportPercentiles(benchmark::State& state, std::vector<double>& samples);

} // namespace enetbench
