// The test harness's main window, in place of the product's: it prints what start-up hands it (the
// context properties, the interface font, invitations, its activation) and, in the command-line modes,
// runs the launcher as the command-line pages will, printing each of its signals. Every line begins with
// "harness: ".
import QtQuick
import QtQuick.Controls
import ComputerManager 1.0

ApplicationWindow {
    id: window
    width: 320
    height: 240
    visible: true

    property bool closedOnce: false
    // The stream launcher's session, held while it streams; the engine owns it.
    property var session: null
    property bool quitConfirmed: false

    function say(text) {
        console.info("harness: " + text)
    }

    function openInvitation(data) {
        say("invitation " + JSON.stringify(data))
    }

    function runLauncher() {
        launcher.searchingComputer.connect(function () { say("searchingComputer") })
        launcher.failed.connect(function (text) {
            console.error("harness: failed " + text)
            Qt.exit(1)
        })
        if (launcher.pairing) {
            launcher.pairing.connect(function (pcName, pin) { say("pairing " + pcName + " " + pin) })
            launcher.success.connect(function () {
                say("success")
                Qt.exit(0)
            })
        }
        if (launcher.quittingApp) {
            launcher.quittingApp.connect(function () { say("quittingApp") })
        }
        if (launcher.sessionCreated) {
            launcher.searchingApp.connect(function () { say("searchingApp") })
            // The stream page asks; the harness confirms the quit once.
            launcher.appQuitRequired.connect(function (appName) {
                say("appQuitRequired " + appName)
                if (!quitConfirmed) {
                    quitConfirmed = true
                    launcher.quitRunningApp()
                }
            })
            launcher.sessionCreated.connect(function (appName, created) {
                say("sessionCreated " + appName)
                startSession(created)
            })
        }
        ComputerManager.startPolling()
        launcher.execute(ComputerManager)
        say("executed " + launcher.isExecuted())
    }

    // The interface's font family as start-up resolves it.
    Text {
        id: interfaceFont
        font.family: "Microsoft YaHei UI"
        text: "青帆"
    }

    // Streams as the stream page will: initialize on this window, start, and end the program once the
    // session is ready for deletion.
    function startSession(created) {
        session = created
        session.stageFailed.connect(function (stage, errorCode, failingPorts) {
            say("stageFailed " + stage + " " + errorCode)
        })
        session.connectionStarted.connect(function () { say("connectionStarted") })
        session.displayLaunchError.connect(function (text) { say("displayLaunchError " + text) })
        session.quitStarting.connect(function () { say("quitStarting") })
        session.sessionFinished.connect(function (portTestResult) { say("sessionFinished " + portTestResult) })
        session.readyForDeletion.connect(function () {
            say("readyForDeletion")
            Qt.exit(0)
        })
        if (!session.initialize(window)) {
            say("initialize failed")
            Qt.exit(1)
            return
        }
        session.start()
    }

    onVisibleChanged: {
        if (visible && closedOnce) {
            say("activated")
        }
    }

    Component.onCompleted: {
        say("initialView " + initialView)
        say("runConfigChecks " + runConfigChecks)
        say("invitationStartup " + invitationStartup)
        say("reduceUiMotion " + reduceUiMotion)
        say("releaseChecker " + (releaseChecker !== null))
        say("interfaceFont " + interfaceFont.fontInfo.family)
        say("launcher " + (typeof launcher !== "undefined"))
        if (typeof launcher !== "undefined") {
            runLauncher()
        } else {
            Qt.callLater(function () {
                say("trayAvailable " + trayAvailable)
                closedOnce = true
                window.close()
                say("closed")
            })
        }
    }
}
