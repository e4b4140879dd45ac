#include "StartupIdentity.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QSettings>

#define SDL_MAIN_HANDLED
#include <SDL_main.h>

void announceEntryPoint() {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    SDL_SetMainReady();
}

void setApplicationIdentity() {
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.7"));
    QCoreApplication::setOrganizationName(qEnvironmentVariableIsSet("PEBBLECAST_UI_PREVIEW")
                                              ? QStringLiteral("Pebblecast UI Preview")
                                              : QStringLiteral("Tidewatch Game Streaming Project"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("rowanq.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillfern 青帆"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

bool choosePortableMode() {
    const bool portable = QFile::exists(QDir::currentPath() + QStringLiteral("/portable.dat"));
    if (portable) {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir::currentPath());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QDir::currentPath());
    }
    AppPaths::initialize(portable);
    return portable;
}
