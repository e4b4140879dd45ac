#include "PlatformThreads.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

struct ThreadStartRecord {
    ThreadBody body;
    void* context;
    char name[PLT_THREAD_NAME_MAX + 1];
};

void* threadTrampoline(void* arg) {
    ThreadStartRecord* record = static_cast<ThreadStartRecord*>(arg);
    pthread_setname_np(pthread_self(), record->name);
    record->body(record->context);
    delete record;
    return nullptr;
}

uint64_t monotonicNanos() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The origin is published once; racing first callers agree on the earliest value stored.
std::atomic<uint64_t> g_clockOriginNanos{0};

uint64_t clockOrigin() {
    uint64_t origin = g_clockOriginNanos.load(std::memory_order_acquire);
    if (origin != 0) {
        return origin;
    }
    uint64_t now = monotonicNanos();
    uint64_t expected = 0;
    if (g_clockOriginNanos.compare_exchange_strong(expected, now, std::memory_order_acq_rel)) {
        return now;
    }
    return expected;
}

} // namespace

int createThread(const char* name, ThreadBody body, void* context, PLT_THREAD* thread) {
    ThreadStartRecord* record = new (std::nothrow) ThreadStartRecord;
    if (record == nullptr) {
        return -1;
    }
    record->body = body;
    record->context = context;
    // Cut at 15 bytes: the system keeps no more and refuses a longer name outright.
    size_t length = strnlen(name, PLT_THREAD_NAME_MAX);
    memcpy(record->name, name, length);
    record->name[length] = '\0';

    thread->interrupted.store(0, std::memory_order_relaxed);
    if (pthread_create(&thread->handle, nullptr, threadTrampoline, record) != 0) {
        delete record;
        return -1;
    }
    return 0;
}

void interruptThread(PLT_THREAD* thread) { thread->interrupted.store(1, std::memory_order_release); }

bool isThreadInterrupted(PLT_THREAD* thread) { return thread->interrupted.load(std::memory_order_acquire) != 0; }

void joinThread(PLT_THREAD* thread) { pthread_join(thread->handle, nullptr); }

void closeThreadHandle(PLT_THREAD* thread) { pthread_detach(thread->handle); }

int createEvent(PLT_EVENT* event) {
    if (pthread_mutex_init(&event->lock, nullptr) != 0) {
        return -1;
    }
    if (pthread_cond_init(&event->cond, nullptr) != 0) {
        pthread_mutex_destroy(&event->lock);
        return -1;
    }
    event->signalled = false;
    return 0;
}

void setEvent(PLT_EVENT* event) {
    pthread_mutex_lock(&event->lock);
    event->signalled = true;
    pthread_cond_broadcast(&event->cond);
    pthread_mutex_unlock(&event->lock);
}

void resetEvent(PLT_EVENT* event) {
    pthread_mutex_lock(&event->lock);
    event->signalled = false;
    pthread_mutex_unlock(&event->lock);
}

void waitEvent(PLT_EVENT* event) {
    pthread_mutex_lock(&event->lock);
    while (!event->signalled) {
        pthread_cond_wait(&event->cond, &event->lock);
    }
    pthread_mutex_unlock(&event->lock);
}

void closeEvent(PLT_EVENT* event) {
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->lock);
}

int initMutex(PLT_MUTEX* mutex) { return pthread_mutex_init(&mutex->lock, nullptr) == 0 ? 0 : -1; }

void lockMutex(PLT_MUTEX* mutex) { pthread_mutex_lock(&mutex->lock); }

void unlockMutex(PLT_MUTEX* mutex) { pthread_mutex_unlock(&mutex->lock); }

void deleteMutex(PLT_MUTEX* mutex) { pthread_mutex_destroy(&mutex->lock); }

int initCondition(PLT_COND* cond) {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) {
        return -1;
    }
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int err = pthread_cond_init(&cond->cond, &attr);
    pthread_condattr_destroy(&attr);
    return err == 0 ? 0 : -1;
}

void signalCondition(PLT_COND* cond) { pthread_cond_signal(&cond->cond); }

void waitCondition(PLT_COND* cond, PLT_MUTEX* mutex) { pthread_cond_wait(&cond->cond, &mutex->lock); }

void deleteCondition(PLT_COND* cond) { pthread_cond_destroy(&cond->cond); }

void sleepMs(int ms) {
    if (ms <= 0) {
        return;
    }
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void sleepInterruptible(PLT_THREAD* thread, int ms) {
    while (ms > 0 && !isThreadInterrupted(thread)) {
        int slice = ms < 50 ? ms : 50;
        sleepMs(slice);
        ms -= slice;
    }
}

void initializePlatformClock() { clockOrigin(); }

uint64_t clockMicros() {
    uint64_t origin = clockOrigin();
    return (monotonicNanos() - origin) / 1000;
}

uint64_t clockMillis() { return clockMicros() / 1000; }

bool copyTextSafely(char* dest, size_t capacity, const char* src) {
    if (capacity == 0) {
        return false;
    }
    size_t length = strnlen(src, capacity);
    if (length == capacity) {
        dest[0] = '\0';
        return false;
    }
    memcpy(dest, src, length + 1);
    return true;
}
