#include "NvAddress.h"

QString NvHostAddress::toString() const {
    if (address_.isEmpty()) {
        return QStringLiteral("<NULL>");
    }
    QHostAddress parsed;
    if (parsed.setAddress(address_) && parsed.protocol() == QAbstractSocket::IPv6Protocol) {
        return QStringLiteral("[%1]:%2").arg(address_).arg(port_);
    }
    return QStringLiteral("%1:%2").arg(address_).arg(port_);
}
