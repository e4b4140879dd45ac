#include "StreamMenuDouble.h"

void StreamMenuDouble::setOpen(bool value) {
    if (open != value) {
        open = value;
        emit menuOpenChanged();
    }
}

void StreamMenuDouble::closeMenu() {
    calls << QStringLiteral("closeMenu()");
    setOpen(false);
}
