// The stream start page and the quit page inside the main window, launched from the app grid over a
// session double whose signals arrive queued in the orders the real session sends them: the ends, the
// error texts, the quality change, the hint and the warnings, the start that keys and the rail cannot
// undo, and the quit page's branches.
import QtQuick
import QtQuick.Controls.Basic
import QtTest

GuiTestCase {
    id: testCase
    name: "StreamPages"

    readonly property var study: ({ "deviceId": "study", "name": "书房", "endpoint": "192.168.1.5", "online": true,
                                    "paired": true })
    readonly property var apps: [{ "name": "Alpha", "appid": 1 }, { "name": "Beta", "appid": 2 }]
    readonly property string blocking: "This PC's Internet connection is blocking Tidewatch. Streaming over the Internet may not work while connected to this network."
    readonly property string notRestored: "未能恢复串流，已保留原画质设置。请重新连接。"
    readonly property var otherLink: ({ "ip": "198.51.100.9", "tcp": 7100, "udp": 7101, "key": "other-key-0002" })
    property var window: null
    property var grid: null
    property var segue: null
    property var session: null

    SignalSpy {
        id: depthSpy
        signalName: "depthChanged"
    }

    function prepare() {
        testSupport.setDevices([study])
        testSupport.setApps(apps, 0, "")
        testSupport.setNextSessionScript({})
        testSupport.setConnectedGamepads(0)
        testSupport.setStreamMenuOpen(false)
        testSupport.resetTunnel()
        testSupport.resetPreferences()
    }

    function cleanup() {
        testSupport.closeMainWindow()
        window = null
        grid = null
        segue = null
        session = null
    }

    function ev(expression) {
        return testSupport.evaluate(window, expression)
    }

    function settle() {
        tryVerify(function () { return !ev("stackView.busy") }, 10000)
    }

    function openGrid(runningId) {
        testSupport.setApps(apps, runningId || 0, runningId ? "Alpha" : "")
        window = openMainWindow({ "initialView": "qrc:/gui/PcView.qml" })
        ev("stackView.get(0).openDevice('study', 'connect')")
        tryVerify(function () { return currentPageIs(window, "AppView") }, 10000)
        settle()
        grid = ev("stackView.currentItem")
    }

    // The app grid, then Beta's tile: the stream start page with a session scripted as given, up to
    // start() (or to initialize when it fails).
    // `script` may be a function that makes it once the window is open (the window's sessions go
    // with it).
    function launch(script, context) {
        openGrid()
        if (context)
            context()
        if (typeof script === "function")
            script = script()
        testSupport.setNextSessionScript(script || {})
        testSupport.clearCalls()
        mouseClick(grid.itemAtIndex(1))
        tryVerify(function () { return currentPageIs(window, "StreamSegue") }, 5000, "the stream start page")
        segue = ev("stackView.currentItem")
        session = testSupport.lastSession()
        const last = script && script.initialize === false ? "initialize()" : "start()"
        tryVerify(function () { return testSupport.sessionCalls(session).indexOf(last) >= 0 }, 10000, last)
    }

    function emit(signals) {
        testSupport.emitSessionSignals(session, signals)
    }

    function gamepadSwitches() {
        return testSupport.gamepadCalls.filter(function (call) { return call === "enable()" || call === "disable()" })
    }

    function menuCalls() {
        return testSupport.streamMenuCalls.filter(function (call) { return call.indexOf("Session") > 0 })
    }

    function errorDialogOpens() {
        tryVerify(function () { return ev("streamSegueErrorDialog.opened") }, 5000, "the stream error dialog opens")
        return ev("streamSegueErrorDialog.text")
    }

    function backOnTheGrid() {
        tryVerify(function () { return currentPageIs(window, "AppView") }, 5000, "back on the app grid")
        settle()
        compare(ev("stackView.depth"), 2)
    }

    function test_usualEnd() {
        launch({ "onStart": [["stageStarting", "RTSP handshake"]] })
        verify(!ev("toolBar.visible"), "the header hides")
        compare(ev("window.activeStream"), session)
        compare(ev("window.activeDeviceName"), "书房")
        tryCompare(findChild(segue, "stageLabel"), "text", "Starting RTSP handshake...")
        verify(findChild(segue, "stageSpinner").visible)
        emit([["connectionStarted"]])
        tryVerify(function () { return !window.visible }, 5000, "the main window hides while the stream plays")
        verify(!findChild(segue, "stageSpinner").visible)
        verify(!findChild(segue, "hintText").visible)
        emit([["sessionFinished", 0], ["readyForDeletion"]])
        backOnTheGrid()
        verify(window.visible)
        verify(ev("toolBar.visible"))
        compare(ev("window.activeStream"), null)
        compare(ev("window.activeDeviceName"), "")
        compare(testSupport.sessionCalls(session), ["initialize()", "start()"])
        compare(gamepadSwitches(), ["disable()", "enable()", "enable()"])
        compare(menuCalls(), ["attachSession(session)", "attachSession(null)"])
        wait(600)
        verify(!ev("streamSegueErrorDialog.visible"))
        compare(testSupport.quitCount, 0)
    }

    function test_endWithTheAppQuit() {
        launch({ "onStart": [["connectionStarted"]] })
        tryVerify(function () { return !window.visible })
        emit([["quitStarting"]])
        tryVerify(function () { return currentPageIs(window, "QuitSegue") }, 5000, "the quit page in place")
        compare(ev("stackView.busy"), false, "without a transition")
        compare(ev("stackView.depth"), 3)
        verify(window.visible)
        const quitPage = ev("stackView.currentItem")
        compare(findChild(quitPage, "stageLabel").text, "Quitting Beta...")
        compare(testSupport.appModelCalls.indexOf("quitRunningApp()"), -1, "the session quits the app itself")
        emit([["sessionFinished", 0], ["readyForDeletion"]])
        backOnTheGrid()
        compare(ev("window.activeStream"), null)
        verify(ev("toolBar.visible"))
    }

    function test_connectivityTest() {
        window = openMainWindow({ "initialView": "qrc:/gui/PcView.qml" })
        session = testSupport.createSession(true)
        testSupport.scriptSession(session, { "report": { "score": 91, "completed": true, "targetFps": 60 },
                                             "onStart": [["connectionStarted"]] })
        ev("stackView.get(0).startTest('study', '书房')")
        tryVerify(function () { return currentPageIs(window, "StreamSegue") }, 5000)
        segue = ev("stackView.currentItem")
        tryVerify(function () { return testSupport.sessionCalls(session).indexOf("start()") >= 0 }, 10000)
        compare(findChild(segue, "stageLabel").text, "正在启动连通性检测…")
        compare(ev("window.activeDeviceName"), "书房")
        tryVerify(function () { return !window.visible })
        emit([["displayLaunchError", "Connection terminated"], ["sessionFinished", 0], ["readyForDeletion"]])
        tryVerify(function () { return ev("diagnosticResult.opened") }, 5000, "the report opens")
        const report = ev("diagnosticResult.resultText")
        verify(report.indexOf("设备  书房\n远程游戏评分  91 / 100") === 0, report)
        verify(report.endsWith("\n\nConnection terminated"), "the error inside the report")
        verify(!ev("streamSegueErrorDialog.visible"), "never the error dialog")
        compare(ev("streamSegueErrorDialog.text"), "")
        verify(currentPageIs(window, "PcView"))
    }

    function test_failedStart() {
        launch({ "onStart": [["stageFailed", "RTSP handshake", 11, ""], ["sessionFinished", 0], ["readyForDeletion"]] })
        compare(errorDialogOpens(), "Starting RTSP handshake failed: Error 11")
        backOnTheGrid()
        compare(ev("window.activeStream"), null)
        ev("streamSegueErrorDialog.close()")
        tryCompare(testSupport, "quitCount", 0)
        compare(ev("streamSegueErrorDialog.text"), "", "closing wipes the text for the next stream")
    }

    function test_initializeFails_data() {
        return [
            { tag: "without a text", script: { "initialize": false } },
            { tag: "a launch check's text", script: { "initialize": false, "initializeError": "Host is not supported" },
              error: "Host is not supported" }
        ]
    }

    function test_initializeFails(data) {
        launch(data.script)
        backOnTheGrid()
        compare(testSupport.sessionCalls(session), ["initialize()"])
        compare(gamepadSwitches(), ["disable()", "enable()", "enable()"])
        compare(menuCalls(), ["attachSession(session)", "attachSession(null)"])
        compare(ev("window.activeStream"), null)
        if (data.error) {
            compare(errorDialogOpens(), data.error)
        } else {
            wait(600)
            verify(!ev("streamSegueErrorDialog.visible"))
        }
        emit([["sessionFinished", 0], ["readyForDeletion"]])
        wait(100)
        compare(ev("stackView.depth"), 2, "nothing later")
    }

    // A command-line launch: the stream start page pushed with quitAfter.
    function launchQuitAfter(script) {
        openGrid()
        session = testSupport.createSession(false)
        testSupport.scriptSession(session, script)
        ev("stackView.currentItem.pushPage('StreamSegue.qml', { 'appName': 'Beta', 'quitAfter': true, "
           + "'session': testSupport.lastSession() })")
        tryVerify(function () { return testSupport.sessionCalls(session).indexOf("start()") >= 0 }, 10000)
        segue = ev("stackView.currentItem")
    }

    function test_quitAfterCleanEnd() {
        launchQuitAfter({ "onStart": [["connectionStarted"], ["sessionFinished", 0], ["readyForDeletion"]] })
        tryCompare(testSupport, "quitCount", 1)
        verify(!window.visible, "the main window never shows again")
        compare(ev("streamSegueErrorDialog.visible"), false)
        compare(ev("stackView.currentItem"), segue, "nothing popped")
    }

    function test_quitAfterError() {
        launchQuitAfter({ "onStart": [["connectionStarted"], ["displayLaunchError", "Host returned error: busy"],
                                      ["sessionFinished", 0], ["readyForDeletion"]] })
        compare(errorDialogOpens(), "Host returned error: busy")
        verify(window.visible)
        compare(testSupport.quitCount, 0)
        ev("streamSegueErrorDialog.close()")
        tryCompare(testSupport, "quitCount", 1)
    }

    function test_errorText_data() {
        return [
            { tag: "stage failure with ports", signals: [["stageFailed", "RTSP handshake", 11, "TCP 48010, UDP 48000"]],
              text: "Starting RTSP handshake failed: Error 11\n\nCheck your firewall and port forwarding rules for port(s): TCP 48010, UDP 48000" },
            { tag: "stage failure without ports", signals: [["stageFailed", "audio stream establishment", -1, ""]],
              text: "Starting audio stream establishment failed: Error -1" },
            { tag: "port test 0 with an error", signals: [["displayLaunchError", "Lost"]], port: 0, text: "Lost" },
            { tag: "port test -1 with an error", signals: [["displayLaunchError", "Lost"]], port: -1, text: "Lost" },
            { tag: "port test positive with an error", signals: [["displayLaunchError", "Lost"]], port: 6,
              text: "Lost\n\n" + blocking },
            { tag: "port test positive without an error", signals: [], port: 6, text: null },
            { tag: "two errors, the last wins", signals: [["stageFailed", "RTSP handshake", 11, ""],
                                                           ["displayLaunchError", "<i>Host</i> returned error: busy"]],
              text: "<i>Host</i> returned error: busy" }
        ]
    }

    function test_errorText(data) {
        launch({})
        emit(data.signals.concat([["sessionFinished", data.port || 0], ["readyForDeletion"]]))
        backOnTheGrid()
        if (data.text === null) {
            wait(600)
            verify(!ev("streamSegueErrorDialog.visible"), "no dialog")
            return
        }
        compare(errorDialogOpens(), data.text)
        compare(findChild(ev("streamSegueErrorDialog"), "message").textFormat, Text.PlainText)
    }

    // A quality change: the first session ends with the change pending, and its replacement starts on
    // the same page once the first is ready for deletion.
    function changeQuality(replacementScript) {
        let replacement = null
        launch(function () {
            replacement = testSupport.createSession(false)
            testSupport.scriptSession(replacement, replacementScript)
            return { "onStart": [["connectionStarted"]], "qualityPending": true, "replacement": replacement }
        })
        tryVerify(function () { return !window.visible })
        emit([["sessionFinished", 0]])
        tryCompare(findChild(segue, "stageLabel"), "text", "正在应用画质并重新连接…")
        verify(findChild(segue, "stageSpinner").visible)
        verify(findChild(segue, "stageLabel").visible)
        verify(!findChild(segue, "hintText").visible)
        verify(window.visible)
        compare(ev("stackView.currentItem"), segue, "nothing popped")
        return replacement
    }

    function test_qualityChange() {
        const first = changeQuality({ "onStart": [["stageStarting", "RTSP handshake"], ["connectionStarted"]] })
        compare(gamepadSwitches(), ["disable()"], "the navigation stays off")
        emit([["readyForDeletion"]])
        tryVerify(function () { return testSupport.sessionCalls(first).indexOf("start()") >= 0 }, 10000,
                  "the replacement starts")
        compare(ev("stackView.currentItem"), segue, "on the same page")
        compare(segue.session, first)
        compare(ev("window.activeStream"), first)
        compare(testSupport.sessionCalls(session), ["initialize()", "start()", "takeQualitySession()"])
        compare(findChild(segue, "stageLabel").text, "正在应用画质并重新连接…", "the stage names do not replace it")
        verify(!findChild(segue, "hintText").visible, "without a hint")
        tryVerify(function () { return !window.visible }, 5000, "hidden again when its video starts")
        compare(gamepadSwitches(), ["disable()"])
        testSupport.emitSessionSignals(first, [["sessionFinished", 0], ["readyForDeletion"]])
        backOnTheGrid()
        compare(ev("window.activeStream"), null)
        compare(gamepadSwitches(), ["disable()", "enable()", "enable()"])
    }

    function test_qualityReplacementFails() {
        const replacement = changeQuality({ "onStart": [["displayLaunchError", "Host returned error: 503"],
                                                        ["sessionFinished", 0], ["readyForDeletion"]] })
        emit([["readyForDeletion"]])
        compare(errorDialogOpens(), notRestored + "\n\nHost returned error: 503")
        backOnTheGrid()
        verify(testSupport.sessionCalls(replacement).indexOf("start()") >= 0)
    }

    function test_qualityChangeWithAnInvitationPending() {
        changeQuality({})
        testSupport.deliverInvitation(otherLink)
        tryVerify(function () { return ev("switchStream.opened") })
        ev("switchStream.accept()")
        emit([["readyForDeletion"]])
        backOnTheGrid()
        compare(testSupport.sessionCalls(session).indexOf("takeQualitySession()"), -1, "no replacement taken")
        tryVerify(function () { return ev("tarnetSetupDialog.visible") }, 5000, "released, then handed over")
        compare(ev("tarnetSetupDialog.candidate.ip"), otherLink.ip)
        verify(!ev("streamSegueErrorDialog.visible"))
    }

    function test_hint_data() {
        return [
            { tag: "menu on", hint: "串流菜单  ·  F12" },
            { tag: "a stored shortcut as stored", shortcut: "Ctrl+Shift+F5", hint: "串流菜单  ·  Ctrl+Shift+F5" },
            { tag: "menu off", menuOff: true, hint: "Tip: Press Ctrl+Alt+Shift+Q to disconnect your session" },
            { tag: "menu off with a gamepad", menuOff: true, gamepads: 1,
              hint: "Tip: Press Start+Select+L1+R1 to disconnect your session" }
        ]
    }

    function test_hint(data) {
        launch({}, function () {
            if (data.shortcut)
                ev("StreamingPreferences.menuShortcut = '" + data.shortcut + "'")
            if (data.menuOff)
                ev("StreamingPreferences.streamingMenuEnabled = false")
            testSupport.setConnectedGamepads(data.gamepads || 0)
        })
        const hint = findChild(segue, "hintText")
        compare(hint.text, data.hint)
        verify(hint.visible)
        compare(hint.textFormat, Text.PlainText)
    }

    function test_warnings_data() {
        return [
            { tag: "none", warnings: [], interval: 0 },
            { tag: "two", warnings: ["Software decoding is forced", "<b>Surround</b> is not available"], interval: 3500 }
        ]
    }

    function test_warnings(data) {
        openGrid()
        testSupport.setNextSessionScript({ "warnings": data.warnings })
        mouseClick(grid.itemAtIndex(1))
        tryVerify(function () { return currentPageIs(window, "StreamSegue") }, 5000)
        segue = ev("stackView.currentItem")
        session = testSupport.lastSession()
        tryVerify(function () { return testSupport.sessionCalls(session).indexOf("initialize()") >= 0 }, 10000)
        const timer = findChild(segue, "startSessionTimer")
        compare(timer.interval, data.interval)
        if (data.warnings.length > 0) {
            compare(testSupport.sessionCalls(session), ["initialize()"], "not started while the warnings show")
            const first = findChild(segue, "launchWarning0")
            const second = findChild(segue, "launchWarning1")
            verify(first.visible && second.visible)
            compare(first.text, data.warnings[0])
            compare(second.text, data.warnings[1])
            compare(first.timeout, 3000)
            compare(second.contentItem.textFormat, Text.PlainText)
            verify(second.y >= first.y + first.height, "the second below the first")
        }
        tryVerify(function () { return testSupport.sessionCalls(session).indexOf("start()") >= 0 }, 10000)
    }

    // The start that keys and the rail cannot undo.

    function test_escapeDuringConnecting() {
        launch({})
        tryVerify(function () { return segue.activeFocus })
        keyClick(Qt.Key_Escape)
        testSupport.sendKey(window, Qt.Key_Back)
        testSupport.sendKey(window, Qt.Key_Menu)
        testSupport.sendKey(window, Qt.Key_Hangup)
        wait(100)
        compare(ev("stackView.currentItem"), segue, "nothing popped or pushed")
        compare(ev("stackView.depth"), 3)
        compare(gamepadSwitches(), ["disable()"], "the navigation stays off")
        verify(!ev("quitConfirmationDialog.visible"))
    }

    function test_preferencesShortcutOnlyWithTheHeader() {
        launch({})
        compare(ev("toolBar.visible"), false)
        compare(ev("preferencesShortcut.enabled"), false)
        emit([["sessionFinished", 0], ["readyForDeletion"]])
        backOnTheGrid()
        compare(ev("preferencesShortcut.enabled"), true)
    }

    function test_railDevicesDuringConnecting() {
        launch({})
        depthSpy.target = ev("stackView")
        depthSpy.clear()
        mouseClick(findChild(window, "devicesEntry"))
        tryVerify(function () { return currentPageIs(window, "PcView") })
        settle()
        emit([["sessionFinished", 0], ["readyForDeletion"]])
        tryVerify(function () { return ev("window.activeStream") === null })
        wait(100)
        verify(currentPageIs(window, "PcView"))
        compare(ev("stackView.depth"), 1)
        compare(depthSpy.count, 1, "one pop in all")
        compare(gamepadSwitches(), ["disable()", "enable()"], "on again at the end, not while starting")
    }

    function test_railPreferencesDuringConnecting() {
        launch({})
        mouseClick(findChild(window, "preferencesEntry"))
        tryVerify(function () { return currentPageIs(window, "ClientPreferences") })
        settle()
        verify(ev("toolBar.visible"), "the preferences have their header")
        emit([["sessionFinished", 0], ["readyForDeletion"]])
        tryVerify(function () { return ev("window.activeStream") === null })
        wait(100)
        verify(currentPageIs(window, "ClientPreferences"), "the end pops no page the user went to")
        ev("window.goBack()")
        backOnTheGrid()
        compare(testSupport.sessionCalls(session), ["initialize()", "start()"], "begun once")
    }

    function test_escapeOnTheQuitPageInPlace() {
        launch({ "onStart": [["connectionStarted"]] })
        emit([["quitStarting"]])
        tryVerify(function () { return currentPageIs(window, "QuitSegue") })
        settle()
        tryVerify(function () { return ev("stackView.currentItem.activeFocus") })
        keyClick(Qt.Key_Escape)
        backOnTheGrid()
        emit([["sessionFinished", 0], ["readyForDeletion"]])
        tryVerify(function () { return ev("window.activeStream") === null })
        wait(100)
        backOnTheGrid()
    }

    function test_pageAboveDoesNotBeginAgain() {
        launch({})
        pushPage(window, Qt.resolvedUrl("fixtures/FirstPage.qml"))
        ev("stackView.pop()")
        settle()
        compare(ev("stackView.currentItem"), segue)
        wait(100)
        compare(testSupport.sessionCalls(session), ["initialize()", "start()"])
        compare(menuCalls(), ["attachSession(session)"], "attached once, so every handler is connected once")
        compare(ev("toolBar.visible"), false, "the header hides again")
        emit([["sessionFinished", 0], ["readyForDeletion"]])
        backOnTheGrid()
        compare(menuCalls(), ["attachSession(session)", "attachSession(null)"])
    }

    // The quit page.

    function quitFromTheGrid(nextApp) {
        openGrid(1)
        mouseClick(grid.itemAtIndex(nextApp ? 1 : 0))
        if (!nextApp)
            mouseClick(findChild(grid.itemAtIndex(0), "quitButton"))
        tryVerify(function () { return testSupport.evaluate(grid, "quitAppDialog.opened") })
        testSupport.evaluate(grid, "quitAppDialog.accept()")
        tryVerify(function () { return currentPageIs(window, "QuitSegue") })
        settle()
        tryVerify(function () { return testSupport.appModelCalls.indexOf("quitRunningApp()") >= 0 })
        verify(!ev("toolBar.visible"))
        compare(findChild(ev("stackView.currentItem"), "stageLabel").text, "Quitting Alpha...")
    }

    function test_quitWithANextApp() {
        quitFromTheGrid(true)
        const next = testSupport.lastSession()
        testSupport.scriptSession(next, { "onStart": [["connectionStarted"]] })
        compare(testSupport.sessionCalls(next), [], "made, not started")
        testSupport.completeQuit(undefined)
        tryVerify(function () { return currentPageIs(window, "StreamSegue") }, 5000, "the next app's page in its place")
        compare(ev("stackView.depth"), 3)
        segue = ev("stackView.currentItem")
        compare(segue.appName, "Beta")
        compare(segue.session, next)
        tryVerify(function () { return testSupport.sessionCalls(next).indexOf("start()") >= 0 }, 10000)
        session = next
        tryVerify(function () { return !window.visible })
        emit([["sessionFinished", 0], ["readyForDeletion"]])
        backOnTheGrid()
    }

    function test_quitWithoutANextApp() {
        quitFromTheGrid(false)
        testSupport.completeQuit(undefined)
        backOnTheGrid()
        verify(ev("toolBar.visible"))
    }

    function test_quitFails() {
        quitFromTheGrid(false)
        const quitPage = ev("stackView.currentItem")
        testSupport.completeQuit("<b>Host</b> refused")
        backOnTheGrid()
        const dialog = findChild(quitPage, "errorDialog")
        tryVerify(function () { return dialog.opened }, 5000, "the error dialog over the grid")
        compare(dialog.text, "<b>Host</b> refused")
    }

    function test_quitPageIgnoresLateOutcomes() {
        launch({ "onStart": [["connectionStarted"]] })
        emit([["quitStarting"]])
        tryVerify(function () { return currentPageIs(window, "QuitSegue") })
        settle()
        compare(testSupport.appModelCalls.indexOf("quitRunningApp()"), -1, "put in place, it calls nothing")
        ev("window.goBack()")
        backOnTheGrid()
        testSupport.completeQuit(undefined)
        wait(100)
        backOnTheGrid()
    }
}
