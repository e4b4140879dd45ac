#include "SystemPropertiesDouble.h"

#include <QMetaProperty>

SystemPropertiesDouble::SystemPropertiesDouble()
    : constants{{QStringLiteral("isRunningWayland"), false},
                {QStringLiteral("isRunningXWayland"), false},
                {QStringLiteral("isWow64"), false},
                {QStringLiteral("isDarwin"), false},
                {QStringLiteral("friendlyNativeArchName"), QStringLiteral("x64")},
                {QStringLiteral("hasDesktopEnvironment"), true},
                {QStringLiteral("hasBrowser"), true},
                {QStringLiteral("hasDiscordIntegration"), true},
                {QStringLiteral("usesMaterial3Theme"), false},
                {QStringLiteral("versionString"), QStringLiteral("2.3.7")}} {}

QRect SystemPropertiesDouble::getNativeResolution(int displayIndex) {
    calls << QStringLiteral("getNativeResolution(%1)").arg(displayIndex);
    return nativeResolutions.value(displayIndex);
}

QRect SystemPropertiesDouble::getSafeAreaResolution(int displayIndex) {
    calls << QStringLiteral("getSafeAreaResolution(%1)").arg(displayIndex);
    return safeAreaResolutions.value(displayIndex);
}

int SystemPropertiesDouble::getRefreshRate(int displayIndex) {
    calls << QStringLiteral("getRefreshRate(%1)").arg(displayIndex);
    return refreshRates.value(displayIndex);
}

void SystemPropertiesDouble::startAsyncLoad() {
    calls << QStringLiteral("startAsyncLoad()");
}

void SystemPropertiesDouble::waitForAsyncLoad() {
    calls << QStringLiteral("waitForAsyncLoad()");
}

void SystemPropertiesDouble::refreshDisplays() {
    calls << QStringLiteral("refreshDisplays()");
}

bool SystemPropertiesDouble::setFact(const QString& name, const QVariant& value) {
    if (constants.contains(name)) {
        constants.insert(name, value);
        return true;
    }
    const int index = metaObject()->indexOfProperty(name.toUtf8().constData());
    return index >= 0 && metaObject()->property(index).isWritable() &&
           setProperty(name.toUtf8().constData(), value);
}
