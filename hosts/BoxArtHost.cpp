/*
 * Copies a host record's connection fields under one lock and decides which uuids may name a
 * folder.
 */
#include "BoxArtHost.h"

#include <QReadLocker>

BoxArtHost BoxArtHost::of(const NvComputer& computer) {
    QReadLocker locker(&computer.lock);
    return {computer.activeAddress, computer.activeHttpsPort, computer.serverCert,
            computer.isNvidiaServerSoftware, computer.uuid};
}

bool BoxArtHost::isUsableUuid(const QString& uuid) {
    if (uuid.isEmpty() || uuid.size() > 64) {
        return false;
    }
    for (const QChar c : uuid) {
        // Compared by ASCII ranges, because QChar's own letter test accepts other alphabets; "a/b"
        // and ".." fail.
        const bool asciiLetterOrDigit =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!asciiLetterOrDigit && c != u'-' && c != u'_') {
            return false;
        }
    }
    return true;
}
