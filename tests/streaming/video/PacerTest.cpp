#include "Pacer.h"

#include "RecordingRenderer.h"
#include "ScriptedVsyncSource.h"
#include "SdlAllocationFailure.h"
#include "SdlLogCapture.h"
#include "SessionHooks.h"
#include "SessionUserEvent.h"
#include "TrackedFrames.h"
#include "VideoTestDisplay.h"

#include <dirent.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using Frames = std::vector<int64_t>;

// The GUI thread's side: how many SUE_RENDER_FRAME events wait, and answering each with one draw.
int takeRenderEvents() {
    SDL_PumpEvents();
    int count = 0;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_USEREVENT) == 1) {
        count += event.user.code == SUE_RENDER_FRAME ? 1 : 0;
    }
    return count;
}

class PacerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        twtest::SdlLogCapture::install();
    }
    void TearDown() override {
        // The pacer owns the source: it is gone with a pacer that a test destroyed itself.
        if (pacer != nullptr && source != nullptr) {
            source->finish();
        }
        pacer.reset();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // Pacing on the scripted source when displayFps > 0, else none.
    void start(int attributes, bool renderThread, int displayFps, int maxVideoFps) {
        renderer = std::make_unique<twtest::RecordingRenderer>(attributes, renderThread);
        pacer = std::make_unique<Pacer>(renderer.get(), &stats);
        std::unique_ptr<IVsyncSource> paced;
        if (displayFps > 0) {
            auto scripted = std::make_unique<twtest::ScriptedVsyncSource>();
            source = scripted.get();
            paced = std::move(scripted);
        }
        pacer->initializeWithVsyncSource(std::move(paced), displayFps > 0 ? displayFps : 60, maxVideoFps);
    }
    void submit(int64_t id, uint64_t ageUs = 0) { pacer->submitFrame(frames.make(id, ageUs)); }
    // Waits until the render thread has drawn count frames and is done with the last: until then, a frame
    // released to the render queue can still be dropped by that draw's trim (at the first draw its empty
    // history cuts the queue to none), so a test that wants each frame drawn releases the next one only
    // after this.
    bool renderThreadDone(size_t count) {
        return renderer->waitForDraws(count) && renderer->waitForPrepares(static_cast<int>(count) + 1);
    }
    // Answers each waiting event with one main-thread draw.
    int drawPendingEvents() {
        const int events = takeRenderEvents();
        for (int i = 0; i < events; ++i) {
            pacer->renderOnMainThread();
        }
        return events;
    }

    twtest::TrackedFrames frames;
    VIDEO_STATS stats;
    std::unique_ptr<twtest::RecordingRenderer> renderer;
    twtest::ScriptedVsyncSource* source = nullptr;
    std::unique_ptr<Pacer> pacer;
};

TEST_F(PacerTest, WithoutPacingOrRenderThreadEachFrameIsOneEventAndOneDraw) {
    start(RA_NO_QUEUE, false, 0, 60);
    submit(1);
    EXPECT_EQ(takeRenderEvents(), 1);
    pacer->renderOnMainThread();
    submit(2);
    EXPECT_EQ(drawPendingEvents(), 1);
    EXPECT_EQ(renderer->drawnPts(), (Frames{1, 2}));

    // A fourth undrawn frame pushes out the oldest, freed and not counted as a drop.
    for (int64_t id = 3; id <= 6; ++id) {
        submit(id);
    }
    EXPECT_TRUE(frames.freed(3));
    EXPECT_EQ(takeRenderEvents(), 4);
    pacer->renderOnMainThread();
    EXPECT_EQ(renderer->drawnPts(), (Frames{1, 2, 4}));
    EXPECT_EQ(stats.pacerDroppedFrames, 1u); // RA_NO_QUEUE keeps one of {5, 6} after the draw
    pacer->renderOnMainThread();
    pacer->renderOnMainThread();
    pacer->renderOnMainThread();
    EXPECT_EQ(renderer->drawnPts(), (Frames{1, 2, 4, 6}));
    EXPECT_EQ(stats.renderedFrames, 4u);
}

// Render-queue trimming after a draw, three frames waiting at the first draw (empty history) and after a
// draw that found the queue empty.
struct TrimCase {
    const char* name;
    int attributes;
    Frames firstDraws;
    uint32_t drops;
};

class PacerRenderTrim : public PacerTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(PacerRenderTrim, AfterEachDraw) {
    const TrimCase& c = GetParam();
    start(c.attributes, false, 0, 60);
    for (int64_t id = 1; id <= 3; ++id) {
        submit(id);
    }
    drawPendingEvents();
    EXPECT_EQ(renderer->drawnPts(), c.firstDraws);
    EXPECT_EQ(stats.pacerDroppedFrames, c.drops);
}

INSTANTIATE_TEST_SUITE_P(Cases, PacerRenderTrim,
                         ::testing::Values(
                             // the first draw has no history: everything waiting is dropped
                             TrimCase{"queued", 0, Frames{1}, 2},
                             // RA_NO_QUEUE leaves one frame waiting after each draw
                             TrimCase{"noQueue", RA_NO_QUEUE, Frames{1, 3}, 1}),
                         [](const ::testing::TestParamInfo<TrimCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PacerTest, ARenderQueueSeenEmptyIsTrimmedOnlyToTwo) {
    start(0, false, 0, 60);
    submit(1);
    drawPendingEvents(); // history: [0]
    for (int64_t id = 2; id <= 4; ++id) {
        submit(id);
    }
    takeRenderEvents();
    pacer->renderOnMainThread(); // draws 2, leaves {3, 4}: a 0 is in the history
    EXPECT_EQ(stats.pacerDroppedFrames, 0u);
    pacer->renderOnMainThread();
    pacer->renderOnMainThread();
    EXPECT_EQ(renderer->drawnPts(), (Frames{1, 2, 3, 4}));
}

TEST_F(PacerTest, SlowerStreamThanDisplayDropsTheSecondQueuedFrame) {
    start(0, false, 120, 60);
    submit(1);
    submit(2);
    ASSERT_TRUE(source->tick());
    EXPECT_EQ(stats.pacerDroppedFrames, 1u);
    EXPECT_TRUE(frames.freed(1));
    EXPECT_EQ(drawPendingEvents(), 1);
    EXPECT_EQ(renderer->drawnPts(), (Frames{2}));
}

TEST_F(PacerTest, FasterStreamKeepsThreeWhileTheQueueRanLowThenCutsToOne) {
    start(0, false, 60, 120);
    ASSERT_TRUE(source->tick()); // the queue was empty: sample 0
    int64_t id = 0;
    for (int i = 0; i < 3; ++i) {
        submit(++id);
    }
    // Thirty more blanks find 3 frames each (sample 3, one released): the 0 keeps the target at 3.
    for (int blank = 2; blank <= 31; ++blank) {
        ASSERT_TRUE(source->tick());
        ASSERT_EQ(stats.pacerDroppedFrames, 0u) << "blank " << blank;
        drawPendingEvents();
        submit(++id);
    }
    // The 0 has left the last 30 samples: the queue is cut to 1, and that one is released.
    ASSERT_TRUE(source->tick());
    EXPECT_EQ(stats.pacerDroppedFrames, 2u);
    EXPECT_EQ(drawPendingEvents(), 1);
    EXPECT_EQ(renderer->drawnPts().back(), id);
}

TEST_F(PacerTest, ALateFrameWaitEnds3MsBeforeTheBlank) {
    EXPECT_EQ(Pacer::lateFrameWaitMillis(16), 13);
    EXPECT_EQ(Pacer::lateFrameWaitMillis(4), 1);
    EXPECT_EQ(Pacer::lateFrameWaitMillis(3), 0);
    EXPECT_EQ(Pacer::lateFrameWaitMillis(2), 0);
    EXPECT_EQ(Pacer::lateFrameWaitMillis(0), 0);
}

// A failing wait sleeps one display period and still handles the blank.
TEST_F(PacerTest, AFailingVsyncWaitDegradesToTheDisplayPeriod) {
    start(0, true, 60, 60);
    submit(1);
    ASSERT_TRUE(source->tick(false));
    ASSERT_TRUE(renderThreadDone(1));
    submit(2);
    ASSERT_TRUE(source->tick(false));
    ASSERT_TRUE(renderThreadDone(2));
    EXPECT_EQ(renderer->drawnPts(), (Frames{1, 2}));
}

TEST_F(PacerTest, QueueAndRenderTimesAreBookedFromTheDecodeStamp) {
    start(0, true, 0, 60);
    renderer->setDrawDelay(std::chrono::milliseconds(5));
    submit(1, 20000); // left the decoder 20 ms ago
    ASSERT_TRUE(renderer->waitForDraws(1));
    pacer.reset(); // joins the render thread, so the booking is complete
    EXPECT_EQ(stats.renderedFrames, 1u);
    EXPECT_GE(stats.totalPacerTimeUs, 20000u);
    EXPECT_LT(stats.totalPacerTimeUs, 20000000u);
    EXPECT_GE(stats.totalRenderTimeUs, 5000u);
}

TEST_F(PacerTest, TheLastDrawnFrameIsFreedAfterTheNextDraw) {
    start(0, false, 0, 60);
    submit(1);
    drawPendingEvents();
    EXPECT_FALSE(frames.freed(1));
    submit(2);
    drawPendingEvents();
    EXPECT_TRUE(frames.freed(1));
    EXPECT_FALSE(frames.freed(2));
    pacer.reset();
    EXPECT_TRUE(frames.freed(2));
}

TEST_F(PacerTest, DestroyingFullQueuesFreesEveryFrame) {
    start(0, false, 60, 60);
    submit(1);
    ASSERT_TRUE(source->tick()); // 1 released to the render queue
    drawPendingEvents();         // 1 drawn, now deferred
    for (int64_t id = 2; id <= 4; ++id) {
        submit(id);
    }
    ASSERT_TRUE(source->tick()); // the queue ran low once: keeps up to 3, releases 2
    for (int64_t id = 5; id <= 7; ++id) {
        submit(id);
    }
    source->finish();
    pacer.reset();
    EXPECT_EQ(frames.freedCount(), 7u);
    EXPECT_EQ(renderer->releaseCalls, 1);
}

TEST_F(PacerTest, ARenderThreadDrawsBetweenPrepareAndRelease) {
    start(0, true, 60, 60);
    for (int64_t id = 1; id <= 5; ++id) {
        submit(id);
        ASSERT_TRUE(source->tick());
        ASSERT_TRUE(renderThreadDone(static_cast<size_t>(id)));
    }
    EXPECT_EQ(takeRenderEvents(), 0);
    source->finish();
    pacer.reset();
    EXPECT_EQ(renderer->drawnPts(), (Frames{1, 2, 3, 4, 5}));
    EXPECT_GE(renderer->prepareCalls, 5);
    EXPECT_EQ(renderer->releaseCalls, 1);
    EXPECT_EQ(frames.freedCount(), 5u);
}

// The session hears of each pacer's first drawn frame once, after its draw, from the thread that draws:
// the GUI thread's event, or the render thread of the pacer a re-created decoder brings.
TEST_F(PacerTest, EachPacersFirstDrawIsReportedOnce) {
    std::atomic<int> reports{0};
    SessionHooks hooks;
    hooks.context = &reports;
    hooks.firstFrameDrawn = [](void* context) { *static_cast<std::atomic<int>*>(context) += 1; };
    VideoSession::setHooks(&hooks);
    start(RA_NO_QUEUE, false, 0, 60);
    submit(1);
    EXPECT_EQ(reports.load(), 0);
    EXPECT_EQ(drawPendingEvents(), 1);
    EXPECT_EQ(reports.load(), 1);
    submit(2);
    EXPECT_EQ(drawPendingEvents(), 1);
    EXPECT_EQ(reports.load(), 1);

    pacer.reset();
    start(0, true, 0, 60);
    submit(3);
    ASSERT_TRUE(renderThreadDone(1));
    submit(4);
    ASSERT_TRUE(renderThreadDone(2));
    pacer.reset();
    VideoSession::setHooks(nullptr);
    EXPECT_EQ(reports.load(), 2);
}

// A vsync thread that cannot start would strand every frame in the pacing queue: the pacer drops the
// source and draws without pacing.
TEST_F(PacerTest, AVsyncThreadThatFailsToStartLeavesDrawingUnpaced) {
    renderer = std::make_unique<twtest::RecordingRenderer>(0, false);
    pacer = std::make_unique<Pacer>(renderer.get(), &stats);
    twtest::SdlAllocationFailure::failNextCallocOnThisThread();
    pacer->initializeWithVsyncSource(std::make_unique<twtest::ScriptedVsyncSource>(), 60, 60);
    EXPECT_TRUE(twtest::SdlLogCapture::contains("Unable to start the vsync thread"))
        << twtest::SdlLogCapture::dump();
    submit(1);
    EXPECT_EQ(drawPendingEvents(), 1);
    EXPECT_EQ(renderer->drawnPts(), (Frames{1}));
}

TEST_F(PacerTest, ARenderThreadThatFailsToStartFallsBackToTheMainThreadEvent) {
    renderer = std::make_unique<twtest::RecordingRenderer>(0, true);
    pacer = std::make_unique<Pacer>(renderer.get(), &stats);
    twtest::SdlAllocationFailure::failNextCallocOnThisThread();
    pacer->initializeWithVsyncSource(nullptr, 60, 60);
    EXPECT_TRUE(twtest::SdlLogCapture::contains("Unable to start the render thread"))
        << twtest::SdlLogCapture::dump();
    submit(1);
    EXPECT_EQ(drawPendingEvents(), 1);
    EXPECT_EQ(renderer->drawnPts(), (Frames{1}));
}

bool threadNamed(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    bool found = false;
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string threadName;
        if (std::getline(comm, threadName) && threadName == name) {
            found = true;
        }
    }
    closedir(tasks);
    return found;
}

// A new thread names itself once it runs.
bool threadAppears(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!threadNamed(name)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An X11 window with pacing gets the timer source and its "PacerVsync" thread; without pacing, none.
class PacerWindow : public VideoDisplayTest {};

TEST_F(PacerWindow, X11WindowsArePacedByTheTimerSource) {
    twtest::SdlLogCapture::install();
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    twtest::TrackedFrames frames;
    VIDEO_STATS stats;
    twtest::RecordingRenderer renderer(0, true);
    {
        Pacer pacer(&renderer, &stats);
        ASSERT_TRUE(pacer.initialize(window, 60, true));
        EXPECT_EQ(twtest::SdlLogCapture::count("Frame pacing: target 60 Hz with 60 FPS stream"), 1)
            << twtest::SdlLogCapture::dump();
        EXPECT_TRUE(threadAppears("PacerVsync"));
        pacer.submitFrame(frames.make(1));
        EXPECT_TRUE(renderer.waitForDraws(1));
    }
    EXPECT_FALSE(threadNamed("PacerVsync"));
    {
        Pacer pacer(&renderer, &stats);
        ASSERT_TRUE(pacer.initialize(window, 60, false));
        EXPECT_EQ(twtest::SdlLogCapture::count("Frame pacing disabled: target 60 Hz with 60 FPS stream"), 1);
        EXPECT_TRUE(threadAppears("PacerRender"));
        EXPECT_FALSE(threadNamed("PacerVsync"));
    }
    SDL_DestroyWindow(window);
}

} // namespace
