#include "DelayedFlushThread.h"

#include "ComputerManager.h"

DelayedFlushThread::DelayedFlushThread(ComputerManager* manager) : m_ComputerManager(manager) {}

void DelayedFlushThread::run() {
    while (m_ComputerManager->flushOnce()) {
    }
}
