#pragma once
// The registry's writer: waits until a save is requested, then writes the saved host list, and ends
// after writing what is pending once interruption is requested.

#include <QThread>

class ComputerManager;

class DelayedFlushThread : public QThread {
    Q_OBJECT

  public:
    explicit DelayedFlushThread(ComputerManager* manager);

  protected:
    void run() override;

  private:
    ComputerManager* m_ComputerManager;
};
