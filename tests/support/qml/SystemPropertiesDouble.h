// The SystemProperties singleton as the QML documents see it, without SDL or a decoder probe: the same
// properties, invokables and signals by name and type, so that a contract test can hold it to the real
// class's meta-object. Tests set its constants, notifying properties and display lists through the
// plain C++ members below, never through the QML interface.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class SystemPropertiesDouble : public QObject {
    Q_OBJECT

    Q_PROPERTY(bool isRunningWayland READ isRunningWayland CONSTANT)
    Q_PROPERTY(bool isRunningXWayland READ isRunningXWayland CONSTANT)
    Q_PROPERTY(bool isWow64 READ isWow64 CONSTANT)
    Q_PROPERTY(bool isDarwin READ isDarwin CONSTANT)
    Q_PROPERTY(QString friendlyNativeArchName READ friendlyNativeArchName CONSTANT)
    Q_PROPERTY(bool hasDesktopEnvironment READ hasDesktopEnvironment CONSTANT)
    Q_PROPERTY(bool hasBrowser READ hasBrowser CONSTANT)
    Q_PROPERTY(bool hasDiscordIntegration READ hasDiscordIntegration CONSTANT)
    Q_PROPERTY(bool usesMaterial3Theme READ usesMaterial3Theme CONSTANT)
    Q_PROPERTY(QString versionString READ versionString CONSTANT)
    Q_PROPERTY(
        bool hasHardwareAcceleration MEMBER hasHardwareAcceleration NOTIFY hasHardwareAccelerationChanged)
    Q_PROPERTY(
        bool rendererAlwaysFullScreen MEMBER rendererAlwaysFullScreen NOTIFY rendererAlwaysFullScreenChanged)
    Q_PROPERTY(QString unmappedGamepads MEMBER unmappedGamepads NOTIFY unmappedGamepadsChanged)
    Q_PROPERTY(QSize maximumResolution MEMBER maximumResolution NOTIFY maximumResolutionChanged)
    Q_PROPERTY(bool supportsHdr MEMBER supportsHdr NOTIFY supportsHdrChanged)

  public:
    SystemPropertiesDouble();

    // The entry at the index, or an empty rectangle (width 0) outside the list, as the real class answers.
    Q_INVOKABLE QRect getNativeResolution(int displayIndex);
    Q_INVOKABLE QRect getSafeAreaResolution(int displayIndex);
    // The entry at the index, or 0 outside the list.
    Q_INVOKABLE int getRefreshRate(int displayIndex);
    // Recorded in calls, nothing else.
    Q_INVOKABLE void startAsyncLoad();
    Q_INVOKABLE void waitForAsyncLoad();
    Q_INVOKABLE void refreshDisplays();

    // Sets a property by name: a notifying one through its write (which signals only a change), a
    // constant one in place (documents read it when they are created). False for an unknown name.
    bool setFact(const QString& name, const QVariant& value);

    // The constants, by property name; they start at this machine's likely values (a desktop on x64).
    QVariantMap constants;
    QList<QRect> nativeResolutions;
    QList<QRect> safeAreaResolutions;
    QList<int> refreshRates;
    // The invokables called, in order, as "name(arguments)".
    QStringList calls;

  signals:
    void unmappedGamepadsChanged();
    void hasHardwareAccelerationChanged();
    void rendererAlwaysFullScreenChanged();
    void maximumResolutionChanged();
    void supportsHdrChanged();

  private:
    bool isRunningWayland() const { return constants.value(QStringLiteral("isRunningWayland")).toBool(); }
    bool isRunningXWayland() const { return constants.value(QStringLiteral("isRunningXWayland")).toBool(); }
    bool isWow64() const { return constants.value(QStringLiteral("isWow64")).toBool(); }
    bool isDarwin() const { return constants.value(QStringLiteral("isDarwin")).toBool(); }
    QString friendlyNativeArchName() const {
        return constants.value(QStringLiteral("friendlyNativeArchName")).toString();
    }
    bool hasDesktopEnvironment() const {
        return constants.value(QStringLiteral("hasDesktopEnvironment")).toBool();
    }
    bool hasBrowser() const { return constants.value(QStringLiteral("hasBrowser")).toBool(); }
    bool hasDiscordIntegration() const {
        return constants.value(QStringLiteral("hasDiscordIntegration")).toBool();
    }
    bool usesMaterial3Theme() const { return constants.value(QStringLiteral("usesMaterial3Theme")).toBool(); }
    QString versionString() const { return constants.value(QStringLiteral("versionString")).toString(); }

    bool hasHardwareAcceleration = true;
    bool rendererAlwaysFullScreen = false;
    QString unmappedGamepads;
    QSize maximumResolution{0, 0};
    bool supportsHdr = true;
};
