// The pages of the command-line actions stream, quit and pair in the real main window, driven by a
// launcher double as the context property "launcher": the stage texts, the dialogs, the keys, the one
// execution, and the exit code with which each road ends the program.
import QtQuick
import QtQuick.Controls.Basic
import QtTest

GuiTestCase {
    id: testCase
    name: "CommandLinePages"

    readonly property var documents: ({
        "stream": "qrc:/gui/CliStartStreamSegue.qml",
        "quit": "qrc:/gui/CliQuitStreamSegue.qml",
        "pair": "qrc:/gui/CliPair.qml"
    })
    property var window: null
    property var launcher: null

    function prepare() {
        testSupport.setDevices([])
        testSupport.resetTunnel()
        testSupport.setStreamMenuOpen(false)
    }

    function cleanup() {
        testSupport.closeMainWindow()
        window = null
        launcher = null
    }

    function ev(expression) {
        return testSupport.evaluate(window, expression)
    }

    // An expression in the command-line page's own document, where its ids are reachable.
    function onPage(expression) {
        return testSupport.evaluate(ev("stackView.get(0)"), expression)
    }

    function open(action) {
        launcher = action ? testSupport.createLauncher(action) : null
        const context = action ? { "initialView": documents[action], "launcher": launcher } : {}
        window = openMainWindow(context)
        return window
    }

    function dialogOpened(id) {
        return function () { return onPage(id + ".opened") }
    }

    function clickOutside() {
        mouseClick(window.contentItem, 8, 8)
    }

    function test_activation_data() {
        return [ { tag: "stream" }, { tag: "quit" }, { tag: "pair" } ]
    }

    function test_activation(data) {
        open(data.tag)
        compare(testSupport.launcherCalls(launcher), ["execute(ComputerManagerDouble)"])
        verify(!ev("toolBar.visible"), "the header is hidden")
        verify(ev("workspaceNav.visible"), "the rail stays")
        compare(onPage("stageLabel.text"), "", "the stage text starts empty")
        verify(onPage("stageSpinner.visible && stageSpinner.running"))
        compare(onPage("stageLabel.textFormat"), Text.PlainText, "names and PINs are never markup")
        compare(testSupport.quitCount, 0)
    }

    function test_stageTexts_data() {
        return [
            { tag: "stream, host search", action: "stream", signal: "searchingComputer", args: [],
              text: "Establishing connection to PC..." },
            { tag: "stream, app search", action: "stream", signal: "searchingApp", args: [],
              text: "Loading app list..." },
            { tag: "quit, host search", action: "quit", signal: "searchingComputer", args: [],
              text: "Establishing connection to PC..." },
            { tag: "quit, quitting", action: "quit", signal: "quittingApp", args: [], text: "Quitting app..." },
            { tag: "pair, host search", action: "pair", signal: "searchingComputer", args: [],
              text: "Establishing connection to PC..." },
            { tag: "pair, pairing", action: "pair", signal: "pairing", args: ["书房", "0042"],
              text: "Pairing... Please enter '0042' on 书房." },
            { tag: "pair, a name with markup", action: "pair", signal: "pairing", args: ["<b>Den</b>", "1234"],
              text: "Pairing... Please enter '1234' on <b>Den</b>." }
        ]
    }

    function test_stageTexts(data) {
        open(data.action)
        launcher[data.signal].apply(launcher, data.args)
        compare(onPage("stageLabel.text"), data.text)
        verify(onPage("stageSpinner.visible"))
        compare(testSupport.quitCount, 0)
    }

    function test_failure_data() {
        const rows = []
        for (const action of ["stream", "quit", "pair"]) {
            for (const close of ["Ok", "Escape", "outside"])
                rows.push({ tag: action + ", closed by " + close, action: action, close: close })
        }
        return rows
    }

    function test_failure(data) {
        open(data.action)
        launcher.searchingComputer()
        launcher.failed("Failed to connect to <i>127.0.0.9</i>")
        tryVerify(dialogOpened("errorDialog"))
        compare(onPage("errorDialog.text"), "Failed to connect to <i>127.0.0.9</i>")
        if (data.action === "pair")
            verify(!onPage("stageIndicator.visible"), "the spinner row disappears")
        compare(testSupport.quitCount, 0, "nothing ends before the dialog closes")
        if (data.close === "Ok")
            mouseClick(onPage("errorDialog.footer.standardButton(Dialog.Ok)"))
        else if (data.close === "Escape")
            keyClick(Qt.Key_Escape)
        else
            clickOutside()
        tryVerify(function () { return !onPage("errorDialog.visible") })
        compare(testSupport.quitCount, 1)
        compare(testSupport.exitCode, 1, "a failed action ends with 1")
    }

    function test_appQuitQuestion_data() {
        return [
            { tag: "No", answer: "reject" },
            { tag: "Escape", key: Qt.Key_Escape },
            { tag: "a click outside", outside: true }
        ]
    }

    function test_appQuitQuestion(data) {
        open("stream")
        launcher.searchingApp()
        launcher.appQuitRequired("A")
        tryVerify(dialogOpened("quitAppDialog"))
        compare(onPage("quitAppDialog.appName"), "A")
        compare(onPage("quitAppDialog.text"), "Are you sure you want to quit A? Any unsaved progress will be lost.")
        compare(onPage("quitAppDialog.standardButtons"), Dialog.Yes | Dialog.No)
        if (data.answer)
            onPage("quitAppDialog." + data.answer + "()")
        else if (data.key)
            keyClick(data.key)
        else
            clickOutside()
        tryVerify(function () { return !onPage("quitAppDialog.visible") })
        compare(testSupport.quitCount, 1)
        compare(testSupport.exitCode, 1, "declined: the stream was not started")
        compare(testSupport.launcherCalls(launcher), ["execute(ComputerManagerDouble)"], "nothing was quit")
    }

    // The stream start page pushed on sessionCreated runs the command-line stream: a clean end ends the
    // program with 0, an initialize that fails without a text with 1 (nothing streamed).
    function test_sessionCreated_data() {
        return [
            { tag: "a clean end", script: {}, ends: [["connectionStarted"], ["sessionFinished", 0], ["readyForDeletion"]],
              calls: ["initialize()", "start()"], exitCode: 0 },
            { tag: "initialize fails without a text", script: { "initialize": false }, ends: [],
              calls: ["initialize()"], exitCode: 1 }
        ]
    }

    function test_sessionCreated(data) {
        open("stream")
        launcher.searchingApp()
        const session = testSupport.createSession(false)
        testSupport.scriptSession(session, data.script)
        launcher.sessionCreated("Alpha", session)
        tryVerify(function () { return currentPageIs(window, "StreamSegue") && !ev("stackView.busy") }, 5000)
        compare(ev("stackView.depth"), 2, "pushed above the command-line page")
        compare(ev("stackView.currentItem.appName"), "Alpha")
        verify(ev("stackView.currentItem.quitAfter"), "the stream ends the program")
        const last = data.calls[data.calls.length - 1]
        tryVerify(function () { return testSupport.sessionCalls(session).indexOf(last) >= 0 }, 10000, last)
        testSupport.emitSessionSignals(session, data.ends)
        tryCompare(testSupport, "quitCount", 1, 10000)
        compare(testSupport.exitCode, data.exitCode)
        compare(testSupport.sessionCalls(session), data.calls)
    }

    // Yes to the question: the quit page quits the running app through the launcher, and the stream
    // start page follows, above the quit page while it still waits for the host, or above the
    // command-line page once the quit page has gone.
    function test_appQuitThenStream_data() {
        return [
            { tag: "the quit page still current", completeFirst: false, depth: 3, below: "QuitSegue" },
            { tag: "the quit completed first", completeFirst: true, depth: 2, below: "CliStartStreamSegue" }
        ]
    }

    function test_appQuitThenStream(data) {
        open("stream")
        launcher.searchingApp()
        launcher.appQuitRequired("A")
        tryVerify(dialogOpened("quitAppDialog"))
        mouseClick(onPage("quitAppDialog.footer.standardButton(Dialog.Yes)"))
        tryVerify(function () { return currentPageIs(window, "QuitSegue") && !ev("stackView.busy") }, 5000)
        compare(ev("stackView.currentItem.stageText"), "Quitting A...")
        compare(testSupport.launcherCalls(launcher), ["execute(ComputerManagerDouble)", "quitRunningApp()"])
        if (data.completeFirst) {
            testSupport.completeQuit(null)
            tryVerify(function () { return ev("stackView.depth") === 1 && !ev("stackView.busy") }, 5000)
        }
        const session = testSupport.createSession(false)
        launcher.sessionCreated("Beta", session)
        tryVerify(function () { return currentPageIs(window, "StreamSegue") && !ev("stackView.busy") }, 5000)
        compare(ev("stackView.depth"), data.depth)
        verify(ev("stackView.get(" + (data.depth - 2) + ") instanceof " + data.below), "below it: " + data.below)
        compare(ev("stackView.currentItem.appName"), "Beta")
        verify(ev("stackView.currentItem.quitAfter"))
        if (!data.completeFirst) {
            // The host's answer to the quit no longer moves the stack.
            testSupport.completeQuit(null)
            wait(100)
            verify(currentPageIs(window, "StreamSegue"))
        }
        compare(testSupport.launcherCalls(launcher), ["execute(ComputerManagerDouble)", "quitRunningApp()"],
                "no second execution or quit")
        tryVerify(function () { return testSupport.sessionCalls(session).indexOf("start()") >= 0 }, 10000)
        testSupport.emitSessionSignals(session, [["connectionStarted"], ["sessionFinished", 0], ["readyForDeletion"]])
        tryCompare(testSupport, "quitCount", 1, 10000)
        compare(testSupport.exitCode, 0, "streamed: the action was done")
    }

    function test_pairingSucceeded() {
        open("pair")
        launcher.pairing("书房", "0042")
        launcher.success()
        tryVerify(dialogOpened("pairCompleteDialog"))
        verify(!onPage("stageIndicator.visible"), "the spinner row disappears")
        compare(onPage("pairCompleteDialog.text"), "Pairing completed successfully")
        compare(onPage("pairCompleteDialog.standardButtons"), Dialog.Ok)
        clickOutside()
        wait(100)
        verify(onPage("pairCompleteDialog.opened"), "a click outside does not close it")
        compare(testSupport.quitCount, 0)
    }

    function test_pairingSucceededClosed_data() {
        return [ { tag: "Ok" }, { tag: "Escape", key: Qt.Key_Escape } ]
    }

    function test_pairingSucceededClosed(data) {
        open("pair")
        launcher.pairing("书房", "0042")
        launcher.success()
        tryVerify(dialogOpened("pairCompleteDialog"))
        if (data.key)
            keyClick(data.key)
        else
            mouseClick(onPage("pairCompleteDialog.footer.standardButton(Dialog.Ok)"))
        tryVerify(function () { return !onPage("pairCompleteDialog.visible") })
        compare(testSupport.quitCount, 1)
        compare(testSupport.exitCode, 0, "paired: the action was done")
    }

    function test_pairPageKeys_data() {
        return [
            { tag: "Escape", key: Qt.Key_Escape },
            { tag: "Back", key: Qt.Key_Back },
            { tag: "Cancel", key: Qt.Key_Cancel }
        ]
    }

    function test_pairPageKeys(data) {
        open("pair")
        launcher.pairing("书房", "0042")
        ev("stackView.currentItem.forceActiveFocus()")
        testSupport.sendKey(window, data.key)
        compare(testSupport.quitCount, 1, "the program ends at once, while it pairs")
        compare(testSupport.exitCode, 1)
        verify(!ev("quitConfirmationDialog.visible"), "no question first")
    }

    // The stream and quit pages take no keys: Escape reaches the page stack, which asks first.
    function test_quitConfirmation_data() {
        return [
            { tag: "stream, Yes", action: "stream", answer: "accept", quits: 1, exitCode: 1 },
            { tag: "quit, Yes", action: "quit", answer: "accept", quits: 1, exitCode: 1 },
            { tag: "stream, No", action: "stream", answer: "reject", quits: 0, exitCode: -1 },
            { tag: "the device list, Yes", action: "", answer: "accept", quits: 1, exitCode: 0 }
        ]
    }

    function test_quitConfirmation(data) {
        open(data.action)
        ev("stackView.currentItem.forceActiveFocus()")
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return ev("quitConfirmationDialog.opened") })
        compare(testSupport.quitCount, 0)
        ev("quitConfirmationDialog." + data.answer + "()")
        tryVerify(function () { return !ev("quitConfirmationDialog.visible") })
        compare(testSupport.quitCount, data.quits)
        compare(testSupport.exitCode, data.exitCode)
    }

    // Other ends of a run: a close request where no tray exists, the tray menu's quit, and the stream
    // error dialog after a command-line stream.
    function test_otherEnds_data() {
        return [
            { tag: "close request, stream", action: "stream", end: "window.close()", exitCode: 1 },
            { tag: "close request, pair", action: "pair", end: "window.close()", exitCode: 1 },
            { tag: "close request, the device list", action: "", end: "window.close()", exitCode: 0 },
            { tag: "tray quit, quit", action: "quit", end: "trayIcon.menu.items[2].triggered()", exitCode: 1 },
            { tag: "tray quit, the device list", action: "", end: "trayIcon.menu.items[2].triggered()", exitCode: 0 },
            { tag: "stream error after a command-line stream", action: "stream",
              end: "streamSegueErrorDialog.quitAfter = true; streamSegueErrorDialog.text = 'Host refused'; "
                   + "streamSegueErrorDialog.open(); streamSegueErrorDialog.close()", exitCode: 1 }
        ]
    }

    function test_otherEnds(data) {
        open(data.action)
        compare(ev("trayIcon.available"), false, "offscreen has no system tray")
        ev(data.end)
        tryCompare(testSupport, "quitCount", 1)
        compare(testSupport.exitCode, data.exitCode)
    }

    function test_activatedAgain_data() {
        return [ { tag: "stream" }, { tag: "quit" }, { tag: "pair" } ]
    }

    function test_activatedAgain(data) {
        open(data.tag)
        ev("stackView.push(" + JSON.stringify(Qt.resolvedUrl("fixtures/FirstPage.qml").toString()) + ")")
        tryVerify(function () { return ev("stackView.depth") === 2 && !ev("stackView.busy") })
        ev("toolBar.visible = true")
        ev("stackView.pop()")
        tryVerify(function () { return ev("stackView.depth") === 1 && !ev("stackView.busy") })
        compare(testSupport.launcherCalls(launcher), ["execute(ComputerManagerDouble)"], "executed once")
        verify(ev("toolBar.visible"), "the header is left as it is")
        launcher.searchingComputer()
        compare(onPage("stageLabel.text"), "Establishing connection to PC...", "the page still follows the launcher")
    }

    function test_gamepadMapper() {
        const component = Qt.createComponent("qrc:/gui/GamepadMapper.qml")
        compare(component.status, Component.Ready, component.errorString())
        const mapper = createTemporaryObject(component, testCase)
        compare(mapper.objectName, "Gamepad Mapping")
        compare(mapper.children.length, 0, "no content")
    }
}
