#include "NetworkBoxArtLoadTask.h"

#include "BoxArtManager.h"

NetworkBoxArtLoadTask::NetworkBoxArtLoadTask(BoxArtManager* boxArtManager, NvComputer* computer,
                                             BoxArtHost host, const NvApp& app)
    : m_BoxArtManager(boxArtManager), m_Computer(computer), m_Host(std::move(host)), m_App(app) {
    setAutoDelete(true);
}

void NetworkBoxArtLoadTask::run() {
    QUrl image = m_BoxArtManager->fetchBoxArt(m_Host, m_App.id);
    if (image.isEmpty()) {
        image = m_BoxArtManager->fetchBoxArt(m_Host, m_App.id);
    }
    emit boxArtFetchCompleted(m_Computer, m_App, image);
}
