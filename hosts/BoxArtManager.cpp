#include "BoxArtManager.h"

#include "AppPaths.h"
#include "NetworkBoxArtLoadTask.h"
#include "NvHTTP.h"
#include "WholeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QtDebug>

#include <exception>

BoxArtManager::BoxArtManager(QObject* parent)
    : QObject(parent), m_BoxArtDir(QDir(AppPaths::getBoxArtCacheDir()).absolutePath()), m_ThreadPool(this) {
    QDir().mkpath(m_BoxArtDir);
    m_ThreadPool.setMaxThreadCount(4);
}

BoxArtManager::~BoxArtManager() {
    // The tasks call back into this object, so none may outlive it.
    m_ThreadPool.waitForDone();
}

QString BoxArtManager::cachePath(const QString& uuid, int appId) const {
    return m_BoxArtDir + QLatin1Char('/') + uuid + QLatin1Char('/') + QString::number(appId) +
           QStringLiteral(".png");
}

QString BoxArtManager::getFilePathForBoxArt(const BoxArtHost& host, int appId) {
    if (!BoxArtHost::isUsableUuid(host.uuid)) {
        return QString();
    }
    // A QDir of its own: pool threads share only the folder's text.
    const QDir dir(m_BoxArtDir);
    if (!dir.exists(host.uuid)) {
        dir.mkpath(host.uuid);
    }
    return cachePath(host.uuid, appId);
}

QUrl BoxArtManager::loadBoxArt(NvComputer* computer, const NvApp& app) {
    BoxArtHost host = BoxArtHost::of(*computer);
    if (!BoxArtHost::isUsableUuid(host.uuid)) {
        qWarning() << "Box art refused for a host whose uuid cannot name a folder:" << host.uuid;
        return QUrl(QString::fromLatin1(PLACEHOLDER_URL));
    }
    // A hit is one status call; the host's folder is made by the fetch of a miss.
    const QString path = cachePath(host.uuid, app.id);
    const QFileInfo file(path);
    if (file.exists() && file.size() > 0) {
        return QUrl::fromLocalFile(path);
    }

    auto* task = new NetworkBoxArtLoadTask(this, computer, std::move(host), app);
    connect(task, &NetworkBoxArtLoadTask::boxArtFetchCompleted, this,
            &BoxArtManager::handleBoxArtLoadComplete, Qt::QueuedConnection);
    m_ThreadPool.start(task);
    return QUrl(QString::fromLatin1(PLACEHOLDER_URL));
}

QUrl BoxArtManager::fetchBoxArt(const BoxArtHost& host, int appId) {
    const QString path = getFilePathForBoxArt(host, appId);
    if (path.isEmpty()) {
        return QUrl();
    }
    QImage image;
    try {
        NvHTTP http(host.address, host.httpsPort, host.serverCert, !host.isNvidiaServerSoftware);
        image = http.getBoxArt(appId);
    } catch (const std::exception&) {
        image = QImage();
    }
    if (image.isNull()) {
        return QUrl();
    }

    // Encoded first and then replaced whole, so that a save cut short never leaves a truncated picture
    // that would count as cached.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, QFileInfo(path).suffix().toLatin1());
    if (!writer.write(image) || !writeWholeFile(path, encoded.data())) {
        return QUrl();
    }
    return QUrl::fromLocalFile(path);
}

void BoxArtManager::handleBoxArtLoadComplete(NvComputer* computer, NvApp app, QUrl image) {
    if (!image.isEmpty()) {
        emit boxArtLoadComplete(computer, app, image);
    }
}
