#include "QmlRegistration.h"

#include "ComputerManager.h"
#include "SdlGamepadKeyNavigation.h"
#include "StreamingPreferences.h"
#include "TarnetTunnel.h"

#include <QQmlEngine>

void registerQmlTypes() {
    // The engine owns what these factories create; the tunnel outlives it.
    qmlRegisterSingletonType<ComputerManager>(
        "ComputerManager", 1, 0, "ComputerManager", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
            return new ComputerManager(StreamingPreferences::instance(engine));
        });
    qmlRegisterSingletonType<TarnetTunnel>("TarnetTunnel", 1, 0, "TarnetTunnel",
                                           [](QQmlEngine*, QJSEngine*) -> QObject* {
                                               TarnetTunnel* tunnel = TarnetTunnel::instance();
                                               QJSEngine::setObjectOwnership(tunnel, QJSEngine::CppOwnership);
                                               return tunnel;
                                           });
    qmlRegisterSingletonType<SdlGamepadKeyNavigation>(
        "SdlGamepadKeyNavigation", 1, 0, "SdlGamepadKeyNavigation",
        [](QQmlEngine* engine, QJSEngine*) -> QObject* {
            return new SdlGamepadKeyNavigation(StreamingPreferences::instance(engine));
        });
    // The process-wide preferences, owned by the engine like the other singletons.
    qmlRegisterSingletonType<StreamingPreferences>(
        "StreamingPreferences", 1, 0, "StreamingPreferences",
        [](QQmlEngine* engine, QJSEngine*) -> QObject* { return StreamingPreferences::instance(engine); });
}
