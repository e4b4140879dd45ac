/*
 * Runs the thread, event, mutex, condition, clock and text-copy functions of PlatformThreads,
 * mostly against real threads. A test hands createThread a function and a pointer to a struct on
 * its own stack; the thread leaves its result there, and the test joins before it reads the plain
 * fields or lets the struct go. The sleep tests compare elapsed time with a wide limit, so a
 * broken interrupt fails the test instead of blocking it for good.
 */
#include "PlatformThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The buffer is larger than the 15-byte limit under test, so a shortened name can't be the
// buffer's doing.
struct NameProbe {
    char name[32];
    PLT_EVENT done;
};

void readOwnName(void* context) {
    auto* probe = static_cast<NameProbe*>(context);
    pthread_getname_np(pthread_self(), probe->name, sizeof(probe->name));
    setEvent(&probe->done);
}

// Linux keeps 16 bytes for a thread name, terminator included, and pthread_setname_np refuses a
// longer one instead of cutting it. "SixteenCharsLong" must therefore arrive without its last
// letter.
TEST(PlatformThreads, NamesAreCutToFifteenBytes) {
    struct Case {
        const char* given;
        const char* seen;
    } cases[] = {
        {"VideoRecv", "VideoRecv"},
        {"ExactlyFifteen!", "ExactlyFifteen!"},
        {"SixteenCharsLong", "SixteenCharsLon"},
        {"AMuchLongerThreadNameThanAllowed", "AMuchLongerThre"},
    };
    for (const Case& c : cases) {
        NameProbe probe{};
        ASSERT_EQ(createEvent(&probe.done), 0);
        PLT_THREAD thread;
        ASSERT_EQ(createThread(c.given, readOwnName, &probe, &thread), 0);
        waitEvent(&probe.done);
        // The wait can return while the thread is still inside setEvent, so the join must come
        // before the event is closed.
        joinThread(&thread);
        closeEvent(&probe.done);
        EXPECT_STREQ(probe.name, c.seen) << c.given;
    }
}

struct SleepProbe {
    // Points to the handle in the test's frame, set before the thread starts, since sleepLong
    // needs it at once.
    PLT_THREAD* self;
    std::atomic<bool> started{false};
    std::chrono::steady_clock::duration slept{};
};

void sleepLong(void* context) {
    auto* probe = static_cast<SleepProbe*>(context);
    probe->started = true;
    auto begin = std::chrono::steady_clock::now();
    sleepInterruptible(probe->self, 60000);
    probe->slept = std::chrono::steady_clock::now() - begin;
}

TEST(PlatformThreads, InterruptEndsAnInterruptibleSleepEarly) {
    PLT_THREAD thread;
    SleepProbe probe;
    probe.self = &thread;
    ASSERT_EQ(createThread("Sleeper", sleepLong, &probe, &thread), 0);
    while (!probe.started) {
        sleepMs(1);
    }
    // The flag is raised just before the sleep begins, so this pause gives the thread time to be
    // really asleep when the interrupt comes.
    sleepMs(20);
    interruptThread(&thread);
    EXPECT_TRUE(isThreadInterrupted(&thread));
    joinThread(&thread);
    EXPECT_LT(probe.slept, std::chrono::seconds(30));
}

TEST(PlatformThreads, InterruptibleSleepSeesAFlagSetBeforeIt) {
    // No thread belongs to this handle; only the interrupt mark left on it can end the sleep.
    PLT_THREAD self{};
    interruptThread(&self);
    auto begin = std::chrono::steady_clock::now();
    sleepInterruptible(&self, 60000);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
}

struct EventRace {
    PLT_EVENT gate;
    std::atomic<int> passed{0};
};

void waitAtGate(void* context) {
    auto* race = static_cast<EventRace*>(context);
    waitEvent(&race->gate);
    race->passed++;
}

TEST(PlatformThreads, ManualResetEventReleasesEveryWaiterAndStaysSet) {
    // A created event, and one that lives as long as the process (never created or closed).
    for (bool lifetime : {false, true}) {
        SCOPED_TRACE(lifetime ? "lifetime" : "created");
        EventRace race;
        if (lifetime) {
            race.gate = lifetimeEvent();
        } else {
            ASSERT_EQ(createEvent(&race.gate), 0);
        }
        std::vector<PLT_THREAD> threads(6);
        for (auto& t : threads) {
            ASSERT_EQ(createThread("Waiter", waitAtGate, &race, &t), 0);
        }
        sleepMs(20);
        // A waiter that is slow to start also leaves this at 0, so a busy machine can't fail the
        // check.
        EXPECT_EQ(race.passed, 0);
        setEvent(&race.gate);
        for (auto& t : threads) {
            // An event that let only one waiter through would leave the other five blocked, and
            // this loop would hang.
            joinThread(&t);
        }
        EXPECT_EQ(race.passed, 6);
        waitEvent(&race.gate); // still signalled
        resetEvent(&race.gate);
        if (!lifetime) {
            closeEvent(&race.gate);
        }
    }
}

// The two plain integers are touched by the workers only while they hold the lock; the test reads
// the value after joining them all.
struct Counter {
    PLT_MUTEX lock;
    PLT_COND changed;
    int value = 0;
    int turn = 0;
};

struct Worker {
    Counter* counter;
    int id;
    int workers;
    int rounds;
};

// Workers take turns in a fixed order, handing over through the condition variable; any lost wake-up
// or unlocked access shows up as a wrong final count or a hang.
void takeTurns(void* context) {
    auto* w = static_cast<Worker*>(context);
    for (int i = 0; i < w->rounds; i++) {
        PltLockGuard guard(&w->counter->lock);
        // A wake-up doesn't mean it is this worker's turn, so the condition is checked again after
        // each one.
        while (w->counter->turn != w->id) {
            waitCondition(&w->counter->changed, &w->counter->lock);
        }
        w->counter->value++;
        w->counter->turn = (w->counter->turn + 1) % w->workers;
        // Wake everyone: each checks whether it is its turn.
        for (int k = 0; k < w->workers; k++) {
            // One signal could wake only a worker whose turn it isn't, which would go back to
            // waiting and leave all stuck. At most three of the four workers wait here, so four
            // signals reach them all.
            signalCondition(&w->counter->changed);
        }
    }
}

TEST(PlatformThreads, MutexAndConditionHandTurnsBetweenThreads) {
    Counter counter;
    ASSERT_EQ(initMutex(&counter.lock), 0);
    ASSERT_EQ(initCondition(&counter.changed), 0);
    constexpr int kWorkers = 4;
    constexpr int kRounds = 500;
    std::vector<Worker> workers;
    for (int i = 0; i < kWorkers; i++) {
        workers.push_back({&counter, i, kWorkers, kRounds});
    }
    std::vector<PLT_THREAD> threads(kWorkers);
    for (int i = 0; i < kWorkers; i++) {
        // The threads keep pointers into the vector, so it must be full before the first one
        // starts; a later push_back could move the elements.
        ASSERT_EQ(createThread("Turns", takeTurns, &workers[i], &threads[i]), 0);
    }
    for (auto& t : threads) {
        joinThread(&t);
    }
    EXPECT_EQ(counter.value, kWorkers * kRounds);
    deleteCondition(&counter.changed);
    deleteMutex(&counter.lock);
}

TEST(PlatformThreads, ClockIsMonotonicMicroseconds) {
    uint64_t before = clockMicros();
    sleepMs(15);
    uint64_t after = clockMicros();
    EXPECT_GE(after - before, 15000u);
    EXPECT_EQ(clockMillis() / 1000, clockMicros() / 1000000);
}

TEST(PlatformThreads, CopyTextSafely) {
    // Room for five characters and the terminator. One more character makes the copy fail and
    // leaves an empty string, not a shortened one.
    char small[6];
    EXPECT_TRUE(copyTextSafely(small, sizeof(small), "12345"));
    EXPECT_STREQ(small, "12345");
    EXPECT_FALSE(copyTextSafely(small, sizeof(small), "123456"));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(copyTextSafely(small, 0, "x"));
}

} // namespace
