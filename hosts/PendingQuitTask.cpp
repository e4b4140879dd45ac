#include "PendingQuitTask.h"

#include "ComputerManager.h"
#include "NvComputer.h"
#include "NvHTTP.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QReadLocker>
#include <QWriteLocker>

#include <memory>

namespace {
constexpr int NOT_STARTED_BY_THIS_CLIENT = 599;
}

void PendingQuitTask::run() {
    QNetworkAccessManager networkManager;
    std::unique_ptr<NvHTTP> http;
    bool gameRunning = false;
    const bool known = m_ComputerManager->withKnownHost(m_Uuid, [&](NvComputer* host) {
        http = std::make_unique<NvHTTP>(host, &networkManager);
        QReadLocker locker(&host->lock);
        gameRunning = host->currentGameId != 0;
    });
    if (!known || !gameRunning) {
        return;
    }

    QString error;
    try {
        http->quitApp();
        return;
    } catch (const GfeHttpResponseException& e) {
        error = e.getStatusCode() == NOT_STARTED_BY_THIS_CLIENT
                    ? QCoreApplication::translate(
                          "PendingQuitTask",
                          "The running game wasn't started by this PC. You must quit the game on the host PC "
                          "manually or use the device that originally started the game.")
                    : e.toQString();
    } catch (const QtNetworkReplyException& e) {
        error = e.toQString();
    }
    const bool stillKnown = m_ComputerManager->withKnownHost(m_Uuid, [](NvComputer* host) {
        QWriteLocker locker(&host->lock);
        host->pendingQuit = false;
    });
    if (stillKnown) {
        emit quitAppFailed(error);
    }
}
