/*
 * Pulls single values and lists out of the XML text of a host's answers, keeping no state between
 * calls. Each walk uses its own forward-only reader and visits start elements in document order,
 * whatever their nesting. A lookup by name takes the first match, while the list functions let an
 * opening element append an entry that the elements after it fill in. A break in the XML ends the
 * walk like a normal end, so what was read before it still counts.
 */
#include "NvHTTP.h"

#include <QDebug>
#include <QXmlStreamReader>

#include <stdexcept>

namespace {

// The reader's element text, never null.
QString elementText(QXmlStreamReader& reader) {
    // Reading leaves the reader on the element's end tag, so the walk continues behind it. An
    // empty title must come back non-null, because checkApp takes a null name for a missing
    // AppTitle.
    QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
    return text.isNull() ? QString(0, QChar()) : text;
}

// Moves to the next start element; false at the end or at a break in the XML.
bool nextStartElement(QXmlStreamReader& reader) {
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            return true;
        }
    }
    return false;
}

// An id of 0 is refused, and toInt also yields 0 for text that is no number. An empty but present
// title passes.
void checkApp(const NvApp& app) {
    if (app.id == 0 || app.name.isNull()) {
        qWarning() << "Invalid applist XML";
        throw std::runtime_error("Invalid applist XML");
    }
}

} // namespace

// Null means that the element is absent or that the XML breaks inside it; a present but empty
// element gives an empty, non-null string. Errors behind the match go unnoticed, since reading
// stops there.
QString NvHTTP::readXmlText(const QString& xml, const QString& name) {
    QXmlStreamReader reader(xml);
    while (nextStartElement(reader)) {
        if (reader.name() == name) {
            const QString text = elementText(reader);
            return reader.hasError() ? QString() : text;
        }
    }
    return QString();
}

QByteArray NvHTTP::readXmlHex(const QString& xml, const QString& name) {
    return QByteArray::fromHex(readXmlText(xml, name).toUtf8());
}

void NvHTTP::verifyResponseStatus(const QString& xml) {
    QXmlStreamReader reader(xml);
    while (nextStartElement(reader)) {
        if (reader.name() != QLatin1String("root")) {
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        // A missing or non-numeric status_code becomes 0 and so ends in the throw below.
        int statusCode = attributes.value(QLatin1String("status_code")).toInt();
        if (statusCode == 200) {
            return;
        }
        QString message = attributes.value(QLatin1String("status_message")).toString();
        // A 401 is thrown but not logged, because getServerInfo reacts to it by asking again over
        // HTTP.
        if (statusCode != 401) {
            qWarning() << "Request failed:" << statusCode << message;
        }
        if (statusCode == -1 && message == QLatin1String("Invalid")) {
            message = tr(
                "Missing audio capture device. Reinstalling GeForce Experience should resolve this error.");
            statusCode = 418;
        }
        throw GfeHttpResponseException(statusCode, message);
    }
    throw GfeHttpResponseException(-1, QStringLiteral("Malformed XML (missing root element)"));
}

int NvHTTP::getCurrentGame(const QString& xml) {
    // The id in currentgame counts only while the state ends in _SERVER_BUSY; in other states the
    // result is 0 even if the element holds an id.
    if (readXmlText(xml, QStringLiteral("state")).endsWith(QLatin1String("_SERVER_BUSY"))) {
        return readXmlText(xml, QStringLiteral("currentgame")).toInt();
    }
    return 0;
}

QList<NvDisplayMode> NvHTTP::getDisplayModeList(const QString& xml) {
    QList<NvDisplayMode> modes;
    QXmlStreamReader reader(xml);
    while (nextStartElement(reader)) {
        const auto name = reader.name();
        if (name == QLatin1String("DisplayMode")) {
            modes.append(NvDisplayMode());
        } else if (modes.isEmpty()) {
            // Values ahead of the first DisplayMode have no entry to go to, and last() must not be
            // called on an empty list.
            continue;
        } else if (name == QLatin1String("Width")) {
            modes.last().width = elementText(reader).toInt();
        } else if (name == QLatin1String("Height")) {
            modes.last().height = elementText(reader).toInt();
        } else if (name == QLatin1String("RefreshRate")) {
            modes.last().refreshRate = elementText(reader).toInt();
        }
    }
    return modes;
}

QList<int> NvHTTP::parseQuad(const QString& text) {
    QList<int> parts;
    if (text.isEmpty()) {
        return parts;
    }
    // Keeping empty parts preserves positions: "7..3" gives 7, 0, 3. A part that is no number also
    // becomes 0.
    for (const QString& part : text.split(QLatin1Char('.'), Qt::KeepEmptyParts)) {
        parts.append(part.toInt());
    }
    return parts;
}

QList<NvApp> NvHTTP::parseAppList(const QString& xml) {
    QList<NvApp> apps;
    QXmlStreamReader reader(xml);
    while (nextStartElement(reader)) {
        const auto name = reader.name();
        if (name == QLatin1String("App")) {
            if (!apps.isEmpty()) {
                checkApp(apps.last());
            }
            apps.append(NvApp());
        } else if (apps.isEmpty()) {
            continue;
        } else if (name == QLatin1String("AppTitle")) {
            apps.last().name = elementText(reader);
        } else if (name == QLatin1String("ID")) {
            apps.last().id = elementText(reader).toInt();
        } else if (name == QLatin1String("IsHdrSupported")) {
            apps.last().hdrSupported = elementText(reader) == QLatin1String("1");
        } else if (name == QLatin1String("IsAppCollectorGame")) {
            apps.last().isAppCollectorGame = elementText(reader) == QLatin1String("1");
        }
    }
    // The walk above tests an entry only when the next begins; the last one gets the same test.
    if (!apps.isEmpty()) {
        checkApp(apps.last());
    }
    return apps;
}
