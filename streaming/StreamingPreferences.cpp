#include "StreamingPreferences.h"

#include <QSettings>

QReadWriteLock StreamingPreferences::instanceLock;
StreamingPreferences* StreamingPreferences::s_instance = nullptr;

StreamingPreferences::StreamingPreferences(QQmlEngine* engine) : qmlEngine(engine) {}

StreamingPreferences* StreamingPreferences::instance(QQmlEngine* engine) {
    {
        QReadLocker readLocker(&instanceLock);
        if (s_instance != nullptr && (s_instance->qmlEngine != nullptr || engine == nullptr)) {
            return s_instance;
        }
    }

    QWriteLocker writeLocker(&instanceLock);
    if (s_instance == nullptr) {
        auto* created = new StreamingPreferences(engine);
        created->load();
        s_instance = created;
    } else if (s_instance->qmlEngine == nullptr) {
        s_instance->qmlEngine = engine;
    }
    return s_instance;
}

void StreamingPreferences::load() {
    QSettings settings;
    detectNetworkBlocking = settings.value("detectnetblocking", false).toBool();
}
