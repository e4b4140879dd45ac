// GoogleTest main of the Qt tests. It prepares the process as start-up does: the QCoreApplication with
// the application's names, the default settings store as an INI file in a temporary folder, HOME and
// the XDG folders in temporary folders, the application paths in normal mode, qtLogHandler writing into
// QtLogCapture, and the client identity made before any request. Built with TW_TEST_GUI_APP, the
// application object is a QGuiApplication, on the offscreen platform unless one is set.
#include "AppPaths.h"
#include "ClientIdentity.h"
#include "LogWriter.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#ifdef TW_TEST_GUI_APP
#include <QGuiApplication>
#endif
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir root;
    if (!root.isValid()) {
        return 2;
    }
    const char* folders[][2] = {{"HOME", "home"},
                                {"XDG_CONFIG_HOME", "config"},
                                {"XDG_DATA_HOME", "data"},
                                {"XDG_STATE_HOME", "state"},
                                {"XDG_CACHE_HOME", "cache"},
                                {"XDG_RUNTIME_DIR", "run"}};
    for (const auto& [variable, name] : folders) {
        const QString path = root.filePath(QLatin1String(name));
        if (!QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            return 2;
        }
        qputenv(variable, QFile::encodeName(path));
    }
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       root.filePath(QStringLiteral("settings")));

#ifdef TW_TEST_GUI_APP
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Game Streaming Project"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));

    redirectLogStream(&twtest::QtLogCapture::instance());
    startLogClock();
    qInstallMessageHandler(qtLogHandler);
    AppPaths::initialize(false);
    ClientIdentity::get();

    const int result = RUN_ALL_TESTS();
    qInstallMessageHandler(nullptr);
    waitForQueuedLogLines();
#ifdef __SANITIZE_ADDRESS__
    // The leak scan runs here, while the process's threads are idle or gone, and not at its exit. There,
    // the application's end wakes Qt's pooled threads, which end detached while the scan's tracer stops
    // and reads every thread, and the tracer dies now and then on a thread in the middle of its end
    // ("Tracer caught signal 11"). What the application still holds here is reachable, as it was before.
    __lsan_do_leak_check();
#endif
    return result;
}
