/*
 * Has the host send its wake packets when the pool runs it.
 */
#include "DeferredWakeHostTask.h"

void DeferredWakeHostTask::run() {
    m_Computer->sendWakePacket();
}
