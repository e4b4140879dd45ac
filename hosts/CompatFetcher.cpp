/*
 * Compares a host's dotted version with the newest supported one from the settings, number by
 * number from the left. The first part that differs decides, and whatever cannot be compared lets
 * the host through.
 */
#include "CompatFetcher.h"

#include <QDebug>
#include <QSettings>
#include <QStringList>

namespace {

constexpr auto KEY_LATEST_SUPPORTED_VERSION = "latestsupportedversion-v1";

// The part at `index` as a number; a missing part is 0, an unreadable or negative one -1.
qlonglong versionPart(const QStringList& parts, qsizetype index) {
    if (index >= parts.size()) {
        return 0;
    }
    bool ok = false;
    const qlonglong value = parts[index].toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

} // namespace

bool CompatFetcher::isGfeVersionSupported(const QString& gfeVersion) {
    if (gfeVersion.trimmed().isEmpty()) {
        return true;
    }
    const QString latest = QSettings().value(KEY_LATEST_SUPPORTED_VERSION).toString();
    if (latest.isEmpty()) {
        return true;
    }

    const QStringList hostParts = gfeVersion.split(QLatin1Char('.'));
    const QStringList latestParts = latest.split(QLatin1Char('.'));
    if (hostParts.size() < 2) {
        qWarning() << "Failed to parse GFE version:" << gfeVersion;
        return true;
    }
    if (latestParts.size() < 2) {
        qWarning() << "Failed to parse latest supported version:" << latest;
        return true;
    }

    const qsizetype count = qMax(hostParts.size(), latestParts.size());
    for (qsizetype i = 0; i < count; i++) {
        // Parts are read only as far as needed: against 3.20, host 3.21.x is refused at 21 > 20
        // before the x is read, while 3.20.x reaches it and counts as supported. Numbers are
        // compared, not text, so 3.9 is older than 3.20.
        const qlonglong hostPart = versionPart(hostParts, i);
        if (hostPart < 0) {
            qWarning() << "Failed to parse GFE version:" << gfeVersion;
            return true;
        }
        const qlonglong latestPart = versionPart(latestParts, i);
        if (latestPart < 0) {
            qWarning() << "Failed to parse latest supported version:" << latest;
            return true;
        }
        if (hostPart < latestPart) {
            return true;
        }
        if (hostPart > latestPart) {
            qWarning() << "GFE version" << gfeVersion << "is not supported by this version of Tidewatch";
            return false;
        }
    }
    return true;
}
