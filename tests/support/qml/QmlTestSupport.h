// The object the Quick Test setup hands to every test file as the context property "testSupport": the
// application palette's window colour, the URLs handed to the desktop, a counting loopback listener,
// the controls of the native singletons' doubles, the preferences' settings file and the test's
// environment.
#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

class ComputerManagerDouble;
class SdlGamepadKeyNavigationDouble;
class StreamMenuDouble;
class SystemPropertiesDouble;
class VirtualGamepad;

class QmlTestSupport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
    Q_PROPERTY(int listenerConnections READ listenerConnections NOTIFY listenerConnectionsChanged)
    Q_PROPERTY(QStringList gamepadCalls READ gamepadCalls)
    Q_PROPERTY(QStringList computerManagerCalls READ computerManagerCalls)
    Q_PROPERTY(QStringList systemPropertiesCalls READ systemPropertiesCalls)
    Q_PROPERTY(QStringList streamMenuCalls READ streamMenuCalls)

  public:
    // `gamepad` is null unless the product's singletons are registered.
    QmlTestSupport(SystemPropertiesDouble* systemProperties, SdlGamepadKeyNavigationDouble* gamepadNavigation,
                   ComputerManagerDouble* computerManager, StreamMenuDouble* streamMenu,
                   VirtualGamepad* gamepad);
    ~QmlTestSupport() override;

    // Sets the application palette's window colour; SystemPalette, and with it every Theme, follows.
    Q_INVOKABLE void setWindowColor(const QColor& color);
    Q_INVOKABLE void clearOpenedUrls();
    // Listens on 127.0.0.1 at an ephemeral port (once) and returns the port; connections are counted.
    Q_INVOKABLE int listenerPort();
    // Sets a property of the SystemProperties double by name; false for an unknown name.
    Q_INVOKABLE bool setSystemProperty(const QString& name, const QVariant& value);
    // The displays of the double; the safe areas equal the native sizes until setSafeAreas.
    Q_INVOKABLE void setDisplays(const QVariantList& nativeResolutions, const QVariantList& refreshRates);
    Q_INVOKABLE void setSafeAreas(const QVariantList& safeAreaResolutions);
    // Writes the preferences as first loaded in this process back into the preferences object and
    // saves them, so that a test starts from the defaults with the file holding them. A changed
    // language installs its translation again.
    Q_INVOKABLE void resetPreferences();
    // The settings file as it lies on disk: every "key=value" line, keyed "section/key" outside the
    // [General] section, with the value's text as written (quotes removed).
    Q_INVOKABLE QVariantMap storedSettings() const;
    Q_INVOKABLE void setConnectedGamepads(int count);
    // The StreamMenu double: detached and closed with an empty script and log; the snapshot it gives
    // while open; whether the session refuses a quality change.
    Q_INVOKABLE void resetStreamMenu();
    Q_INVOKABLE void setStreamMenuSnapshot(const QVariantMap& snapshot);
    Q_INVOKABLE void setStreamMenuRefuses(bool refuses);
    // Presses (down) or releases a game-controller button of the virtual pad by SDL's name ("a",
    // "dpdown", ...); false without a pad or for an unknown name. SDL takes the new state at its next
    // joystick update.
    Q_INVOKABLE bool setGamepadButton(const QString& name, bool down);
    // The button's state as SDL's last joystick update took it (1 pressed, 0 released), -1 without a
    // pad or for an unknown name.
    Q_INVOKABLE int gamepadButtonState(const QString& name) const;
    Q_INVOKABLE void clearCalls();
    // The value of an environment variable, or "" when it is not set.
    Q_INVOKABLE QString environment(const QString& name) const;
    // The size in bytes of a file, or -1 when it does not exist.
    Q_INVOKABLE qint64 fileSize(const QString& path) const;
    // The installed family that the named family resolves to, after the interface's substitutions.
    Q_INVOKABLE QString resolvedFamily(const QString& family) const;

    QStringList openedUrls() const { return urls; }
    int listenerConnections() const { return connections; }
    QStringList gamepadCalls() const;
    QStringList computerManagerCalls() const;
    QStringList systemPropertiesCalls() const;
    QStringList streamMenuCalls() const;

  signals:
    void openedUrlsChanged();
    void listenerConnectionsChanged();

  private slots:
    void openUrl(const QUrl& url);

  private:
    SystemPropertiesDouble* systemProperties;
    SdlGamepadKeyNavigationDouble* gamepadNavigation;
    ComputerManagerDouble* computerManager;
    StreamMenuDouble* streamMenu;
    VirtualGamepad* gamepad;
    QStringList urls;
    QVariantMap preferencesSnapshot;
    QTcpServer listener;
    int connections = 0;
};
