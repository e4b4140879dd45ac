#pragma once

// Stands between the video decoder and the renderer that shows its frames: decides when each frame is
// drawn and which frames are dropped so that the picture never lags the stream. With frame pacing,
// frames are released one per vertical blank of a vsync source; without, they go straight to drawing.
// Drawing runs on a "PacerRender" thread where the renderer allows one, else on the GUI thread through
// one SUE_RENDER_FRAME event per released frame.
#include "FramePool.h"
#include "FrameQueue.h"
#include "IFFmpegRenderer.h"
#include "IVsyncSource.h"
#include "VideoStats.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class Pacer {
  public:
    // None is owned; the stats record is the decoder's current window and, like the frame pool, outlives
    // the pacer. With a pool, frames the pacer is done with go back to it; without, they are freed.
    Pacer(IFFmpegRenderer* renderer, VIDEO_STATS* videoStats, FramePool* framePool = nullptr);
    // Stops and joins the threads, then frees every frame still held.
    ~Pacer();
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    // Called once. With enablePacing, X11 and Wayland windows get the timer vsync source; other window
    // systems, or a source that fails, get none. False only when pacing was asked for and the window's
    // window-manager information is unavailable.
    bool initialize(SDL_Window* window, int maxVideoFps, bool enablePacing);
    // Called once, in place of initialize, by callers that bring their own source: paces on it at
    // displayFps (null: no pacing).
    void initializeWithVsyncSource(std::unique_ptr<IVsyncSource> source, int displayFps, int maxVideoFps);

    // Decoder thread; the pacer owns the frame from here.
    void submitFrame(AVFrame* frame);
    // GUI thread, once per SUE_RENDER_FRAME event: draws the oldest released frame, if any.
    void renderOnMainThread();

    // How long a vertical blank waits for a late frame: it ends 3 ms before the next blank.
    static int lateFrameWaitMillis(int timeUntilNextVsyncMillis);

    static constexpr int kTimerSlackMillis = 3;
    static constexpr int kAsyncSourcePollMillis = 100;

  private:
    void start(std::unique_ptr<IVsyncSource> source);
    static int vsyncThreadProc(void* context);
    static int renderThreadProc(void* context);
    void runVsyncThread();
    void runRenderThread();
    void handleVsync(int timeUntilNextVsyncMillis);
    // Called with the lock held; releases it.
    void enqueueFrameForRenderingAndUnlock(std::unique_lock<std::mutex>& lock, AVFrame* frame);
    void renderFrame(AVFrame* frame);
    // Back to the pool, or freed; null is ignored.
    void releaseFrame(AVFrame* frame);
    // Removes the oldest frames while the queue is longer than target, counting each as a pacer drop and
    // freeing it with the lock released.
    void dropFramesAbove(std::unique_lock<std::mutex>& lock, FrameQueue& queue, size_t target);

    IFFmpegRenderer* const renderer;
    VIDEO_STATS* const videoStats;
    FramePool* const framePool;

    std::mutex frameQueueLock;
    FrameQueue renderQueue;
    FrameQueue pacingQueue;
    QueueHistory pacingQueueHistory;
    QueueHistory renderQueueHistory;
    std::condition_variable renderQueueNotEmpty;
    std::condition_variable pacingQueueNotEmpty;
    std::condition_variable vsyncSignalled;
    std::atomic<bool> stopping{false};

    std::unique_ptr<IVsyncSource> vsyncSource;
    SDL_Thread* vsyncThread = nullptr;
    SDL_Thread* renderThread = nullptr;
    AVFrame* deferredFreeFrame = nullptr;
    // Only the drawing thread reads and writes it.
    bool drewFrame = false;

    int maxVideoFps = 0;
    int displayFps = 60;
    int rendererAttributes = 0;
};
