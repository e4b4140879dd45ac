#include "SunshinePinList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonArray pairingsOf(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("pairings")).toArray();
}

QString idOf(const QJsonValue& element) {
    return element.toObject().value(QStringLiteral("id")).toString();
}

} // namespace

SunshinePinList parseSunshinePinList(const QByteArray& body) {
    SunshinePinList list;
    for (const QJsonValue& element : pairingsOf(body)) {
        const QString id = idOf(element);
        if (id.isEmpty()) {
            continue;
        }
        if (list.pendingCount++ == 0) {
            list.firstId = id;
        }
    }
    return list;
}

bool sunshinePinListLacks(const QByteArray& body, const QString& pairingId) {
    for (const QJsonValue& element : pairingsOf(body)) {
        if (idOf(element) == pairingId) {
            return false;
        }
    }
    return true;
}
