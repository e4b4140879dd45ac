// Test main of the tunnel tests: one temporary HOME and XDG_RUNTIME_DIR for the whole process (the
// tunnel log path is resolved once per process), QStandardPaths' test mode, and the QCoreApplication
// (built with TW_TUNNEL_TEST_GUI: a QGuiApplication, on the offscreen platform unless one is set).
#include <gtest/gtest.h>
#include <QCoreApplication>
#ifdef TW_TUNNEL_TEST_GUI
#include <QGuiApplication>
#endif
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir root;
    if (!root.isValid()) {
        return 2;
    }
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QString home = root.filePath(QStringLiteral("home"));
    if (!QDir().mkdir(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
        !QDir().mkdir(home)) {
        return 2;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("HOME", QFile::encodeName(home));
    QStandardPaths::setTestModeEnabled(true);
#ifdef TW_TUNNEL_TEST_GUI
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Game Streaming Project"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
    return RUN_ALL_TESTS();
}
