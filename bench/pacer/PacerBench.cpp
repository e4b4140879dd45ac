// The hand-off of one decoded frame from Pacer::submitFrame to the renderer's drawFrame being entered,
// without frame pacing: on the render thread against a bare mutex + condition-variable hand-off to a
// waiting thread, and through one SUE_RENDER_FRAME event answered on the same thread against a bare
// SDL_PushEvent -> SDL_WaitEventTimeout round trip. Each frame waits for the one before it to be drawn,
// so the figures are latencies (p50, p99). operator new calls during the timed frames are counted per
// frame.
#include "AllocationCounter.h"
#include "Pacer.h"
#include "SessionUserEvent.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Both threads stamp with the same steady clock, so a start taken on one can be subtracted from an
// entry taken on the other.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Stamps the moment drawFrame is entered.
class StampingRenderer : public IFFmpegRenderer {
  public:
    // The flag is what supportsRenderThread reports, and so selects which hand-off the benchmark
    // exercises.
    explicit StampingRenderer(bool renderThread) : IFFmpegRenderer(RT_UNKNOWN), renderThread(renderThread) {}
    bool initialize(PDECODER_PARAMETERS) override { return true; }
    bool configureCodecContext(AVCodecContext*, AVDictionary**) override { return true; }
    // The time is stored before the release increment, so a thread that sees the new count through
    // an acquire load also sees its time. The frame is neither read nor freed here; freeing is
    // left to the caller.
    void drawFrame(AVFrame*) override {
        enteredNs.store(nowNs(), std::memory_order_relaxed);
        draws.fetch_add(1, std::memory_order_release);
    }
    bool supportsRenderThread() override { return renderThread; }

    const bool renderThread;
    std::atomic<int64_t> enteredNs{0};
    std::atomic<int> draws{0};
};

// Works out the percentiles by index after sorting: 20000 samples read indexes 10000 and 19800.
// The early return on an empty vector also keeps the division by samples.size() away from zero.
void reportPercentiles(benchmark::State& state, std::vector<double>& samples, uint64_t allocations) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["new_per_frame"] = double(allocations) / double(samples.size());
}

// Frames made before the timed loop; the pacer frees each after it is drawn.
std::vector<AVFrame*> makeFrames(size_t count) {
    std::vector<AVFrame*> frames(count);
    for (AVFrame*& frame : frames) {
        // This allocates the AVFrame structure without picture buffers, which is enough because
        // StampingRenderer never looks at the pixels.
        frame = av_frame_alloc();
    }
    return frames;
}

// Takes the running total of draws, not a number of further ones, and spins with a yield rather
// than sleeping, so the waiting side adds no wake-up of its own before the next frame.
void waitForDraw(StampingRenderer& renderer, int count) {
    while (renderer.draws.load(std::memory_order_acquire) < count) {
        std::this_thread::yield();
    }
}

void RenderThreadHandOff_Ours(benchmark::State& state) {
    StampingRenderer renderer(true);
    VIDEO_STATS stats;
    std::vector<double> samples;
    // Reserving up front keeps push_back from growing the vector inside the loop, where it would
    // be counted as an allocation per frame.
    samples.reserve(static_cast<size_t>(state.max_iterations));
    std::vector<AVFrame*> frames = makeFrames(static_cast<size_t>(state.max_iterations));
    uint64_t allocations = 0;
    {
        // The inner block ends the pacer's life before the renderer and stats it points to, and
        // before the results are reported.
        Pacer pacer(&renderer, &stats);
        pacer.initializeWithVsyncSource(nullptr, 60, 60);
        size_t next = 0;
        const uint64_t before = allocationCount();
        for (auto _ : state) {
            const int64_t start = nowNs();
            pacer.submitFrame(frames[next++]);
            // After the increment, next equals the number of frames submitted: the first frame
            // waits for a total of 1 draw, the second for 2.
            waitForDraw(renderer, static_cast<int>(next));
            // The interval ends when drawFrame was entered, not when this thread noticed it, so
            // the polling delay stays out of the figure. Nanoseconds become microseconds: 12500
            // gives 12.5.
            samples.push_back(double(renderer.enteredNs.load(std::memory_order_relaxed) - start) / 1000.0);
        }
        allocations = allocationCount() - before;
    }
    reportPercentiles(state, samples, allocations);
}

// The baseline hands frames over through a single pending pointer guarded by one mutex. One slot
// is enough because the loop submits the next frame after the previous one has been drawn.
void RenderThreadHandOff_BareCondition(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable ready;
    AVFrame* pending = nullptr;
    bool stopping = false;
    StampingRenderer renderer(true);
    std::thread drawer([&] {
        std::unique_lock<std::mutex> guard(lock);
        while (true) {
            // The predicate covers spurious wake-ups and a notification sent before this thread
            // began to wait. It is evaluated with the lock held.
            ready.wait(guard, [&] { return pending != nullptr || stopping; });
            if (stopping) {
                return;
            }
            AVFrame* frame = pending;
            pending = nullptr;
            // Drawing happens outside the lock. As soon as drawFrame raises the count, the
            // submitting thread may lock the mutex for its next frame, and it should not have to
            // wait for this one to be freed.
            guard.unlock();
            renderer.drawFrame(frame);
            av_frame_free(&frame);
            // The wait at the top of the loop needs the lock held again.
            guard.lock();
        }
    });
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations));
    std::vector<AVFrame*> frames = makeFrames(static_cast<size_t>(state.max_iterations));
    size_t next = 0;
    const uint64_t before = allocationCount();
    for (auto _ : state) {
        const int64_t start = nowNs();
        {
            std::lock_guard<std::mutex> guard(lock);
            pending = frames[next++];
        }
        // Notifying after the guard's scope has ended lets the woken thread take the mutex without
        // first blocking on this one.
        ready.notify_one();
        waitForDraw(renderer, static_cast<int>(next));
        samples.push_back(double(renderer.enteredNs.load(std::memory_order_relaxed) - start) / 1000.0);
    }
    const uint64_t allocations = allocationCount() - before;
    {
        // Setting the flag under the mutex prevents a lost wake-up: it cannot change between the
        // drawer's predicate check and its going to sleep.
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    ready.notify_one();
    drawer.join();
    reportPercentiles(state, samples, allocations);
}

// Here supportsRenderThread is false, so one thread both submits the frame and draws it, and the
// timed path runs through SDL's event queue.
void MainThreadEventHandOff_Ours(benchmark::State& state) {
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    StampingRenderer renderer(false);
    VIDEO_STATS stats;
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations));
    std::vector<AVFrame*> frames = makeFrames(static_cast<size_t>(state.max_iterations));
    uint64_t allocations = 0;
    {
        Pacer pacer(&renderer, &stats);
        pacer.initializeWithVsyncSource(nullptr, 60, 60);
        size_t next = 0;
        const uint64_t before = allocationCount();
        for (auto _ : state) {
            const int64_t start = nowNs();
            pacer.submitFrame(frames[next++]);
            SDL_Event event;
            // Events of other kinds are taken from the queue and dropped until the render event
            // turns up.
            while (SDL_WaitEventTimeout(&event, 1000) == 1) {
                if (event.type == SDL_USEREVENT && event.user.code == SUE_RENDER_FRAME) {
                    // The draw runs on this thread, inside this call, so enteredNs is already set
                    // when it returns and no waitForDraw is needed.
                    pacer.renderOnMainThread();
                    break;
                }
            }
            samples.push_back(double(renderer.enteredNs.load(std::memory_order_relaxed) - start) / 1000.0);
        }
        allocations = allocationCount() - before;
    }
    // The pacer has been destroyed by the end of the block above, so the event subsystem is still
    // up for as long as the pacer exists.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    reportPercentiles(state, samples, allocations);
}

void MainThreadEventHandOff_BarePushEvent(benchmark::State& state) {
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    StampingRenderer renderer(false);
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations));
    std::vector<AVFrame*> frames = makeFrames(static_cast<size_t>(state.max_iterations));
    size_t next = 0;
    const uint64_t before = allocationCount();
    for (auto _ : state) {
        const int64_t start = nowNs();
        SDL_Event pushed = {};
        pushed.type = SDL_USEREVENT;
        pushed.user.code = SUE_RENDER_FRAME;
        // SDL copies the event structure into its queue but not what data1 points to, so the
        // receiving branch below gets the same frame and frees it.
        pushed.user.data1 = frames[next++];
        SDL_PushEvent(&pushed);
        SDL_Event event;
        while (SDL_WaitEventTimeout(&event, 1000) == 1) {
            if (event.type == SDL_USEREVENT) {
                AVFrame* frame = static_cast<AVFrame*>(event.user.data1);
                renderer.drawFrame(frame);
                av_frame_free(&frame);
                break;
            }
        }
        samples.push_back(double(renderer.enteredNs.load(std::memory_order_relaxed) - start) / 1000.0);
    }
    const uint64_t allocations = allocationCount() - before;
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    reportPercentiles(state, samples, allocations);
}

// Each frame can be submitted once, so the frame vector needs one entry per iteration; the fixed
// count bounds it at 20000. Real time is reported because much of a hand-off is spent waiting,
// which CPU time would leave out.
BENCHMARK(RenderThreadHandOff_Ours)
    ->Name("RenderThreadHandOff/Ours")
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RenderThreadHandOff_BareCondition)
    ->Name("RenderThreadHandOff/BareCondition")
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(MainThreadEventHandOff_Ours)
    ->Name("MainThreadEventHandOff/Ours")
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(MainThreadEventHandOff_BarePushEvent)
    ->Name("MainThreadEventHandOff/BarePushEvent")
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
