#pragma once

// The process-wide persistent user settings of streaming and of the interface, loaded from the default
// settings store when the object is created.
#include <QObject>
#include <QReadWriteLock>

class QQmlEngine;

class StreamingPreferences : public QObject {
    Q_OBJECT

    Q_PROPERTY(bool detectNetworkBlocking MEMBER detectNetworkBlocking NOTIFY detectNetworkBlockingChanged)

  public:
    // The one instance, created and loaded on the first call; the first non-null engine is kept for
    // retranslation. Safe to call from any thread.
    static StreamingPreferences* instance(QQmlEngine* engine = nullptr);

    // Run the port-reachability test when a manually added host cannot be reached.
    bool detectNetworkBlocking = false;

  signals:
    void detectNetworkBlockingChanged();

  private:
    explicit StreamingPreferences(QQmlEngine* engine);

    void load();

    QQmlEngine* qmlEngine;

    static QReadWriteLock instanceLock;
    static StreamingPreferences* s_instance;
};
