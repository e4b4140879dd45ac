// Threads, events, locks, condition variables, sleeps and the monotonic clock of the streaming core.
// Every core module reaches the operating system's threading services through this layer only.
// All operations return 0 on success unless stated otherwise.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// A named thread with a cooperative interrupt flag. The owner sets the flag (interruptThread),
// wakes whatever the thread waits on, and joins it; the body polls isThreadInterrupted.
struct PLT_THREAD {
    pthread_t handle{};
    std::atomic<uint8_t> interrupted{0};
};

// Manual-reset event: stays signalled until resetEvent.
struct PLT_EVENT {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    bool signalled;
};

// Non-recursive exclusive lock.
struct PLT_MUTEX {
    pthread_mutex_t lock;
};

// Condition variable used together with a PLT_MUTEX; waits are measured on the monotonic clock.
struct PLT_COND {
    pthread_cond_t cond;
};

using ThreadBody = void (*)(void* context);

// Longest thread name the system keeps; longer names are cut to this many bytes.
constexpr size_t PLT_THREAD_NAME_MAX = 15;

// Starts a thread with the default stack size. It names itself (cut to 15 bytes), runs body(context),
// then frees its start record. Returns -1, leaving nothing allocated, when the thread cannot start.
int createThread(const char* name, ThreadBody body, void* context, PLT_THREAD* thread);
void interruptThread(PLT_THREAD* thread);
bool isThreadInterrupted(PLT_THREAD* thread);
// Waits without a time limit for the thread to end and releases its handle.
void joinThread(PLT_THREAD* thread);
// Releases the handle without waiting: the thread runs on detached and is never joined.
void closeThreadHandle(PLT_THREAD* thread);

int createEvent(PLT_EVENT* event);
// An event that lives as long as the process, for a variable of static storage that threads of the
// application may set at any time: it needs no set-up, starts reset and is never closed (resetEvent
// readies it for each use). Never pass it to createEvent or closeEvent.
constexpr PLT_EVENT lifetimeEvent() {
    return PLT_EVENT{PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false};
}
void setEvent(PLT_EVENT* event);
void resetEvent(PLT_EVENT* event);
void waitEvent(PLT_EVENT* event);
void closeEvent(PLT_EVENT* event);

int initMutex(PLT_MUTEX* mutex);
void lockMutex(PLT_MUTEX* mutex);
void unlockMutex(PLT_MUTEX* mutex);
void deleteMutex(PLT_MUTEX* mutex);

int initCondition(PLT_COND* cond);
void signalCondition(PLT_COND* cond);
// Atomically releases the locked mutex, waits for a signal (or a spurious wake-up) and re-acquires it.
void waitCondition(PLT_COND* cond, PLT_MUTEX* mutex);
void deleteCondition(PLT_COND* cond);

void sleepMs(int ms);
// Sleeps in slices of at most 50 ms until ms have passed or the thread's interrupt flag is seen
// after a slice.
void sleepInterruptible(PLT_THREAD* thread, int ms);

// Fixes the clock origin if no clock call has done so yet. Platform start-up calls it before any core
// thread exists; it is harmless to call more than once.
void initializePlatformClock();
// Microseconds since the clock origin (the first clock call). Exact for any uptime: computed from
// CLOCK_MONOTONIC nanoseconds, so nothing overflows.
uint64_t clockMicros();
uint64_t clockMillis();

// Copies src into dest (capacity in bytes, terminator included). Returns true when the whole text fitted;
// otherwise dest becomes empty and false is returned.
bool copyTextSafely(char* dest, size_t capacity, const char* src);

// RAII guard for a PLT_MUTEX.
class PltLockGuard {
public:
    explicit PltLockGuard(PLT_MUTEX* mutex) : m_mutex(mutex) { lockMutex(m_mutex); }
    ~PltLockGuard() { unlockMutex(m_mutex); }
    PltLockGuard(const PltLockGuard&) = delete;
    PltLockGuard& operator=(const PltLockGuard&) = delete;

private:
    PLT_MUTEX* m_mutex;
};
