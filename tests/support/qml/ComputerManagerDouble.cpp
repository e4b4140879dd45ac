#include "ComputerManagerDouble.h"

void ComputerManagerDouble::startPolling() {
    calls.append(QStringLiteral("startPolling()"));
}

void ComputerManagerDouble::stopPollingAsync() {
    calls.append(QStringLiteral("stopPollingAsync()"));
}
