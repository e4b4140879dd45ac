/*
 * Takes the place of a real renderer and turns each callback into something a test can count or
 * wait for. The draw and prepare callbacks update their state under one mutex, and each signals
 * its own condition variable for the matching wait function.
 */
#include "RecordingRenderer.h"

#include "StatusOverlays.h"

#include <thread>

namespace twtest {

RecordingRenderer::RecordingRenderer(int attributes, bool renderThread)
    : IFFmpegRenderer(RT_UNKNOWN), attributeBits(attributes), renderThread(renderThread) {}

void RecordingRenderer::drawFrame(AVFrame* frame) {
    // The delay runs before the lock is taken, so drawnPts() and the waits are not held up by a
    // slow draw.
    if (drawDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(drawDelayMs));
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        pts.push_back(frame->pts);
    }
    drawn.notify_all();
}

void RecordingRenderer::prepareToDraw() {
    {
        std::lock_guard<std::mutex> guard(lock);
        prepareCalls += 1;
    }
    prepared.notify_all();
}

void RecordingRenderer::overlayChanged(Overlay::OverlayKind kind) {
    overlayNotices += 1;
    if (StatusOverlays* overlays = surfaceSource) {
        // takeSurface() may give null, and then only the notice is counted. A surface that is
        // taken belongs to this renderer, which must free it.
        if (SDL_Surface* surface = overlays->takeSurface(kind)) {
            surfacesTaken += 1;
            SDL_FreeSurface(surface);
        }
    }
}

std::vector<int64_t> RecordingRenderer::drawnPts() {
    std::lock_guard<std::mutex> guard(lock);
    return pts;
}

bool RecordingRenderer::waitForDraws(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock);
    return drawn.wait_for(guard, timeout, [&] { return pts.size() >= count; });
}

bool RecordingRenderer::waitForPrepares(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock);
    return prepared.wait_for(guard, timeout, [&] { return prepareCalls >= count; });
}

} // namespace twtest
