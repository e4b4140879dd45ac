#include "SessionDouble.h"

void SessionDouble::setMenuOpen(bool open) {
    calls << QStringLiteral("setMenuOpen(%1)").arg(open ? QStringLiteral("true") : QStringLiteral("false"));
}

void SessionDouble::disconnectForSwitch() {
    calls << QStringLiteral("disconnectForSwitch()");
}
