#pragma once
// One box-art fetch on the manager's pool: two attempts, then boxArtFetchCompleted with the file URL,
// or an empty URL when both failed. The record pointer only travels as the signal's key.

#include "BoxArtHost.h"
#include "NvApp.h"

#include <QObject>
#include <QRunnable>
#include <QUrl>

class BoxArtManager;
class NvComputer;

class NetworkBoxArtLoadTask : public QObject, public QRunnable {
    Q_OBJECT

  public:
    NetworkBoxArtLoadTask(BoxArtManager* boxArtManager, NvComputer* computer, BoxArtHost host,
                          const NvApp& app);

  signals:
    void boxArtFetchCompleted(NvComputer* computer, NvApp app, QUrl image);

  private:
    void run() override;

    BoxArtManager* m_BoxArtManager;
    NvComputer* m_Computer;
    BoxArtHost m_Host;
    NvApp m_App;
};
