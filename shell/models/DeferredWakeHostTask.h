#pragma once
// Sends one host's Wake-on-LAN packets on a pool thread, so that the name lookups of the sending never
// hold up the GUI thread. Deletes itself after it has run.

#include "NvComputer.h"

#include <QRunnable>

class DeferredWakeHostTask : public QRunnable {
  public:
    // `computer` is owned by the host registry and must outlive the task.
    explicit DeferredWakeHostTask(NvComputer* computer) : m_Computer(computer) {}

    void run() override;

  private:
    NvComputer* m_Computer;
};
