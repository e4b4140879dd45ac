// Host events reach the application on CtrlAsyncCb, with superseded runs merged.
#include "control/ControlAsyncCallbacks.h"
#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "control/HdrModeState.h"
#include "CoreLog.h"

#include <gtest/gtest.h>

namespace {

using twtest::CallbackRecorder;
using twtest::Slot;

CONTROL_ASYNC_EVENT rumble(uint16_t controller, uint16_t low, uint16_t high) {
    CONTROL_ASYNC_EVENT e{};
    e.kind = ASYNC_RUMBLE;
    e.controller = controller;
    e.rumble.lowFreqMotor = low;
    e.rumble.highFreqMotor = high;
    return e;
}

// Everything specific to the kind stays zero, so an HDR event made here has enabled set to false.
CONTROL_ASYNC_EVENT event(CONTROL_ASYNC_KIND kind, uint16_t controller) {
    CONTROL_ASYNC_EVENT e{};
    e.kind = kind;
    e.controller = controller;
    return e;
}

// Calls the merge rule directly, without a queue or thread. Rumble, trigger rumble and LED events
// replace an earlier one of the same kind and controller; motion and adaptive trigger events are
// kept even when identical.
TEST(AsyncMergeTest, WhichEventsSupersedeTheOneBefore) {
    struct Row {
        CONTROL_ASYNC_EVENT current;
        CONTROL_ASYNC_EVENT newer;
        bool supersedes;
    };
    CONTROL_ASYNC_EVENT hdrOn = event(ASYNC_HDR_MODE, 0);
    // Differs from the plain HDR event in its flag, so the row shows that a change of mode does
    // not prevent the merge.
    hdrOn.hdr.enabled = true;
    const Row rows[] = {
        {rumble(0, 1, 1), rumble(0, 2, 2), true},
        {rumble(0, 1, 1), rumble(1, 1, 1), false},
        {event(ASYNC_TRIGGER_RUMBLE, 2), event(ASYNC_TRIGGER_RUMBLE, 2), true},
        {event(ASYNC_TRIGGER_RUMBLE, 2), event(ASYNC_TRIGGER_RUMBLE, 3), false},
        {event(ASYNC_CONTROLLER_LED, 1), event(ASYNC_CONTROLLER_LED, 1), true},
        {event(ASYNC_HDR_MODE, 0), hdrOn, true},
        {event(ASYNC_MOTION_EVENT, 0), event(ASYNC_MOTION_EVENT, 0), false},
        {event(ASYNC_ADAPTIVE_TRIGGERS, 0), event(ASYNC_ADAPTIVE_TRIGGERS, 0), false},
        {rumble(0, 1, 1), event(ASYNC_TRIGGER_RUMBLE, 0), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(asyncEventSupersedes(row.current, row.newer), row.supersedes)
            << int(row.current.kind) << " then " << int(row.newer.kind);
    }
}

class AsyncCallbackThreadTest : public ::testing::Test {
  protected:
    // The recorder is emptied and the log sink set before the queue is created, so each test
    // counts only its own callbacks and log lines.
    void SetUp() override {
        CallbackRecorder::instance().reset();
        connectionState.callbacks = CallbackRecorder::instance().connectionCallbacks();
        setCoreLogSink(connectionState.callbacks.onLog);
        resetHdrModeState();
        ASSERT_EQ(asyncCallbacksInit(), 0);
    }
    void TearDown() override {
        // Cleanup runs while the log sink is still set, so a line it logs still reaches the
        // recorder.
        asyncCallbacksCleanup();
        setCoreLogSink(nullptr);
    }
    // Runs CtrlAsyncCb over what is queued until the queue is drained.
    void deliverQueued() {
        // The thread starts only after the test has queued its events, so a whole run is waiting
        // when merging begins and the result does not depend on timing. Draining must come before
        // the join, or queued events could go undelivered. A failed assertion here leaves only
        // this helper, not the calling test.
        ASSERT_EQ(startAsyncCallbackThread(), 0);
        drainAsyncCallbacks();
        joinAsyncCallbackThread();
    }
};

TEST_F(AsyncCallbackThreadTest, RunsOfTheSameControllerMergeIntoTheNewest) {
    queueAsyncCallback(rumble(0, 1, 10));
    queueAsyncCallback(rumble(0, 2, 20));
    queueAsyncCallback(rumble(0, 3, 30));
    queueAsyncCallback(rumble(1, 4, 40));
    deliverQueued();

    auto calls = CallbackRecorder::instance().calls(Slot::Rumble);
    ASSERT_EQ(calls.size(), 2u);
    // Of the motor pairs 1/10, 2/20 and 3/30 for controller 0, only the last is delivered;
    // controller 1 has its own call.
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{0, 3, 30}));
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{1, 4, 40}));
    for (auto& call : calls) {
        EXPECT_EQ(call.threadName, "CtrlAsyncCb");
    }
}

// Nine events give eight callbacks: controller 1 separates the two rumbles of controller 0, which
// therefore both arrive, and only the two LED events merge.
TEST_F(AsyncCallbackThreadTest, OnlyConsecutiveEventsMergeAndSomeKindsNever) {
    queueAsyncCallback(rumble(0, 1, 1));
    queueAsyncCallback(rumble(1, 2, 2));
    queueAsyncCallback(rumble(0, 3, 3));
    queueAsyncCallback(event(ASYNC_MOTION_EVENT, 0));
    queueAsyncCallback(event(ASYNC_MOTION_EVENT, 0));
    queueAsyncCallback(event(ASYNC_ADAPTIVE_TRIGGERS, 0));
    queueAsyncCallback(event(ASYNC_ADAPTIVE_TRIGGERS, 0));
    queueAsyncCallback(event(ASYNC_CONTROLLER_LED, 2));
    queueAsyncCallback(event(ASYNC_CONTROLLER_LED, 2));
    deliverQueued();

    EXPECT_EQ(CallbackRecorder::instance().sequence(),
              (std::vector<Slot>{Slot::Rumble, Slot::Rumble, Slot::Rumble, Slot::MotionReportRequest,
                                 Slot::MotionReportRequest, Slot::AdaptiveTriggers, Slot::AdaptiveTriggers,
                                 Slot::ControllerLed}));
}

TEST_F(AsyncCallbackThreadTest, HdrEventsReportTheModeAsItStandsNow) {
    CONTROL_ASYNC_EVENT on = event(ASYNC_HDR_MODE, 0);
    on.hdr.enabled = true;
    CONTROL_ASYNC_EVENT off = event(ASYNC_HDR_MODE, 0);
    queueAsyncCallback(off);
    queueAsyncCallback(on);
    // The thread is not running yet, so no callback sees this intermediate state.
    setHdrModeState(true, nullptr);
    // Keeps the last HDR event from merging with the pair before it, so two mode callbacks are
    // expected instead of one.
    queueAsyncCallback(rumble(0, 0, 0));
    // The host turned HDR off again after this entry was queued: the callback tells the current mode.
    queueAsyncCallback(on);
    setHdrModeState(false, nullptr);
    deliverQueued();

    auto calls = CallbackRecorder::instance().calls(Slot::HdrModeChange);
    ASSERT_EQ(calls.size(), 2u);
    // The delivered entries carry enabled as true, yet both callbacks report 0, because the value
    // comes from the shared HDR state at delivery.
    EXPECT_EQ(calls[0].args, std::vector<int64_t>{0});
    EXPECT_EQ(calls[1].args, std::vector<int64_t>{0});
}

TEST_F(AsyncCallbackThreadTest, AFullQueueDropsTheEventWithALog) {
    // Motion events never merge and nothing drains the queue yet, so each takes a slot and the one
    // past the capacity is refused.
    for (int i = 0; i < ASYNC_CALLBACK_QUEUE_CAPACITY + 1; i++) {
        queueAsyncCallback(event(ASYNC_MOTION_EVENT, static_cast<uint16_t>(i)));
    }
    EXPECT_EQ(CallbackRecorder::instance().logLines(),
              std::vector<std::string>{"Failed to queue async callback: 2"});
    deliverQueued();
    auto calls = CallbackRecorder::instance().calls(Slot::MotionReportRequest);
    ASSERT_EQ(calls.size(), static_cast<size_t>(ASYNC_CALLBACK_QUEUE_CAPACITY));
    // The controller number is the loop index, so the last delivered being capacity minus one
    // shows that the newest event was dropped and the older ones kept.
    EXPECT_EQ(calls.back().args[0], ASYNC_CALLBACK_QUEUE_CAPACITY - 1);
}

TEST_F(AsyncCallbackThreadTest, ShutDownLeavesQueuedEventsForCleanup) {
    queueAsyncCallback(rumble(0, 1, 1));
    // Shutting down before the thread starts makes it end without delivering, unlike
    // drainAsyncCallbacks, which lets the queue empty first. The join returning is part of the
    // check.
    shutDownAsyncCallbacks();
    ASSERT_EQ(startAsyncCallbackThread(), 0);
    joinAsyncCallbackThread();
    EXPECT_EQ(CallbackRecorder::instance().count(Slot::Rumble), 0u);
    // TearDown's cleanup frees the event; the sanitizer builds see a leak otherwise.
}

} // namespace
