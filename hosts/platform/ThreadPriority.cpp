#include "ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr int BACKGROUND_NICE = 10;
}

void lowerCurrentThreadPriority() {
    // Under Linux a nice value is per thread when set for the thread's own id.
    setpriority(PRIO_PROCESS, id_t(gettid()), BACKGROUND_NICE);
}
