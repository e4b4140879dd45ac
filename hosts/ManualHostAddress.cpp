#include "ManualHostAddress.h"

#include "NvHTTP.h"

#include <QHostAddress>
#include <QUrl>

std::optional<NvHostAddress> parseManualHostAddress(const QString& text) {
    const QUrl url = QUrl::fromUserInput(QStringLiteral("tidewatch://") + text);
    if (url.isValid() && !url.host().isEmpty() && url.scheme() == QLatin1String("tidewatch")) {
        return NvHostAddress(url.host(), quint16(url.port(NvHTTP::DEFAULT_HTTP_PORT)));
    }
    const QHostAddress literal(text);
    if (literal.protocol() == QAbstractSocket::IPv6Protocol) {
        return NvHostAddress(text, NvHTTP::DEFAULT_HTTP_PORT);
    }
    return std::nullopt;
}
