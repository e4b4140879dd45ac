#include "UpdateCheckerDouble.h"

void UpdateCheckerDouble::start() {
    calls << QStringLiteral("start()");
}

void UpdateCheckerDouble::dismiss(const QString& version) {
    calls << QStringLiteral("dismiss(%1)").arg(version);
    emit noUpdateAvailable();
}
