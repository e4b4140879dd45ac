#include "TarnetTunnel.h"

TarnetTunnel::TarnetTunnel(QObject* parent) : QObject(parent) {}

Invitation TarnetTunnel::parseInvitation(const QString& input) const {
    QString text = input.trimmed();
    const QString webPrefix = InvitationLink::webPagePrefix();
    if (text.startsWith(webPrefix)) {
        text = QLatin1String(InvitationLink::PREFIX) + text.mid(webPrefix.size());
    }
    return InvitationLink::parse(text);
}
