// Queue hand-off latency: one thread offers, the other is blocked in waitQueue and answers on a second
// queue. The baseline is the same ping-pong on a bare mutex and condition variable. QueueLateHandOff
// answers only after 50 us of work, longer than a consumer watches the queue before it sleeps: there the
// sleeping path is timed (the round trip less those 50 us).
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

constexpr auto kLateAnswer = std::chrono::microseconds(50);

// The echo's work before a late answer: a busy wait, so that no sleep of its own blurs the timing.
void work(std::chrono::microseconds duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) {
    }
}

void handOff(benchmark::State& state, std::chrono::microseconds answerAfter) {
    BLOCKING_QUEUE ping, pong;
    initQueue(&ping, 8);
    initQueue(&pong, 8);
    Message there, back;
    std::thread echo([&] {
        void* data;
        while (waitQueue(&ping, &data) == QUEUE_OK) {
            work(answerAfter);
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
        samples.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - begin - answerAfter).count());
    }
    shutdownQueue(&ping);
    echo.join();
    cleanupQueue(&ping);
    cleanupQueue(&pong);
    reportPercentiles(state, samples);
}

void ours(benchmark::State& state) {
    handOff(state, {});
}

void oursLate(benchmark::State& state) {
    handOff(state, kLateAnswer);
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

void bareHandOff(benchmark::State& state, std::chrono::microseconds answerAfter) {
    Mailbox ping, pong;
    std::thread echo([&] {
        while (ping.take()) {
            work(answerAfter);
            pong.put();
        }
    });
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        auto begin = Clock::now();
        ping.put();
        pong.take();
        samples.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - begin - answerAfter).count());
    }
    ping.close();
    echo.join();
    reportPercentiles(state, samples);
}

void bare(benchmark::State& state) {
    bareHandOff(state, {});
}

void bareLate(benchmark::State& state) {
    bareHandOff(state, kLateAnswer);
}

} // namespace

BENCHMARK(ours)->Name("QueueHandOff/Ours")->UseRealTime()->MinTime(1.0);
BENCHMARK(bare)->Name("QueueHandOff/BareMutexCondition")->UseRealTime()->MinTime(1.0);
BENCHMARK(oursLate)->Name("QueueLateHandOff/Ours")->UseRealTime()->MinTime(1.0);
BENCHMARK(bareLate)->Name("QueueLateHandOff/BareMutexCondition")->UseRealTime()->MinTime(1.0);
