// Decodes arbitrary text as an invitation link, directly and as typed by a user. Any map accepted must
// satisfy the port and key rules when they are checked again here, independently of the decoder.
#include "InvitationLink.h"
#include "TarnetTunnel.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <QVariant>

namespace {

bool isPort(const QVariant& value) {
    const int type = value.typeId();
    if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::Double) {
        return false;
    }
    const double number = value.toDouble();
    // Comparing with the truncated value refuses fractions such as 80.5, and NaN, which equals
    // nothing; 65536 fails the upper bound.
    return std::trunc(number) == number && number >= 1 && number <= 65535;
}

bool isKey(const QVariant& value, bool mustBeLong) {
    if (value.typeId() != QMetaType::QString) {
        return false;
    }
    const QString key = value.toString();
    // Lengths count UTF-16 units: 1 to 64, or 12 to 64 when mustBeLong is set.
    if (key.isEmpty() || key.size() > 64 || (mustBeLong && key.size() < 12)) {
        return false;
    }
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                             u == '_' || u == '.' || u == '@' || u == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

void checkAccepted(const Invitation& invitation) {
    // An empty map carries no invitation, so there is nothing to hold to the rules.
    if (invitation.isEmpty()) {
        return;
    }
    // One of the three signs is enough: an 11-character key passes in a plain invitation but
    // aborts once "probe" is present.
    const bool longKey =
        invitation.value(QStringLiteral("route")).toString() == QLatin1String("public-ipv6") ||
        invitation.contains(QStringLiteral("ip6")) || invitation.contains(QStringLiteral("probe"));
    if (!isPort(invitation.value(QStringLiteral("tcp"))) ||
        !isPort(invitation.value(QStringLiteral("udp"))) ||
        !isKey(invitation.value(QStringLiteral("key")), longKey)) {
        abort();
    }
    if (invitation.contains(QStringLiteral("alt6"))) {
        const QVariantMap alt6 = invitation.value(QStringLiteral("alt6")).toMap();
        // An "alt6" that is not a map converts to an empty one and fails the size test. The third
        // entry is only counted, not examined.
        if (alt6.size() != 3 || !isPort(alt6.value(QStringLiteral("tcp"))) ||
            !isPort(alt6.value(QStringLiteral("udp")))) {
            abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkAccepted(InvitationLink::parse(text));
    // Built once and reused for every later input.
    static const TarnetTunnel tunnel;
    checkAccepted(tunnel.parseInvitation(text));
    return 0;
}
