#include "InstanceSocketPath.h"

#include <QStandardPaths>

QString instanceSocketPath(const QString& serverName) {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') + serverName;
}
