#pragma once
// What a box-art fetch needs of a host record, copied when the fetch is queued, so that the fetch never
// reads a record that may be deleted meanwhile.

#include "NvAddress.h"
#include "NvComputer.h"

#include <QSslCertificate>
#include <QString>

struct BoxArtHost {
    NvHostAddress address;
    quint16 httpsPort = 0;
    QSslCertificate serverCert;
    bool isNvidiaServerSoftware = false;
    QString uuid;

    // The fields of the record, under its read lock.
    static BoxArtHost of(const NvComputer& computer);

    // True when the uuid can name the host's folder: 1 to 64 letters, digits, '-' and '_'.
    static bool isUsableUuid(const QString& uuid);
};
