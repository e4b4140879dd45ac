/*
 * Checks that calls on VideoSession reach the installed SessionHooks table with its context
 * pointer, and what the same calls do when no table is installed. The table is shared state that
 * outlasts a single test, so both tests end with it set to nullptr.
 */
#include "SessionHooks.h"

#include "StatusOverlays.h"

#include <gtest/gtest.h>
#include <SDL.h>

namespace {

struct Recorder {
    int flushes = 0;
    int firstFrames = 0;
    QJsonObject lastStats;
};

TEST(SessionHooks, UnsetHooksDropStatisticsAndFlushWindowEventsDirectly) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    VideoSession::setHooks(nullptr);
    EXPECT_EQ(VideoSession::overlays(), nullptr);
    VideoSession::recordVideoStats(QJsonObject{{"fps", 60.0}});

    SDL_Event windowEvent = {};
    windowEvent.type = SDL_WINDOWEVENT;
    ASSERT_EQ(SDL_PushEvent(&windowEvent), 1);
    VideoSession::startWindowEventFlush();
    // With a null array the peek only counts matching events, so 0 means that the window event
    // pushed above has left the queue.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT), 0);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(SessionHooks, SetHooksReachTheSession) {
    Recorder recorder;
    SessionHooks hooks;
    hooks.overlays = reinterpret_cast<StatusOverlays*>(&recorder);
    hooks.context = &recorder;
    hooks.recordVideoStats = [](void* context, const QJsonObject& stats) {
        static_cast<Recorder*>(context)->lastStats = stats;
    };
    hooks.startWindowEventFlush = [](void* context) { static_cast<Recorder*>(context)->flushes += 1; };
    hooks.firstFrameDrawn = [](void* context) { static_cast<Recorder*>(context)->firstFrames += 1; };
    VideoSession::setHooks(&hooks);
    EXPECT_EQ(VideoSession::overlays(), reinterpret_cast<StatusOverlays*>(&recorder));
    VideoSession::recordVideoStats(QJsonObject{{"fps", 59.5}});
    VideoSession::startWindowEventFlush();
    VideoSession::firstFrameDrawn();
    VideoSession::setHooks(nullptr);
    // These calls come after the table is removed and must not reach the recorder: lastStats keeps
    // 59.5 instead of 1.0, and firstFrames stays at 1.
    VideoSession::recordVideoStats(QJsonObject{{"fps", 1.0}});
    VideoSession::firstFrameDrawn();
    EXPECT_EQ(recorder.lastStats.value("fps").toDouble(), 59.5);
    EXPECT_EQ(recorder.flushes, 1);
    EXPECT_EQ(recorder.firstFrames, 1);
}

} // namespace
