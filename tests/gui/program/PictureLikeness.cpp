/*
 * Scores pictures by running ffmpeg and picking the "All:" numbers out of its text. pictureSsim
 * compares two images and reads the summary that ffmpeg prints; clipSsim compares a screenshot
 * with each generated frame and reads a per-frame stats file. Both keep their files in a temporary
 * folder that goes when they return. videoArea is plain geometry and needs no ffmpeg.
 */
#include "PictureLikeness.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace twtest {

namespace {

// Runs ffmpeg with `arguments`; its standard error (where the ssim filter reports), or a null string
// when it failed.
QString ffmpeg(const QStringList& arguments) {
    QProcess process;
    // The ssim summary goes to standard error; merging the channels lets readAll() below return
    // it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner")} + arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        // Null yields no matches in allValues, and clipSsim tests for it before it opens the stats
        // file.
        return {};
    }
    return QString::fromUtf8(process.readAll());
}

// The "All:" values in `text`.
QList<double> allValues(const QString& text) {
    QList<double> values;
    // Takes just the plain ratio: "All:0.987654 (19.08)" gives 0.987654, and the decibel figure in
    // brackets is left out.
    const QRegularExpression all(QStringLiteral("All:([0-9.]+)"));
    for (QRegularExpressionMatchIterator it = all.globalMatch(text); it.hasNext();) {
        values << it.next().captured(1).toDouble();
    }
    return values;
}

} // namespace

double pictureSsim(const QImage& first, const QImage& second) {
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("a.png"));
    const QString b = folder.filePath(QStringLiteral("b.png"));
    // The ssim filter needs inputs of equal size, so a mismatch gives -1 before ffmpeg is run.
    if (!folder.isValid() || first.size() != second.size() || !first.save(a) || !second.save(b)) {
        return -1;
    }
    const QList<double> values = allValues(
        ffmpeg({QStringLiteral("-i"), a, QStringLiteral("-i"), b, QStringLiteral("-lavfi"),
                QStringLiteral("ssim"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")}));
    // The summary comes at the end of the output, hence the last match. The pattern takes no minus
    // sign, so -1 cannot be mistaken for a score.
    return values.isEmpty() ? -1 : values.last();
}

double clipSsim(const QImage& picture, const QRect& area, const GeneratedClipShape& clip,
                const QRectF& part) {
    QTemporaryDir folder;
    const QString shot = folder.filePath(QStringLiteral("shot.png"));
    const QString stats = folder.filePath(QStringLiteral("stats.txt"));
    // The same fractions are applied to the screen area and to the clip. With `area` at (100, 50)
    // sized 640x360 and `part` (0.25, 0, 0.5, 1), `shown` is (260, 50) sized 320x360, and for a
    // 320x180 clip `compared` is (80, 0) sized 160x180.
    const QRect shown = QRectF(area.x() + part.x() * area.width(), area.y() + part.y() * area.height(),
                               part.width() * area.width(), part.height() * area.height())
                            .toRect();
    const QRect compared = QRectF(part.x() * clip.size.width(), part.y() * clip.size.height(),
                                  part.width() * clip.size.width(), part.height() * clip.size.height())
                               .toRect();
    // QImage::copy fills pixels outside the picture with blanks, which would distort the score, so
    // an area that sticks out is refused.
    if (!folder.isValid() || shown.isEmpty() || compared.isEmpty() || !picture.rect().contains(shown) ||
        !picture.copy(shown).save(shot)) {
        return -1;
    }
    // The still picture repeated beside every frame of the clip, both in the clip's scale and pixel format.
    const QString filter = QStringLiteral("[0:v]scale=%1:%2:flags=area,format=yuv420p[shot];"
                                          "[1:v]crop=%1:%2:%3:%4,format=yuv420p[clip];"
                                          "[shot][clip]ssim=shortest=1:stats_file=%5")
                               .arg(compared.width())
                               .arg(compared.height())
                               .arg(compared.x())
                               .arg(compared.y())
                               .arg(stats);
    const QString source = QStringLiteral("testsrc2=size=%1x%2:rate=%3")
                               .arg(clip.size.width())
                               .arg(clip.size.height())
                               .arg(clip.fps);
    // Both inputs are endless, the looped still and the generated pattern; -frames:v ends the run
    // after clip.frames frames.
    if (ffmpeg({QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-framerate"),
                QString::number(clip.fps), QStringLiteral("-i"), shot, QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), source, QStringLiteral("-frames:v"),
                QString::number(clip.frames), QStringLiteral("-lavfi"), filter, QStringLiteral("-f"),
                QStringLiteral("null"), QStringLiteral("-")})
            .isNull()) {
        return -1;
    }
    QFile file(stats);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<double> values = allValues(QString::fromUtf8(file.readAll()));
    // Which frame the screenshot caught is unknown, so the best match over the clip counts.
    return values.isEmpty() ? -1 : *std::max_element(values.begin(), values.end());
}

QRect videoArea(const QSize& window, const QSize& video) {
    // A 320x180 video in a 1280x800 window becomes 1280x720, placed at (0, 40) with equal bars
    // above and below.
    const QSize fitted = video.scaled(window, Qt::KeepAspectRatio);
    return QRect(QPoint((window.width() - fitted.width()) / 2, (window.height() - fitted.height()) / 2),
                 fitted);
}

} // namespace twtest
