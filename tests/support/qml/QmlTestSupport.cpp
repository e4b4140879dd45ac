#include "QmlTestSupport.h"

#include "ComputerManagerDouble.h"
#include "SdlGamepadKeyNavigationDouble.h"
#include "StreamingPreferences.h"
#include "StreamMenuDouble.h"
#include "SystemPropertiesDouble.h"
#include "VirtualGamepad.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPalette>
#include <QSettings>
#include <QTcpSocket>

QmlTestSupport::QmlTestSupport(SystemPropertiesDouble* systemProperties,
                               SdlGamepadKeyNavigationDouble* gamepadNavigation,
                               ComputerManagerDouble* computerManager, StreamMenuDouble* streamMenu,
                               VirtualGamepad* gamepad)
    : systemProperties(systemProperties), gamepadNavigation(gamepadNavigation),
      computerManager(computerManager), streamMenu(streamMenu), gamepad(gamepad) {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    connect(&listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            socket->close();
            socket->deleteLater();
            ++connections;
            emit listenerConnectionsChanged();
        }
    });
}

QmlTestSupport::~QmlTestSupport() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void QmlTestSupport::setWindowColor(const QColor& color) {
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::All, QPalette::Window, color);
    QGuiApplication::setPalette(palette);
}

void QmlTestSupport::clearOpenedUrls() {
    urls.clear();
    emit openedUrlsChanged();
}

int QmlTestSupport::listenerPort() {
    if (!listener.isListening() && !listener.listen(QHostAddress::LocalHost, 0)) {
        qWarning("The counting listener could not listen: %s", qPrintable(listener.errorString()));
        return 0;
    }
    return listener.serverPort();
}

bool QmlTestSupport::setSystemProperty(const QString& name, const QVariant& value) {
    return systemProperties->setFact(name, value);
}

void QmlTestSupport::setDisplays(const QVariantList& nativeResolutions, const QVariantList& refreshRates) {
    systemProperties->nativeResolutions.clear();
    for (const QVariant& rect : nativeResolutions) {
        systemProperties->nativeResolutions << rect.toRect();
    }
    systemProperties->safeAreaResolutions = systemProperties->nativeResolutions;
    systemProperties->refreshRates.clear();
    for (const QVariant& rate : refreshRates) {
        systemProperties->refreshRates << rate.toInt();
    }
}

void QmlTestSupport::setSafeAreas(const QVariantList& safeAreaResolutions) {
    systemProperties->safeAreaResolutions.clear();
    for (const QVariant& rect : safeAreaResolutions) {
        systemProperties->safeAreaResolutions << rect.toRect();
    }
}

void QmlTestSupport::resetPreferences() {
    StreamingPreferences* preferences = StreamingPreferences::instance();
    const QMetaObject* meta = preferences->metaObject();
    const bool firstCall = preferencesSnapshot.isEmpty();
    const StreamingPreferences::Language language = preferences->language;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable()) {
            continue;
        }
        if (firstCall) {
            preferencesSnapshot.insert(QLatin1String(property.name()), property.read(preferences));
        } else {
            property.write(preferences, preferencesSnapshot.value(QLatin1String(property.name())));
        }
    }
    preferences->save();
    if (preferences->language != language) {
        preferences->retranslate();
    }
}

QVariantMap QmlTestSupport::storedSettings() const {
    QFile file(QSettings().fileName());
    QVariantMap values;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return values;
    }
    QString section;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            continue;
        }
        QString value = line.mid(equals + 1);
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
            value = value.mid(1, value.size() - 2);
        }
        const QString key = line.left(equals);
        values.insert(section == QLatin1String("General") ? key : section + QLatin1Char('/') + key, value);
    }
    return values;
}

void QmlTestSupport::setConnectedGamepads(int count) {
    gamepadNavigation->connectedGamepads = count;
}

bool QmlTestSupport::setGamepadButton(const QString& name, bool down) {
    return gamepad != nullptr && gamepad->setButton(name, down);
}

int QmlTestSupport::gamepadButtonState(const QString& name) const {
    return gamepad != nullptr ? gamepad->buttonState(name) : -1;
}

void QmlTestSupport::clearCalls() {
    gamepadNavigation->calls.clear();
    computerManager->calls.clear();
    systemProperties->calls.clear();
    streamMenu->calls.clear();
}

void QmlTestSupport::resetStreamMenu() {
    streamMenu->reset();
}

void QmlTestSupport::setStreamMenuSnapshot(const QVariantMap& snapshot) {
    streamMenu->scriptedSnapshot = snapshot;
}

void QmlTestSupport::setStreamMenuRefuses(bool refuses) {
    streamMenu->refuseQuality = refuses;
}

QStringList QmlTestSupport::streamMenuCalls() const {
    return streamMenu->calls;
}

QString QmlTestSupport::environment(const QString& name) const {
    return qEnvironmentVariable(name.toUtf8().constData());
}

QString QmlTestSupport::resolvedFamily(const QString& family) const {
    return QFontInfo(QFont(family)).family();
}

qint64 QmlTestSupport::fileSize(const QString& path) const {
    const QFileInfo file(path);
    return file.exists() ? file.size() : -1;
}

QStringList QmlTestSupport::gamepadCalls() const {
    return gamepadNavigation->calls;
}

QStringList QmlTestSupport::computerManagerCalls() const {
    return computerManager->calls;
}

QStringList QmlTestSupport::systemPropertiesCalls() const {
    return systemProperties->calls;
}

void QmlTestSupport::openUrl(const QUrl& url) {
    urls << url.toString();
    emit openedUrlsChanged();
}
