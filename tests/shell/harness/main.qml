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
        } else if (!runConfigChecks) {
            say("no launcher for this action")
            Qt.exit(3)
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
