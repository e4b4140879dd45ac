// The input bytes as the body of a release reply go through JSON parsing and the release selection
// against a few running versions. An accepted tag must start with "v", match the version rule, be newer
// than the running version, and form a well-formed release page address.
#include "ReleaseSelection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject()) {
        return 0;
    }
    const char* runningVersions[] = {"2.3.7", "2.3.7-test.4", "0.0.1", "999999.999999.999999.999999"};
    for (const char* running : runningVersions) {
        const QString tag = ReleaseSelection::selectRelease(document.object(), QString::fromLatin1(running));
        if (tag.isEmpty()) {
            continue;
        }
        if (!tag.startsWith(QLatin1Char('v')) || ReleaseSelection::parseVersion(tag).isNull() ||
            !ReleaseSelection::isNewerThanRunning(tag, QString::fromLatin1(running))) {
            std::abort();
        }
        const QUrl page(
            ReleaseSelection::releasePageAddress(QStringLiteral("https://pebblecast.example/client"), tag),
            QUrl::StrictMode);
        if (!page.isValid() || page.scheme() != QLatin1String("https") ||
            !page.path().endsWith(QLatin1String("/releases/tag/") + tag)) {
            std::abort();
        }
    }
    return 0;
}
