// A renderer double for the pacer and the overlays: records the frames it draws (by pts), counts the
// render-thread calls and the overlay notices, and can take and free the overlay surfaces it is told
// about. Thread-safe.
#pragma once

#include "IFFmpegRenderer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class StatusOverlays;

namespace twtest {

class RecordingRenderer : public IFFmpegRenderer {
  public:
    RecordingRenderer(int attributes, bool renderThread);

    bool initialize(PDECODER_PARAMETERS) override { return true; }
    bool configureCodecContext(AVCodecContext*, AVDictionary**) override { return true; }
    void drawFrame(AVFrame* frame) override;
    int attributes() override { return attributeBits; }
    bool supportsRenderThread() override { return renderThread; }
    void prepareToDraw() override;
    void releaseRenderThread() override { releaseCalls += 1; }
    void overlayChanged(Overlay::OverlayKind kind) override;

    // Each draw sleeps this long first (0 by default).
    void setDrawDelay(std::chrono::milliseconds delay) { drawDelayMs = static_cast<int>(delay.count()); }
    // Overlay notices take the new surface from these overlays and free it.
    void takeSurfacesFrom(StatusOverlays* overlays) { surfaceSource = overlays; }

    std::vector<int64_t> drawnPts();
    // Waits until at least count frames were drawn; false after the time-out.
    bool waitForDraws(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until prepareToDraw was called at least count times; false after the time-out. A render
    // thread calls it before it waits for each frame, so the call after a draw shows that the pacer is
    // done with that frame, its post-draw trim included.
    bool waitForPrepares(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    std::atomic<int> prepareCalls{0};
    std::atomic<int> releaseCalls{0};
    std::atomic<int> overlayNotices{0};
    std::atomic<int> surfacesTaken{0};

  private:
    const int attributeBits;
    const bool renderThread;
    std::atomic<int> drawDelayMs{0};
    std::atomic<StatusOverlays*> surfaceSource{nullptr};
    std::mutex lock;
    std::condition_variable drawn;
    std::condition_variable prepared;
    std::vector<int64_t> pts;
};

} // namespace twtest
