/*
 * Writes the pictures and, after each one, the whole page list anew, so a walk that stops early
 * still leaves a list of the pages saved until then.
 */
#include "WalkAlbum.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace twdemo {

WalkAlbum::WalkAlbum(const QString& folder) : folder(folder) {
    QDir().mkpath(folder);
}

bool WalkAlbum::add(const QString& name, const QString& page, const QString& window, const QImage& image,
                    const QSize& windowSize, std::optional<QPoint> canvas) {
    // The number comes from the list's length, padded to two digits: the first page gets "01-",
    // the hundredth "100-". A picture that fails to save is not listed, so the next one takes its
    // number.
    const QString file = QStringLiteral("%1-%2.png").arg(pages.size() + 1, 2, 10, QLatin1Char('0')).arg(name);
    if (image.isNull() || !image.save(QDir(folder).filePath(file))) {
        failure = QStringLiteral("could not write ") + file;
        return false;
    }
    QJsonObject entry{{QStringLiteral("file"), file},
                      {QStringLiteral("page"), page},
                      {QStringLiteral("window"), window},
                      {QStringLiteral("width"), windowSize.width()},
                      {QStringLiteral("height"), windowSize.height()}};
    if (canvas) {
        entry.insert(QStringLiteral("canvas"),
                     QJsonObject{{QStringLiteral("x"), canvas->x()}, {QStringLiteral("y"), canvas->y()}});
    }
    pages.append(entry);
    return write(QStringLiteral("pages.json"), QJsonDocument(pages).toJson());
}

bool WalkAlbum::write(const QString& name, const QByteArray& text) {
    QFile file(QDir(folder).filePath(name));
    // Comparing the sizes also catches a write that stored only part of the text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        failure = QStringLiteral("could not write ") + name;
        return false;
    }
    return true;
}

} // namespace twdemo
