#pragma once
// The app list's pictures: the cached file of an app's box art at once, or a placeholder while the
// picture is fetched from the host in the background on a private pool of at most 4 threads.

#include "BoxArtHost.h"
#include "NvApp.h"
#include "NvComputer.h"

#include <QObject>
#include <QThreadPool>
#include <QUrl>

class BoxArtManager : public QObject {
    Q_OBJECT

  public:
    static constexpr auto PLACEHOLDER_URL = "qrc:/res/no_app_image.png";

    // Creates the box-art directory (AppPaths::getBoxArtCacheDir) with its parents when missing.
    explicit BoxArtManager(QObject* parent = nullptr);
    ~BoxArtManager() override;

    // The file URL of a non-empty cached picture; otherwise queues a fetch and gives PLACEHOLDER_URL. A
    // host whose uuid cannot name a folder gets the placeholder, a warning and no fetch. Takes the
    // host's read lock; GUI thread.
    QUrl loadBoxArt(NvComputer* computer, const NvApp& app);

    // "<box-art dir>/<uuid>/<app id>.png", creating the uuid's folder; empty for an unusable uuid.
    QString getFilePathForBoxArt(const BoxArtHost& host, int appId);

    // Fetches the picture and saves it whole as PNG; the file URL, or an empty URL when the host gave
    // no picture or saving failed (nothing is left behind). Runs on a pool thread.
    QUrl fetchBoxArt(const BoxArtHost& host, int appId);

  signals:
    void boxArtLoadComplete(NvComputer* computer, NvApp app, QUrl image);

  private slots:
    void handleBoxArtLoadComplete(NvComputer* computer, NvApp app, QUrl image);

  private:
    QString cachePath(const QString& uuid, int appId) const;

    QString m_BoxArtDir; // absolute
    QThreadPool m_ThreadPool;
};
