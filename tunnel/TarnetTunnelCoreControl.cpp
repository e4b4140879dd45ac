// The one tunnel core of the process, shared by the early start and the facade.
#include "TarnetTunnel.h"
#include "TarnetTunnelCore.h"

#include <memory>

namespace {

std::unique_ptr<TarnetTunnelCore> coreHandle;
bool coreStarted = false;

} // namespace

void TarnetTunnel::stopCore() {
    if (coreHandle) {
        coreHandle->stop();
        coreHandle.reset();
    }
    coreStarted = false;
}

bool TarnetTunnel::coreRunning() {
    return coreStarted && coreHandle && coreHandle->running();
}
