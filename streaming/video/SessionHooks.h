#pragma once

// The running stream's session, as the video side sees it. Whoever owns the stream (the session) sets
// the hooks for its length and clears them at its end; without them the video side runs as it does for
// probes: no overlays, statistics dropped, window events flushed directly.
#include <QJsonObject>

class StatusOverlays;

struct SessionHooks {
    // The session's overlays; null: none.
    StatusOverlays* overlays = nullptr;
    // Called once a second by the decoder thread with the statistics summary.
    void (*recordVideoStats)(void* context, const QJsonObject& stats) = nullptr;
    // Drops the window events that a renderer's own window change causes.
    void (*startWindowEventFlush)(void* context) = nullptr;
    // Called by the thread that draws, once per decoder, when the renderer has drawn its first frame.
    void (*firstFrameDrawn)(void* context) = nullptr;
    void* context = nullptr;
};

namespace VideoSession {

// Installs the hooks (copied); null clears them. Not to be changed while a decoder runs.
void setHooks(const SessionHooks* hooks);

StatusOverlays* overlays();
void recordVideoStats(const QJsonObject& stats);
// The session's flush, or else: pump SDL events and drop the queued window events.
void startWindowEventFlush();
void firstFrameDrawn();

} // namespace VideoSession
