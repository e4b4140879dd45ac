#include "EnetInterruptibleService.h"

#include "connection/Connection.h"
#include "CoreLog.h"
#include "EnetService.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kSliceMs = 100;

} // namespace

int serviceEnetWithInterrupt(ENET_HOST* host, ENET_EVENT* event, int timeoutMs) {
    errno = 0;
    int remaining = std::max(timeoutMs, 0);
    do {
        if (isConnectionInterrupted()) {
            coreLog("ENet wait interrupted\n");
            errno = EINTR;
            return -1;
        }
        int slice = std::min(remaining, kSliceMs);
        int result = enetHostService(host, event, static_cast<uint32_t>(slice));
        if (result != 0) {
            return result;
        }
        remaining -= slice;
    } while (remaining > 0);
    return 0;
}
