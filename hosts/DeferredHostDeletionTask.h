#pragma once
// Removes a host from the registry and frees it on a pool thread, since stopping its polling threads
// waits for their requests.

#include <QRunnable>

class ComputerManager;
class NvComputer;

class DeferredHostDeletionTask : public QRunnable {
  public:
    DeferredHostDeletionTask(ComputerManager* manager, NvComputer* computer)
        : m_ComputerManager(manager), m_Computer(computer) {}

    void run() override;

  private:
    ComputerManager* m_ComputerManager;
    NvComputer* m_Computer;
};
