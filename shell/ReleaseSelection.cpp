#include "ReleaseSelection.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

namespace ReleaseSelection {

QVersionNumber parseVersion(const QString& text) {
    static const QRegularExpression rule(
        QStringLiteral("\\A[vV]?([0-9]{1,6}\\.[0-9]{1,6}\\.[0-9]{1,6}(?:\\.[0-9]{1,6})?)\\z"));
    const QRegularExpressionMatch match = rule.match(text.trimmed());
    if (!match.hasMatch()) {
        return {};
    }
    QList<int> segments;
    for (const QStringView segment : match.capturedView(1).split(QLatin1Char('.'))) {
        segments.append(segment.toInt());
    }
    return QVersionNumber(std::move(segments)).normalized();
}

bool isNewerThanRunning(const QString& candidate, const QString& runningVersion) {
    static const QRegularExpression testSuffix(QStringLiteral("-test\\.[0-9]{1,6}\\z"));
    QString running = runningVersion;
    const QRegularExpressionMatch suffix = testSuffix.match(running);
    const bool testBuild = suffix.hasMatch();
    if (testBuild) {
        running.truncate(suffix.capturedStart());
    }
    const QVersionNumber runningNumber = parseVersion(running);
    const QVersionNumber candidateNumber = parseVersion(candidate);
    if (runningNumber.isNull() || candidateNumber.isNull()) {
        return false;
    }
    const int order = QVersionNumber::compare(candidateNumber, runningNumber);
    return order > 0 || (order == 0 && testBuild);
}

QString selectRelease(const QJsonObject& release, const QString& runningVersion) {
    const QJsonValue draft = release.value(QLatin1String("draft"));
    const QJsonValue prerelease = release.value(QLatin1String("prerelease"));
    if (!draft.isBool() || draft.toBool() || !prerelease.isBool() || prerelease.toBool()) {
        return {};
    }
    // The tag goes into the offered version and the page address as it is, so the white space that the
    // version rule trims would reach both.
    const QString tag = release.value(QLatin1String("tag_name")).toString();
    if (!tag.startsWith(QLatin1Char('v')) || tag != tag.trimmed() ||
        !isNewerThanRunning(tag, runningVersion)) {
        return {};
    }
    const QJsonArray assets = release.value(QLatin1String("assets")).toArray();
    for (const QJsonValue& value : assets) {
        const QJsonObject asset = value.toObject();
        if (asset.value(QLatin1String("name")).toString() == QLatin1String(INSTALLER_ASSET) &&
            asset.value(QLatin1String("state")).toString() == QLatin1String("uploaded") &&
            asset.value(QLatin1String("size")).toDouble(0) > 0) {
            return tag;
        }
    }
    return {};
}

QString releasePageAddress(const QString& releaseWebUrl, const QString& tag) {
    return releaseWebUrl + QLatin1String("/releases/tag/") + tag;
}

} // namespace ReleaseSelection
