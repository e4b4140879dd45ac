// How the launcher doubles record an execute call: "execute(<the manager's class name>)", or
// "execute(null)".
#pragma once

#include <QObject>
#include <QString>

inline QString executeCallText(const QObject* manager) {
    return QStringLiteral("execute(%1)")
        .arg(manager != nullptr ? QLatin1String(manager->metaObject()->className()) : QLatin1String("null"));
}
