// What the input benchmarks share: the real input stream on the real (encrypted) control stream of an
// extended host, received by an upstream ENet host on loopback, and the paced measurement of one event
// from its call to its arrival. Each event waits for the one before it to arrive, so the figure is the
// latency of one event, pacing included.
#pragma once

#include "AllocationCounter.h"
#include "PlatformThreads.h"
#include "UpstreamEnetPeer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

constexpr uint64_t kEventIntervalUs = 1000;
constexpr int kWarmUpEvents = 200;
constexpr uint8_t kKeyboardChannel = 2;
constexpr uint8_t kMouseChannel = 3;
constexpr const char* kLoopback = "127.0.0.1";

// The moment the receiving side saw the latest event, and how many it has seen.
struct Arrivals {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> lastUs{0};

    void arrived() {
        lastUs.store(clockMicros(), std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
    }
    // Spins until more than `seen` events arrived; the arrival time of the newest.
    uint64_t waitBeyond(uint64_t seen) const {
        while (count.load(std::memory_order_acquire) <= seen) {
            std::this_thread::yield();
        }
        return lastUs.load(std::memory_order_relaxed);
    }
};

// Sets the p50_us and p99_us counters from the samples (sorted in place).
void reportPercentiles(benchmark::State& state, std::vector<double>& samples);
// Sleeps until the monotonic clock reaches `atUs`.
void waitUntil(uint64_t atUs);

// Sends one event per interval through `send`, each after the previous one arrived, and records the
// latency from the call to the arrival; the operator new calls made during the timed events go to
// *allocationsInLoop.
template <typename Send>
void runPaced(benchmark::State& state, const Arrivals& arrivals, Send send, uint64_t* allocationsInLoop) {
    uint64_t seen = arrivals.count.load();
    for (int i = 0; i < kWarmUpEvents; ++i) {
        send(i);
        arrivals.waitBeyond(seen++);
    }
    std::vector<double> samples;
    samples.reserve(size_t(state.max_iterations));
    uint64_t next = clockMicros() + kEventIntervalUs;
    int event = 0;
    const uint64_t allocationsBefore = allocationCount();
    for (auto _ : state) {
        waitUntil(next);
        next += kEventIntervalUs;
        const uint64_t begin = clockMicros();
        send(event++);
        const uint64_t end = arrivals.waitBeyond(seen++);
        samples.push_back(double(end - begin));
    }
    *allocationsInLoop = allocationCount() - allocationsBefore;
    reportPercentiles(state, samples);
}

// The core's control and input streams to an upstream ENet host on loopback, whose receiving thread
// counts the messages of one channel. The destructor stops both.
class CoreInputStream {
  public:
    explicit CoreInputStream(uint8_t channel);
    ~CoreInputStream();
    CoreInputStream(const CoreInputStream&) = delete;
    CoreInputStream& operator=(const CoreInputStream&) = delete;

    // False (and the benchmark skipped with the reason) when the host or the streams could not start.
    bool start(benchmark::State& state);
    const Arrivals& arrivals() const { return m_arrivals; }

  private:
    const uint8_t m_channel;
    std::unique_ptr<twtest::UpstreamEnetHost> m_host;
    Arrivals m_arrivals;
    std::atomic<bool> m_stopping{false};
    std::thread m_receiver;
    bool m_streaming = false;
};
