#include "QmlTestSetup.h"

#include "AppModelDouble.h"
#include "ComputerManagerDouble.h"
#include "ComputerModelDouble.h"
#include "InterfaceFonts.h"
#include "QmlRegistration.h"
#include "QmlTestSupport.h"
#include "SdlGamepadKeyNavigationDouble.h"
#include "SetupDialogDriver.h"
#include "StreamingPreferences.h"
#include "StreamMenuDouble.h"
#include "SystemPropertiesDouble.h"
#include "TarnetTunnelDouble.h"
#include "VirtualGamepad.h"
#include "XvfbDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <QCoreApplication>
#include <QDir>
#include <QJSEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QSurfaceFormat>

namespace {
QmlTestSetup* activeSetup = nullptr;

template <typename T> T* handOver(T* object) {
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}
} // namespace

QmlTestSetup::QmlTestSetup(bool productRegistration)
    : productRegistration(productRegistration), systemProperties(std::make_unique<SystemPropertiesDouble>()),
      gamepadNavigation(std::make_unique<SdlGamepadKeyNavigationDouble>()),
      computerManager(std::make_unique<ComputerManagerDouble>()),
      tunnel(std::make_unique<TarnetTunnelDouble>()), streamMenu(std::make_unique<StreamMenuDouble>()) {
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary folder for HOME\n");
        std::exit(2);
    }
    const char* folders[][2] = {{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_RUNTIME_DIR", "run"}};
    for (const auto& [variable, name] : folders) {
        const QString path = home.filePath(QLatin1String(name));
        if (!QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            std::exit(2);
        }
        qputenv(variable, QFile::encodeName(path));
    }
    if (qEnvironmentVariable("TW_GUI_XVFB") == QLatin1String("1")) {
        display = std::make_unique<twtest::XvfbDisplay>("2560x1600x24");
        if (!display->running()) {
            std::fprintf(stderr, "Xvfb did not start: %s\n", display->error().c_str());
            std::exit(2);
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
        qputenv("QSG_RENDER_LOOP", "basic");
        // The basic loop draws every window with one context, so every window gets the alpha channel
        // that the transparent in-stream menu needs; windows of another configuration fail to draw.
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setAlphaBufferSize(8);
        QSurfaceFormat::setDefaultFormat(format);
    }
    realSingletons = qEnvironmentVariable("TW_GUI_REAL_SINGLETONS") == QLatin1String("1");
    if (realSingletons) {
        qputenv("SDL_VIDEODRIVER", "x11");
        qputenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    }
}

QmlTestSetup::~QmlTestSetup() = default;

void QmlTestSetup::applicationAvailable() {
    QStandardPaths::setTestModeEnabled(true);
    // The program's identity, as start-up sets it: settings land where the program keeps them.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.7"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Game Streaming Project"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("rowanq.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
    substituteInterfaceFonts();
    if (realSingletons) {
        gamepad = std::make_unique<VirtualGamepad>();
        if (!gamepad->attached()) {
            std::fprintf(stderr, "no virtual gamepad: %s\n", qPrintable(gamepad->error()));
            std::exit(2);
        }
    }
    support = std::make_unique<QmlTestSupport>(
        QmlTestSupport::Doubles{systemProperties.get(), gamepadNavigation.get(), computerManager.get(),
                                tunnel.get(), streamMenu.get(), gamepad.get()});
    setupDriver = std::make_unique<SetupDialogDriver>(tunnel.get(), computerManager.get());
    // The stored language's translation, installed as start-up installs it.
    StreamingPreferences::instance(nullptr)->retranslate();
    activeSetup = this;
    if (display || realSingletons || productRegistration) {
        // The program's own registration answers, with the real singletons of this machine. The
        // preferences stay owned by no engine: the test files' engines and the main window's share them.
        handOver(StreamingPreferences::instance(nullptr));
        registerQmlTypes();
        return;
    }
    qmlRegisterSingletonType<SystemPropertiesDouble>(
        "SystemProperties", 1, 0, "SystemProperties",
        [](QQmlEngine*, QJSEngine*) { return handOver(activeSetup->systemProperties.get()); });
    qmlRegisterSingletonType<SdlGamepadKeyNavigationDouble>(
        "SdlGamepadKeyNavigation", 1, 0, "SdlGamepadKeyNavigation",
        [](QQmlEngine*, QJSEngine*) { return handOver(activeSetup->gamepadNavigation.get()); });
    qmlRegisterSingletonType<ComputerManagerDouble>(
        "ComputerManager", 1, 0, "ComputerManager",
        [](QQmlEngine*, QJSEngine*) { return handOver(activeSetup->computerManager.get()); });
    qmlRegisterSingletonType<TarnetTunnelDouble>(
        "TarnetTunnel", 1, 0, "TarnetTunnel",
        [](QQmlEngine*, QJSEngine*) { return handOver(activeSetup->tunnel.get()); });
    qmlRegisterSingletonType<StreamMenuDouble>("StreamMenu", 1, 0, "StreamMenu", [](QQmlEngine*, QJSEngine*) {
        return handOver(activeSetup->streamMenu.get());
    });
    qmlRegisterType<ComputerModelDouble>("ComputerModel", 1, 0, "ComputerModel");
    qmlRegisterType<AppModelDouble>("AppModel", 1, 0, "AppModel");
    // The real preferences on the temporary settings store, registered as start-up registers them but
    // owned by no engine: the test files' engines and the main window's share the one instance.
    qmlRegisterSingletonType<StreamingPreferences>(
        "StreamingPreferences", 1, 0, "StreamingPreferences", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
            return handOver(StreamingPreferences::instance(engine));
        });
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine* engine) {
    // The preferences retranslate the first engine they meet: the test files' engine, which outlives
    // every main window's.
    StreamingPreferences::instance(engine);
    engine->rootContext()->setContextProperty(QStringLiteral("testSupport"), support.get());
    engine->rootContext()->setContextProperty(QStringLiteral("setupDriver"), setupDriver.get());
    const QString reduceUiMotion = qEnvironmentVariable("TW_REDUCE_UI_MOTION");
    if (reduceUiMotion == QLatin1String("true") || reduceUiMotion == QLatin1String("false")) {
        engine->rootContext()->setContextProperty(QStringLiteral("reduceUiMotion"),
                                                  reduceUiMotion == QLatin1String("true"));
    }
}

void QmlTestSetup::cleanupTestCase() {
    support.reset();
}
