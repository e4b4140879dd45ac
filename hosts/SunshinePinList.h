#pragma once
// The pending pairing requests in the answer of Sunshine's web interface to GET "/api/pin": a JSON
// object whose "pairings" member is an array of objects, each naming one request by its text "id".

#include <QByteArray>
#include <QString>

struct SunshinePinList {
    // Elements of "pairings" with a non-empty id; an answer that is not such an object has none.
    int pendingCount = 0;
    // The first non-empty id, or empty.
    QString firstId;
};

// Walks the "pairings" of `body`; anything that is not an object with an array there counts as empty.
SunshinePinList parseSunshinePinList(const QByteArray& body);

// True when no element of the "pairings" of `body` has the id `pairingId`; false when that request is
// still listed.
bool sunshinePinListLacks(const QByteArray& body, const QString& pairingId);
