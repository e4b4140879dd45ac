// Queue hand-off latency: one thread offers, the other is blocked in waitQueue and answers on a second
// queue. The baseline is the same ping-pong on a bare mutex and condition variable.
#include "BlockingQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

struct Message {
    QUEUE_ENTRY entry;
};

void ours(benchmark::State& state) {
    BLOCKING_QUEUE ping, pong;
    initQueue(&ping, 8);
    initQueue(&pong, 8);
    Message there, back;
    std::thread echo([&] {
        void* data;
        while (waitQueue(&ping, &data) == QUEUE_OK) {
            offerQueue(&pong, &back, &back.entry);
        }
    });
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        auto begin = Clock::now();
        offerQueue(&ping, &there, &there.entry);
        void* data;
        waitQueue(&pong, &data);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    shutdownQueue(&ping);
    echo.join();
    cleanupQueue(&ping);
    cleanupQueue(&pong);
    reportPercentiles(state, samples);
}

// A one-slot mailbox on a bare pthread mutex and condition variable.
struct Mailbox {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    bool full = false;
    bool closed = false;

    void put() {
        pthread_mutex_lock(&lock);
        full = true;
        pthread_mutex_unlock(&lock);
        pthread_cond_signal(&cond);
    }
    bool take() {
        pthread_mutex_lock(&lock);
        while (!full && !closed) {
            pthread_cond_wait(&cond, &lock);
        }
        bool got = full;
        full = false;
        pthread_mutex_unlock(&lock);
        return got;
    }
    void close() {
        pthread_mutex_lock(&lock);
        closed = true;
        pthread_mutex_unlock(&lock);
        pthread_cond_signal(&cond);
    }
};

void bare(benchmark::State& state) {
    Mailbox ping, pong;
    std::thread echo([&] {
        while (ping.take()) {
            pong.put();
        }
    });
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        auto begin = Clock::now();
        ping.put();
        pong.take();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    ping.close();
    echo.join();
    reportPercentiles(state, samples);
}

} // namespace

BENCHMARK(ours)->Name("QueueHandOff/Ours")->UseRealTime()->MinTime(1.0);
BENCHMARK(bare)->Name("QueueHandOff/BareMutexCondition")->UseRealTime()->MinTime(1.0);
