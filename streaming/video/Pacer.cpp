/*
 * Moves decoded frames from submitFrame to the renderer through up to two short queues. With a
 * vsync source, frames wait in the pacing queue until handleVsync passes one on per blank; without
 * one they enter the render queue directly. The render thread, or the GUI thread through
 * renderOnMainThread, takes them from there and draws them. Both queues and their length histories
 * are guarded by frameQueueLock, which is let go for drawing. The histories tell a passing burst
 * from a lasting backlog, and so decide how many waiting frames are dropped.
 */
#include "Pacer.h"

#include "DisplayGeometry.h"
#include "SessionHooks.h"
#include "SessionUserEvent.h"
#include "StreamCore.h"
#include "TimerVsyncSource.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavutil/frame.h>
}

Pacer::Pacer(IFFmpegRenderer* renderer, VIDEO_STATS* videoStats, FramePool* framePool)
    : renderer(renderer), videoStats(videoStats), framePool(framePool) {}

// The vsync thread is joined first because it feeds the render queue; the render thread follows,
// and only then are the queues emptied without the lock. No submitFrame call may be running or
// still to come at this point.
Pacer::~Pacer() {
    {
        // Set under the lock, so that no thread checks it and then starts waiting after the wake-up.
        std::lock_guard<std::mutex> guard(frameQueueLock);
        stopping = true;
    }
    if (vsyncThread != nullptr) {
        pacingQueueNotEmpty.notify_all();
        vsyncSignalled.notify_all();
        SDL_WaitThread(vsyncThread, nullptr);
    }
    // Destroyed only after the join, since the vsync thread calls into the source until it exits.
    vsyncSource.reset();
    if (renderThread != nullptr) {
        renderQueueNotEmpty.notify_all();
        SDL_WaitThread(renderThread, nullptr);
    } else {
        // With a render thread, runRenderThread makes this call itself as it ends; without one it
        // falls to the destroying thread.
        renderer->releaseRenderThread();
    }
    while (!renderQueue.empty()) {
        releaseFrame(renderQueue.pop());
    }
    while (!pacingQueue.empty()) {
        releaseFrame(pacingQueue.pop());
    }
    releaseFrame(deferredFreeFrame);
}

void Pacer::releaseFrame(AVFrame* frame) {
    if (framePool != nullptr) {
        framePool->recycle(frame);
    } else {
        av_frame_free(&frame);
    }
}

// Clamping before the subtraction keeps the result from going negative: 16 ms gives 13, while 2 ms
// is raised to 3 and gives 0, which means no wait.
int Pacer::lateFrameWaitMillis(int timeUntilNextVsyncMillis) {
    return std::max(timeUntilNextVsyncMillis, kTimerSlackMillis) - kTimerSlackMillis;
}

bool Pacer::initialize(SDL_Window* window, int maxVideoFps, bool enablePacing) {
    this->maxVideoFps = maxVideoFps;
    displayFps = DisplayGeometry::refreshRate(window);
    std::unique_ptr<IVsyncSource> source;
    if (enablePacing) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Frame pacing: target %d Hz with %d FPS stream", displayFps,
                    maxVideoFps);
        SDL_SysWMinfo info;
        // SDL requires the version to be filled in before SDL_GetWindowWMInfo, which uses it to
        // check the structure's layout.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info)) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_GetWindowWMInfo() failed: %s", SDL_GetError());
            return false;
        }
        // SDL reports no vertical blank on X11 or Wayland: a timer at the display's rate gives the cadence,
        // and the renderers' own V-sync still places each flip on the real blank.
        if (info.subsystem == SDL_SYSWM_X11 || info.subsystem == SDL_SYSWM_WAYLAND) {
            source = std::make_unique<TimerVsyncSource>();
        }
        if (source != nullptr && !source->initialize(window, displayFps)) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                        "Vsync source failed to initialize. Frame pacing will not be available!");
            source.reset();
        }
    } else {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Frame pacing disabled: target %d Hz with %d FPS stream",
                    displayFps, maxVideoFps);
    }
    start(std::move(source));
    return true;
}

void Pacer::initializeWithVsyncSource(std::unique_ptr<IVsyncSource> source, int displayFps, int maxVideoFps) {
    this->maxVideoFps = maxVideoFps;
    // The rate must be positive, because runVsyncThread divides by it to get the period.
    this->displayFps = displayFps > 0 ? displayFps : 60;
    start(std::move(source));
}

void Pacer::start(std::unique_ptr<IVsyncSource> source) {
    // Attributes and history lengths are set before either thread exists, as both threads use them
    // without further setup. Each history spans about half a second: at 60 Hz the pacing history
    // holds 30 blanks.
    rendererAttributes = renderer->attributes();
    pacingQueueHistory.setLength(static_cast<size_t>(displayFps / 2));
    renderQueueHistory.setLength(static_cast<size_t>(maxVideoFps / 2));
    if (source != nullptr) {
        // Set before the thread starts: submitFrame reads it on the decoder thread.
        vsyncSource = std::move(source);
        vsyncThread = SDL_CreateThread(vsyncThreadProc, "PacerVsync", this);
        if (vsyncThread == nullptr) {
            // Frames would wait in the pacing queue for a blank that never comes.
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION,
                         "Unable to start the vsync thread: %s. Frame pacing will not be available!",
                         SDL_GetError());
            // A null source makes submitFrame bypass the pacing queue.
            vsyncSource.reset();
        }
    }
    if (renderer->supportsRenderThread()) {
        renderThread = SDL_CreateThread(renderThreadProc, "PacerRender", this);
        if (renderThread == nullptr) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                        "Unable to start the render thread: %s. Drawing on the main thread instead.",
                        SDL_GetError());
        }
    }
}

int Pacer::vsyncThreadProc(void* context) {
    static_cast<Pacer*>(context)->runVsyncThread();
    return 0;
}

int Pacer::renderThreadProc(void* context) {
    static_cast<Pacer*>(context)->runRenderThread();
    return 0;
}

void Pacer::runVsyncThread() {
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
    const bool async = vsyncSource->isAsync();
    const int periodMillis = 1000 / displayFps;
    while (!stopping) {
        if (async) {
            std::unique_lock<std::mutex> lock(frameQueueLock);
            // The wait doubles as the step timer and ends early when the destructor signals.
            vsyncSignalled.wait_for(lock, std::chrono::milliseconds(kAsyncSourcePollMillis),
                                    [this] { return stopping.load(); });
        } else if (!vsyncSource->waitForVsync()) {
            std::unique_lock<std::mutex> lock(frameQueueLock);
            vsyncSignalled.wait_for(lock, std::chrono::milliseconds(periodMillis),
                                    [this] { return stopping.load(); });
        }
        if (stopping) {
            break;
        }
        handleVsync(periodMillis);
    }
}

void Pacer::runRenderThread() {
    if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH) != 0) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Unable to set render thread to high priority: %s",
                    SDL_GetError());
    }
    while (!stopping) {
        // Runs before the lock is taken, so the preparation does not hold up threads that are
        // queueing frames.
        renderer->prepareToDraw();
        std::unique_lock<std::mutex> lock(frameQueueLock);
        renderQueueNotEmpty.wait(lock, [this] { return !renderQueue.empty() || stopping.load(); });
        if (stopping) {
            break;
        }
        AVFrame* frame = renderQueue.pop();
        lock.unlock();
        renderFrame(frame);
    }
    renderer->releaseRenderThread();
}

void Pacer::submitFrame(AVFrame* frame) {
    std::unique_lock<std::mutex> lock(frameQueueLock);
    if (vsyncSource == nullptr) {
        enqueueFrameForRenderingAndUnlock(lock, frame);
        return;
    }
    if (pacingQueue.full()) {
        // The queue holds three frames; the oldest gives way, so the decoder thread never waits
        // for room.
        releaseFrame(pacingQueue.pop());
    }
    pacingQueue.push(frame);
    lock.unlock();
    pacingQueueNotEmpty.notify_one();
}

void Pacer::enqueueFrameForRenderingAndUnlock(std::unique_lock<std::mutex>& lock, AVFrame* frame) {
    if (renderQueue.full()) {
        releaseFrame(renderQueue.pop());
    }
    renderQueue.push(frame);
    lock.unlock();
    // Without a render thread one event is pushed per frame. When a queued frame is dropped its
    // event remains, so renderOnMainThread can find the queue empty and simply returns.
    if (renderThread != nullptr) {
        renderQueueNotEmpty.notify_one();
    } else {
        SDL_Event event = {};
        event.type = SDL_USEREVENT;
        event.user.code = SUE_RENDER_FRAME;
        SDL_PushEvent(&event);
    }
}

void Pacer::dropFramesAbove(std::unique_lock<std::mutex>& lock, FrameQueue& queue, size_t target) {
    while (queue.size() > target) {
        // Once popped, the frame belongs to this thread alone and can be released unlocked. Other
        // threads may change the queue meanwhile, so the loop reads its size again after
        // relocking.
        AVFrame* frame = queue.pop();
        lock.unlock();
        videoStats->pacerDroppedFrames += 1;
        releaseFrame(frame);
        lock.lock();
    }
}

void Pacer::handleVsync(int timeUntilNextVsyncMillis) {
    std::unique_lock<std::mutex> lock(frameQueueLock);
    size_t dropTarget = 1;
    // A stream at least as fast as the display may keep three frames, the full capacity, if some
    // recent blank found at most one waiting: that is jitter. If every sample was two or more, the
    // backlog is lasting and is cut to one. Slower streams, such as 30 FPS on 60 Hz, always use
    // one. The sample is taken before dropping.
    if (maxVideoFps >= displayFps) {
        if (pacingQueueHistory.anyAtMost(1)) {
            dropTarget = 3;
        }
        if (pacingQueueHistory.size() == pacingQueueHistory.length()) {
            pacingQueueHistory.dropOldest();
        }
        pacingQueueHistory.append(static_cast<int>(pacingQueue.size()));
    }
    dropFramesAbove(lock, pacingQueue, dropTarget);
    if (pacingQueue.empty()) {
        // The wait gives up the lock, so submitFrame can deliver a late frame for this same blank.
        // At 60 Hz the period is 16 ms and the wait lasts up to 13.
        const bool woken = pacingQueueNotEmpty.wait_for(
            lock, std::chrono::milliseconds(lateFrameWaitMillis(timeUntilNextVsyncMillis)),
            [this] { return !pacingQueue.empty() || stopping.load(); });
        if (!woken || stopping || pacingQueue.empty()) {
            return;
        }
    }
    // The pop happens while the lock is still held, as arguments are evaluated before the call
    // that releases it.
    enqueueFrameForRenderingAndUnlock(lock, pacingQueue.pop());
}

void Pacer::renderOnMainThread() {
    if (renderThread != nullptr) {
        return;
    }
    std::unique_lock<std::mutex> lock(frameQueueLock);
    if (renderQueue.empty()) {
        return;
    }
    AVFrame* frame = renderQueue.pop();
    lock.unlock();
    renderFrame(frame);
}

void Pacer::renderFrame(AVFrame* frame) {
    const uint64_t beforeDraw = ScGetTimeMicros();
    // Needs pkt_dts to hold a ScGetTimeMicros time from before the frame was submitted; the
    // difference is the frame's time in the pacer.
    videoStats->totalPacerTimeUs += beforeDraw - static_cast<uint64_t>(frame->pkt_dts);
    renderer->drawFrame(frame);
    const uint64_t afterDraw = ScGetTimeMicros();
    videoStats->totalRenderTimeUs += afterDraw - beforeDraw;
    videoStats->renderedFrames += 1;
    if (!drewFrame) {
        drewFrame = true;
        VideoSession::firstFrameDrawn();
    }

    // Renderers may still refer to the last drawn frame's surfaces until the next one is drawn.
    releaseFrame(deferredFreeFrame);
    deferredFreeFrame = frame;

    std::unique_lock<std::mutex> lock(frameQueueLock);
    size_t dropTarget;
    if ((rendererAttributes & RA_NO_QUEUE) != 0) {
        dropTarget = 1;
    } else {
        // A zero among the recent samples shows that drawing caught up, so two frames may wait;
        // with three queued, the oldest is dropped. Without a zero the whole queue is dropped to
        // remove the standing delay. The current length is appended after the decision and counts
        // from the next frame on.
        dropTarget = renderQueueHistory.anyAtMost(0) ? 2 : 0;
        if (renderQueueHistory.size() == renderQueueHistory.length()) {
            renderQueueHistory.dropOldest();
        }
        renderQueueHistory.append(static_cast<int>(renderQueue.size()));
    }
    dropFramesAbove(lock, renderQueue, dropTarget);
}
