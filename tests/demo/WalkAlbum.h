// The walk's screenshots: one PNG per page in a folder, numbered in the order the walk passed them, and
// "pages.json" beside them, which names each file's page, the window it shows ("main", "menu" or
// "stream"), that window's size when it was taken and, for the program's own pages, the point of the
// picture where the page's canvas shows.
#pragma once

#include <QImage>
#include <QJsonArray>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

namespace twdemo {

class WalkAlbum {
  public:
    // The folder is made when missing.
    explicit WalkAlbum(const QString& folder);

    // Saves `image` as the next PNG and rewrites the list; false (with error() set) when a file could
    // not be written.
    bool add(const QString& name, const QString& page, const QString& window, const QImage& image,
             const QSize& windowSize, std::optional<QPoint> canvas);
    // Writes `text` into the folder as `name`.
    bool write(const QString& name, const QByteArray& text);
    const QString& error() const { return failure; }

  private:
    QString folder;
    QJsonArray pages;
    QString failure;
};

} // namespace twdemo
