#pragma once
// The waits of the host registry that tests shorten. Not settings: the product never changes them.

#include <atomic>

struct RegistryTimings {
    // One of the 30 sleeps between two polling passes.
    static inline std::atomic<int> pollSleepStepMs{100};
    // The wait before an add task asks a busy host (503) once more.
    static inline std::atomic<int> busyRetryDelayMs{5000};
    // The sleep between two polls of the automatic PIN approval.
    static inline std::atomic<int> approverPollIntervalMs{400};
};
