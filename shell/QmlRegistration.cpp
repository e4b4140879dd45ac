#include "QmlRegistration.h"

#include "AppModel.h"
#include "ComputerManager.h"
#include "ComputerModel.h"
#include "SdlGamepadKeyNavigation.h"
#include "Session.h"
#include "StreamingPreferences.h"
#include "StreamMenu.h"
#include "SystemProperties.h"
#include "TarnetTunnel.h"

#include <QQmlEngine>

void registerQmlTypes() {
    qmlRegisterType<ComputerModel>("ComputerModel", 1, 0, "ComputerModel");
    qmlRegisterType<AppModel>("AppModel", 1, 0, "AppModel");
    qmlRegisterUncreatableType<Session>("Session", 1, 0, "Session",
                                        QStringLiteral("Session cannot be created from QML"));
    // The engine owns what these factories create; the tunnel and the stream menu outlive it.
    qmlRegisterSingletonType<ComputerManager>(
        "ComputerManager", 1, 0, "ComputerManager", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
            return new ComputerManager(StreamingPreferences::instance(engine));
        });
    qmlRegisterSingletonType<SystemProperties>(
        "SystemProperties", 1, 0, "SystemProperties",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new SystemProperties(); });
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
    qmlRegisterSingletonType<StreamMenu>("StreamMenu", 1, 0, "StreamMenu",
                                         [](QQmlEngine*, QJSEngine*) -> QObject* {
                                             StreamMenu* menu = StreamMenu::instance();
                                             QJSEngine::setObjectOwnership(menu, QJSEngine::CppOwnership);
                                             return menu;
                                         });
    // The process-wide preferences, owned by the engine like the other singletons.
    qmlRegisterSingletonType<StreamingPreferences>(
        "StreamingPreferences", 1, 0, "StreamingPreferences",
        [](QQmlEngine* engine, QJSEngine*) -> QObject* { return StreamingPreferences::instance(engine); });
}
