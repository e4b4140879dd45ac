#include "DeferredHostDeletionTask.h"

#include "ComputerManager.h"
#include "PcMonitorThread.h"

#include <QWriteLocker>

void DeferredHostDeletionTask::run() {
    ComputerPollingEntry* entry = nullptr;
    {
        QWriteLocker locker(&m_ComputerManager->lock);
        // Found by pointer, so that a second deletion of the same host finds nothing to free.
        const QString uuid = m_ComputerManager->knownHosts.key(m_Computer);
        if (uuid.isNull() || m_ComputerManager->knownHosts.value(uuid) != m_Computer) {
            return;
        }
        entry = m_ComputerManager->pollEntries.take(uuid);
        m_ComputerManager->knownHosts.remove(uuid);
    }
    m_ComputerManager->requestDelayedFlush();
    delete entry;
    delete m_Computer;
}
