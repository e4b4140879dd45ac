// The program's start-up and shutdown, in one function so that the order of the steps stays visible.
// The steps themselves live in startup/; the numbers in the comments are the steps' own order.
#include "AppPaths.h"
#include "AutoUpdateChecker.h"
#include "ClientIdentity.h"
#include "ComputerManager.h"
#include "GlobalCommandLineParser.h"
#include "InvitationLink.h"
#include "LogWriter.h"
#include "NvApp.h"
#include "platform/InterfaceFonts.h"
#include "platform/InterruptSignals.h"
#include "QmlRegistration.h"
#include "Session.h"
#include "SingleInstanceGuard.h"
#include "startup/StartupEnvironment.h"
#include "startup/StartupIdentity.h"
#include "startup/StartupLogging.h"
#include "startup/StartupModes.h"
#include "startup/StartupSdl.h"
#include "startup/StartupTunnel.h"
#include "StreamingPreferences.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtDebug>
#include <QThreadPool>
#include <QTimer>

#include <SDL.h>

#include <memory>

namespace {

constexpr int RELEASE_CHECK_DELAY_MS = 2500;
constexpr int RELEASE_CHECK_INTERVAL_MS = 86400000;

bool streamRunning() {
    return Session::activeSession.load() != nullptr;
}

// The arguments as QStringList before the application exists (for the list action's platform choice).
QStringList argumentList(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; i++) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    // 1 to 4: identity, portable mode, the QML cache.
    announceEntryPoint();
    setApplicationIdentity();
    choosePortableMode();
    setQmlDiskCachePath(AppPaths::getQmlCacheDir());

    // 5 to 9: logging.
    const StandardHandles handles = readStandardHandles();
    startLogging(handles);

    // 11 to 17: the libraries' settings, then SDL.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    applyForcedGles();
    requestAlphaSurfaces();
    setEglVariables();
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    qRegisterMetaType<NvApp>("NvApp");
    setHintsBeforeSdl();
    {
        const QStringList early = argumentList(argc, argv);
        if (early.value(1) != QLatin1String("--open-link") &&
            GlobalCommandLineParser().parse(early) == LM_LIST) {
            useHeadlessPlatformWithoutDisplay();
        }
    }
    if (startSdl() != 0) {
        return -1;
    }
    setHintsAfterSdl();

    // 18 to 21: the application, the command line and the single-instance guard.
    // A widgets application: the tray icon falls back to Qt's XEmbed tray only with Qt Widgets.
    auto application = std::make_unique<QApplication>(argc, argv);
    watchInterruptSignals(application.get(), streamRunning);
    auto parser = std::make_unique<GlobalCommandLineParser>();
    QStringList arguments = QCoreApplication::arguments();
    const bool invitationStart = arguments.value(1) == QLatin1String("--open-link");
    LaunchMode mode = LM_GUI;
    if (invitationStart) {
        if (arguments.size() != 3) {
            return 2;
        }
        pendingInvitation = InvitationLink::parse(arguments.at(2));
        if (pendingInvitation.isEmpty()) {
            return 2;
        }
    } else {
        mode = parser->parse(arguments);
    }
    if (mode == LM_GUI && handOffToRunningInstance(invitationStart ? arguments.at(2) : QString())) {
        return 0;
    }

    // 22: the tunnel.
    startTunnel(invitationStart);

    // 23 to 30.
    if (mode == LM_LIST) {
        setQuietLogging();
    }
    SDL_version running;
    SDL_GetVersion(&running);
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Compiled with SDL %d.%d.%d", SDL_MAJOR_VERSION,
                SDL_MINOR_VERSION, SDL_PATCHLEVEL);
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Running with SDL %d.%d.%d", running.major, running.minor,
                running.patch);
    if (const char* sdl3 = SDL_GetHint("SDL3_VERSION"); sdl3 != nullptr && *sdl3 != '\0') {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "SDL3 version: %s", sdl3);
    }
    StreamingPreferences::instance(nullptr)->retranslate();
    selectSdlVideoDriver(QGuiApplication::platformName());
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/res/brand.svg")));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_FILE_NAME));
    setWindowClassVariables(DESKTOP_FILE_NAME);
    registerQmlTypes();
    substituteInterfaceFonts();
    ClientIdentity::get();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    setMaterialVariables();

    // 31 to 36: the mode's objects, the release checker, the engine. The action's parser runs before
    // the engine exists, so that its help or error ends a process that holds no QML engine.
    ModeSetup setup = prepareLaunchMode(mode, arguments, application.get());
    auto checker = std::make_unique<AutoUpdateChecker>();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("releaseChecker"), checker.get());
    context->setContextProperty(QStringLiteral("reduceUiMotion"), false);
    context->setContextProperty(QStringLiteral("invitationStartup"), invitationStart);
    if (mode != LM_LIST) {
        if (setup.launcher != nullptr) {
            context->setContextProperty(QStringLiteral("launcher"), setup.launcher);
        }
        context->setContextProperty(QStringLiteral("initialView"), setup.initialView);
        context->setContextProperty(QStringLiteral("runConfigChecks"), mode == LM_GUI);
        engine->load(QUrl(QStringLiteral("qrc:/gui/main.qml")));
        if (engine->rootObjects().isEmpty()) {
            engine.reset();
            checker.reset();
            return -1;
        }
        rootWindow = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
        if (mode == LM_GUI) {
            QTimer::singleShot(0, rootWindow, openPendingInvitation);
            if (!qEnvironmentVariableIsSet("PEBBLECAST_UI_PREVIEW")) {
                QTimer::singleShot(RELEASE_CHECK_DELAY_MS, checker.get(), &AutoUpdateChecker::start);
                auto* daily = new QTimer(checker.get());
                QObject::connect(daily, &QTimer::timeout, checker.get(), &AutoUpdateChecker::start);
                daily->start(RELEASE_CHECK_INTERVAL_MS);
            }
        }
        context->setContextProperty(QStringLiteral("trayAvailable"), true);
        QGuiApplication::setQuitOnLastWindowClosed(false);
        qInfo().noquote() << QStringLiteral("Pebblecast: 关闭窗口将最小化到托盘（托盘右键可退出）");
    }

    // 37: the event loop.
    int result = QCoreApplication::exec();

    // Shutdown.
    QThreadPool::globalInstance()->waitForDone(30000);
    stopLogging();
    if (mode == LM_LIST) {
        // The list launcher's box-art fetches and the registry's threads and pending save need the
        // application, so both go first, where the engine would go.
        delete setup.launcher;
        setup.listManager.reset();
    }
    engine.reset();
    checker.reset();
    arguments.clear();
    parser.reset();
    application.reset();
    if (const int signal = receivedInterruptSignal(); signal != 0) {
        result = 128 + signal;
    }
    return result;
}
