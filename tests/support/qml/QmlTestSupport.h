// The object the Quick Test setup hands to every test file as the context property "testSupport": the
// application palette's window colour, the URLs handed to the desktop, a counting loopback listener,
// the controls of the native singletons' doubles and of the virtual gamepad, the preferences' settings file,
// the test's environment, and the program's main window, loaded in an engine of its own as start-up loads it.
#pragma once

#include <memory>
#include <vector>

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

class AutoUpdateChecker;
class ComputerManagerDouble;
class QQmlEngine;
class SdlGamepadKeyNavigationDouble;
class SessionDouble;
class StreamMenuDouble;
class SystemPropertiesDouble;
class TarnetTunnelDouble;
class UpdateCheckerDouble;
class VirtualGamepad;

namespace twtest {
class ReleaseServer;
}

class QmlTestSupport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
    Q_PROPERTY(int listenerConnections READ listenerConnections NOTIFY listenerConnectionsChanged)
    Q_PROPERTY(QStringList gamepadCalls READ gamepadCalls)
    Q_PROPERTY(QStringList computerManagerCalls READ computerManagerCalls)
    Q_PROPERTY(QStringList systemPropertiesCalls READ systemPropertiesCalls)
    Q_PROPERTY(QStringList computerModelCalls READ computerModelCalls)
    Q_PROPERTY(QStringList streamMenuCalls READ streamMenuCalls)
    Q_PROPERTY(QStringList updateCheckerCalls READ updateCheckerCalls)
    Q_PROPERTY(QStringList copiedReports READ copiedReports)
    Q_PROPERTY(int quitCount READ quitCount NOTIFY quitCountChanged)
    Q_PROPERTY(QStringList appModelCalls READ appModelCalls)
    Q_PROPERTY(int exitCode READ exitCode NOTIFY quitCountChanged)

  public:
    struct Doubles {
        SystemPropertiesDouble* systemProperties;
        SdlGamepadKeyNavigationDouble* gamepadNavigation;
        ComputerManagerDouble* computerManager;
        TarnetTunnelDouble* tunnel;
        StreamMenuDouble* streamMenu;
        // Null unless the product's singletons are registered.
        VirtualGamepad* gamepad;
    };

    explicit QmlTestSupport(const Doubles& doubles);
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
    // A press and release of a key without a text (such as Hangup) sent to the window.
    Q_INVOKABLE void sendKey(QObject* window, int key);
    // Writes a value to the program's settings store.
    Q_INVOKABLE void setSetting(const QString& key, const QVariant& value);
    // The value of an environment variable, or "" when it is not set.
    Q_INVOKABLE QString environment(const QString& name) const;
    // The size in bytes of a file, or -1 when it does not exist.
    Q_INVOKABLE qint64 fileSize(const QString& path) const;
    // The installed family that the named family resolves to, after the interface's substitutions.
    Q_INVOKABLE QString resolvedFamily(const QString& family) const;

    // Loads "qrc:/gui/main.qml" in a new engine whose root context holds the context properties that
    // start-up sets ("releaseChecker" is the update checker double, "reduceUiMotion" follows
    // TW_REDUCE_UI_MOTION as in the test files' context; "initialView" defaults to the
    // device list, "runConfigChecks" and "invitationStartup" to false), overridden by `context`, and
    // "testSupport". `screen` names the screen the window opens on ("" the primary one). Closes a window
    // opened before; returns the window, or null when the document did not load.
    Q_INVOKABLE QObject* openMainWindow(const QVariantMap& context, const QString& screen);
    // Destroys the main window, its engine, the session doubles and the launcher doubles.
    Q_INVOKABLE void closeMainWindow();
    // Evaluates `expression` in the context of the document that created `object`, with `object` as
    // its scope, so that ids of that document are reachable.
    Q_INVOKABLE QVariant evaluate(QObject* object, const QString& expression);
    // Whether `object` is an instance of the type named as the document that made it names types.
    Q_INVOKABLE bool isInstance(QObject* object, const QString& typeName);
    // Hands an invitation to the main window as the application does: openInvitation invoked with
    // the record as a native map.
    Q_INVOKABLE void deliverInvitation(const QVariantMap& invitation);
    // Quits asked for by the main window's engine (Qt.quit), since it was opened.
    int quitCount() const { return quits; }
    // The exit code of the last of those quits (Qt.quit 0, Qt.exit its code); -1 before the first.
    int exitCode() const { return lastExitCode; }

    // The device rows of every device model double, and their calls.
    Q_INVOKABLE void setDevices(const QVariantList& rows);
    Q_INVOKABLE void updateDevice(int row, const QVariantMap& values);
    Q_INVOKABLE void completePairing(const QVariant& error);
    Q_INVOKABLE void setNextPin(const QString& pin);
    // A session double, owned here until the main window closes (which also drops the next session
    // script); with `diagnostic` the next createDiagnosticSession returns it.
    Q_INVOKABLE QObject* createSession(bool diagnostic);
    // The calls a session double received, in order, as "name(arguments)".
    Q_INVOKABLE QStringList sessionCalls(QObject* session) const;
    // The tunnel double's state; resetTunnel restores the idle tunnel without a configuration.
    Q_INVOKABLE void setTunnel(const QVariantMap& values);
    Q_INVOKABLE void resetTunnel();
    // The tunnel double's stateChanged alone, as its one-second tick emits it, and the reads of its
    // telemetry, history and events and the exports since its reset.
    Q_INVOKABLE void refreshTunnel();
    Q_INVOKABLE QVariantMap tunnelTelemetryReads() const;
    // Opens the StreamMenu double with this object as its session, or resets it; clears its log.
    Q_INVOKABLE void setStreamMenuOpen(bool open);
    Q_INVOKABLE void offerUpdate(const QString& version, const QString& url);
    Q_INVOKABLE void withdrawUpdate();
    Q_INVOKABLE void completeComputerAdd(bool success, bool blocked);
    // A launcher double of the command-line action "stream", "quit" or "pair", owned here until the main
    // window closes, for the context property "launcher"; null for another action.
    Q_INVOKABLE QObject* createLauncher(const QString& action);
    // The calls a launcher double received, in order, as "name(arguments)".
    Q_INVOKABLE QStringList launcherCalls(QObject* launcher) const;
    // The real release checker, for the main window's "releaseChecker", against the release server
    // double on loopback (trusted through the test CA), which offers the release `version` with its
    // installer; the checker's addresses are written to the settings ("updates/releaseWebUrl" is
    // "https://releases.example/client") and a dismissed version is forgotten. Owned here; nothing is
    // asked until its start().
    Q_INVOKABLE QObject* releaseCheckerOffering(const QString& version);

    // The app grid's model double: its rows (shared by every instance) with the app the host runs,
    // one row's change, the host lost, and the outcome of a quit (an undefined error is success).
    Q_INVOKABLE void setApps(const QVariantList& rows, int runningId, const QString& runningName);
    Q_INVOKABLE void updateApp(int row, const QVariantMap& values);
    Q_INVOKABLE void loseComputer();
    Q_INVOKABLE void completeQuit(const QVariant& error);
    // The script every session that the app model double creates from now on gets.
    Q_INVOKABLE void setNextSessionScript(const QVariantMap& script);
    // A session double's script (see SessionDouble::script), and its signals queued in order.
    Q_INVOKABLE void scriptSession(QObject* session, const QVariantMap& script);
    Q_INVOKABLE void emitSessionSignals(QObject* session, const QVariantList& entries);
    // The session double created last; null before the first.
    Q_INVOKABLE QObject* lastSession() const;
    // Writes a box-art picture of the given size into a temporary folder and returns its URL.
    Q_INVOKABLE QString writeBoxArt(int width, int height);
    QStringList appModelCalls() const;

    QStringList openedUrls() const { return urls; }
    int listenerConnections() const { return connections; }
    QStringList gamepadCalls() const;
    QStringList computerManagerCalls() const;
    QStringList systemPropertiesCalls() const;
    QStringList computerModelCalls() const;
    QStringList streamMenuCalls() const;
    QStringList updateCheckerCalls() const;
    QStringList copiedReports() const;

  signals:
    void openedUrlsChanged();
    void listenerConnectionsChanged();
    void quitCountChanged();

  protected:
    // A language change (a translator installed or removed) retranslates the main window's engine as
    // well: the preferences retranslate the test files' engine, which outlives every main window's.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void openUrl(const QUrl& url);

  private:
    // The window, its engine and the session doubles; the launcher doubles stay for the next window.
    void destroyMainWindow();

    SystemPropertiesDouble* systemProperties;
    SdlGamepadKeyNavigationDouble* gamepadNavigation;
    ComputerManagerDouble* computerManager;
    TarnetTunnelDouble* tunnel;
    StreamMenuDouble* streamMenu;
    VirtualGamepad* gamepad;
    std::unique_ptr<UpdateCheckerDouble> updateChecker;
    std::unique_ptr<twtest::ReleaseServer> releaseServer;
    std::unique_ptr<AutoUpdateChecker> realReleaseChecker;
    std::vector<std::unique_ptr<SessionDouble>> sessions;
    std::vector<std::unique_ptr<QObject>> launchers;
    std::unique_ptr<QQmlEngine> windowEngine;
    QObject* mainWindow = nullptr;
    int quits = 0;
    int lastExitCode = -1;
    QStringList urls;
    QVariantMap preferencesSnapshot;
    QTcpServer listener;
    int connections = 0;
    QVariantMap nextSessionScript;
    QTemporaryDir boxArtFolder;
};
