// The main window as start-up loads it: its size and colours, the page stack's keys and navigation,
// the rail and the header, the start-up checks, the polling rules, closing and quitting.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import StreamingPreferences 1.0

GuiTestCase {
    id: testCase
    name: "MainWindow"

    readonly property string firstPage: Qt.resolvedUrl("fixtures/FirstPage.qml")
    readonly property string settingsUrl: "qrc:/gui/SettingsView.qml"
    property var window: null

    Button {
        id: basicButton
        text: "复制报告"
        font.pixelSize: 14
        visible: false
    }

    function prepare() {
        testSupport.resetPreferences()
        testSupport.setDevices([])
        testSupport.resetTunnel()
        testSupport.setSystemProperty("hasDesktopEnvironment", true)
        testSupport.setSystemProperty("isWow64", false)
        testSupport.setSystemProperty("isRunningXWayland", false)
        testSupport.setSystemProperty("hasHardwareAcceleration", true)
        testSupport.setSystemProperty("unmappedGamepads", "")
    }

    function cleanup() {
        testSupport.closeMainWindow()
        window = null
    }

    function open(context, screen) {
        window = openMainWindow(context || { "initialView": firstPage }, screen)
        return window
    }

    function ev(expression) {
        return testSupport.evaluate(window, expression)
    }

    function waitIdle() {
        tryVerify(function () { return !ev("stackView.busy") }, 10000, "the page stack settles")
    }

    function push(url) {
        ev("stackView.push(\"" + url + "\")")
        waitIdle()
    }

    function pushNamed(name) {
        ev("stackView.push(Qt.createQmlObject('import QtQuick; Item { objectName: " + JSON.stringify(name)
           + " }', stackView))")
        waitIdle()
    }

    function depth() {
        return ev("stackView.depth")
    }

    function currentIs(typeName) {
        return ev("stackView.currentItem instanceof " + typeName)
    }

    function keyOnPage(key) {
        ev("stackView.currentItem.forceActiveFocus()")
        if (key === Qt.Key_Hangup)
            testSupport.sendKey(window, key)
        else
            keyClick(key)
        waitIdle()
    }

    function test_size_data() {
        return [
            { tag: "1920 x 1080 screen", screen: "wide", width: 1280, height: 800 },
            { tag: "1000 x 700 screen beside a larger one", screen: "small", width: 968, height: 652 }
        ]
    }

    function test_size(data) {
        open({ "initialView": firstPage }, data.screen)
        compare(window.width, data.width)
        compare(window.height, data.height)
        compare(window.minimumWidth, 640)
        compare(window.minimumHeight, 480)
    }

    function test_compact() {
        open()
        window.width = 819
        tryVerify(function () { return window.compact })
        compare(ev("workspaceNav.width"), 68)
        window.width = 820
        tryVerify(function () { return !window.compact })
        compare(ev("workspaceNav.width"), 202)
    }

    function test_colours_data() {
        return [
            { tag: "light", windowColor: lightWindow, canvas: "#f6f7fa", material: 0 },
            { tag: "dark", windowColor: darkWindow, canvas: "#17181b", material: 1 }
        ]
    }

    function test_colours(data) {
        testSupport.setWindowColor(data.windowColor)
        open()
        verify(sameColor(window.color, data.canvas))
        verify(sameColor(ev("stackView.background.color"), data.canvas))
        verify(sameColor(ev("stackView.palette.window"), data.canvas))
        compare(ev("window.M.Material.theme"), data.material)
        // Material is imported under a qualifier: the window's own controls keep the basic style.
        compare(ev("diagnosticResult.footer.contentChildren.length > 0"), true)
        const copy = ev("copyReportButton")
        compare(copy.implicitHeight, basicButton.implicitHeight)
    }

    function test_earlyInit() {
        window = openMainWindow({ "initialView": Qt.resolvedUrl("fixtures/RecordingPage.qml") })
        const calls = ev("stackView.get(0).gamepadCallsAtCompletion")
        compare(calls[0], "enable()", "gamepad navigation was enabled before the first page completed")
    }

    function test_stackKeys_data() {
        return [
            { tag: "Escape on the first page", pages: 0, key: Qt.Key_Escape, depth: 1, quitQuestion: true },
            { tag: "Back on the first page", pages: 0, key: Qt.Key_Back, depth: 1, quitQuestion: true },
            { tag: "Escape on the second page", pages: 1, key: Qt.Key_Escape, depth: 1, quitQuestion: false },
            { tag: "Back on the second page", pages: 1, key: Qt.Key_Back, depth: 1, quitQuestion: false },
            { tag: "Escape three deep after a language change", pages: 2, clearOnBack: true, key: Qt.Key_Escape,
              depth: 1, quitQuestion: false },
            { tag: "Menu", pages: 0, key: Qt.Key_Menu, depth: 2, preferences: true },
            { tag: "Hangup", pages: 1, key: Qt.Key_Hangup, depth: 3, preferences: true }
        ]
    }

    function test_stackKeys(data) {
        open()
        for (let i = 0; i < data.pages; i++)
            pushNamed("page " + i)
        if (data.clearOnBack)
            window.clearOnBack = true
        keyOnPage(data.key)
        compare(depth(), data.depth)
        compare(ev("quitConfirmationDialog.visible"), !!data.quitQuestion)
        if (data.preferences)
            verify(currentIs("ClientPreferences"))
        compare(window.clearOnBack, false)
        if (data.clearOnBack) {
            pushNamed("again 1")
            pushNamed("again 2")
            keyOnPage(Qt.Key_Escape)
            compare(depth(), 2, "the next Escape pops one page again")
        }
    }

    function test_navigation() {
        open()
        window.showDevices()
        compare(depth(), 1, "showDevices on the first page changes nothing")
        window.openPreferences()
        waitIdle()
        compare(depth(), 2)
        const preferences = ev("stackView.currentItem")
        window.openPreferences()
        waitIdle()
        compare(depth(), 2, "openPreferences on the preferences page changes nothing")
        compare(ev("stackView.currentItem"), preferences)
        ev("window.navigateTo(\"" + settingsUrl + "\", SettingsView)")
        waitIdle()
        compare(depth(), 3)
        window.openPreferences()
        waitIdle()
        compare(depth(), 2, "from the settings page it pops back to the preferences page")
        compare(ev("stackView.currentItem"), preferences)
        pushNamed("deeper")
        window.showDevices()
        waitIdle()
        compare(depth(), 1)
    }

    function test_keysAfterDialog() {
        open()
        pushNamed("second")
        ev("wow64Dialog.open()")
        tryVerify(function () { return ev("wow64Dialog.opened") })
        ev("wow64Dialog.close()")
        tryVerify(function () { return !ev("wow64Dialog.visible") })
        tryVerify(function () { return ev("stackView.activeFocus") }, 5000, "the stack has the focus again")
        keyClick(Qt.Key_Escape)
        waitIdle()
        compare(depth(), 1)
    }

    function test_title_data() {
        return [
            { tag: "a name", name: "书房", title: "书房" },
            { tag: "an empty name", name: "", title: "Quillfern" },
            { tag: "markup", name: "<b>书房</b>", title: "<b>书房</b>" }
        ]
    }

    function test_title(data) {
        open()
        pushNamed(data.name)
        compare(ev("pageTitleLabel.text"), data.title)
        compare(ev("pageTitleLabel.textFormat"), Text.PlainText)
    }

    function test_titleRules() {
        open()
        ev("stackView.clear()")
        compare(ev("pageTitleLabel.text"), "我的设备", "no page")
        pushNamed("一个很长很长的设备名称".repeat(20))
        verify(ev("pageTitleLabel.truncated"), "a long name is elided")
    }

    function test_railSelection() {
        open()
        verify(ev("backButton.visible") === false)
        verify(findEntry("devicesEntry").selected)
        pushNamed("second")
        verify(ev("backButton.visible"))
        verify(!findEntry("devicesEntry").selected)
        window.openPreferences()
        waitIdle()
        verify(findEntry("preferencesEntry").selected)
        ev("window.navigateTo(\"" + settingsUrl + "\", SettingsView)")
        waitIdle()
        verify(!findEntry("preferencesEntry").selected)
        verify(!findEntry("devicesEntry").selected)
        mouseClick(findEntry("preferencesEntry"))
        waitIdle()
        verify(currentIs("ClientPreferences"), "the rail returns to the preferences page below")
        compare(depth(), 3)
        mouseClick(findEntry("devicesEntry"))
        waitIdle()
        compare(depth(), 1)
    }

    function findEntry(name) {
        return findChild(ev("workspaceNav"), name)
    }

    function test_compactRail() {
        open()
        testSupport.offerUpdate("2.4.0", "https://releases.example/releases/tag/v2.4.0")
        window.width = 819
        tryVerify(function () { return window.compact })
        for (const name of ["devicesEntry", "preferencesEntry", "tutorialEntry", "updateEntry"])
            compare(findEntry(name).label, "", name + " is icon only")
        compare(findEntry("updateEntry").iconSource, "qrc:/res/activity.svg")
        verify(!findEntry("dismissEntry").visible)
        verify(!findEntry("versionLine").visible)
        verify(!findEntry("creditLine").visible)
        verify(!findChild(ev("toolBar"), "brandText").visible)
        window.width = 820
        tryVerify(function () { return !window.compact })
        compare(findEntry("devicesEntry").label, "我的设备")
        verify(findEntry("versionLine").visible)
        compare(findEntry("versionLine").text, "主控端  2.3.7")
    }

    // The real release checker against the release server double, which offers v2.4.0.
    function test_updateRow() {
        const checker = testSupport.releaseCheckerOffering("2.4.0")
        open({ "initialView": firstPage, "releaseChecker": checker })
        const row = findEntry("updateRow")
        verify(!row.visible)
        checker.start()
        tryVerify(function () { return row.visible }, 30000, "the release query answered")
        const entry = findEntry("updateEntry")
        compare(entry.label, "更新 2.4.0")
        compare(entry.ToolTip.text, "发现正式版 2.4.0")
        mouseMove(entry)
        tryVerify(function () { return entry.ToolTip.visible })
        mouseClick(entry)
        compare(testSupport.openedUrls, ["https://releases.example/client/releases/tag/v2.4.0"])
        const dismiss = findEntry("dismissEntry")
        compare(dismiss.Accessible.name, "忽略此版本")
        mouseClick(dismiss)
        verify(!row.visible)
        compare(window.releaseVersion, "")
        compare(window.releaseUrl, "")
        tryVerify(function () { return testSupport.storedSettings()["updates/dismissedClientVersion"] === "2.4" },
                  10000, "the dismissed version stored")
    }

    function test_tutorial() {
        testSupport.setSetting("ui/tutorialUrl", "http://tutorial.example/")
        open()
        mouseClick(findEntry("tutorialEntry"))
        compare(testSupport.openedUrls, [], "only an https address is opened")
        testSupport.closeMainWindow()
        testSupport.setSetting("ui/tutorialUrl", "https://tutorial.example/start")
        open()
        mouseClick(findEntry("tutorialEntry"))
        compare(testSupport.openedUrls, ["https://tutorial.example/start"])
    }

    function test_importShortcut_data() {
        return [
            { tag: "header shown, no stream", header: true, stream: false, imports: 1 },
            { tag: "header hidden", header: false, stream: false, imports: 0 },
            { tag: "a stream", header: true, stream: true, imports: 0 },
            { tag: "an empty device list", page: "qrc:/gui/PcView.qml", header: true, stream: false, imports: 1 },
            { tag: "the settings page", settings: true, header: true, stream: false, imports: 1 },
            { tag: "the set-up dialog shows", dialog: true, header: true, stream: false, imports: 0 }
        ]
    }

    function test_importShortcut(data) {
        open({ "initialView": data.page || firstPage })
        if (data.settings) {
            window.openPreferences()
            waitIdle()
            ev("window.navigateTo(\"" + settingsUrl + "\", SettingsView)")
            waitIdle()
        }
        ev("toolBar.visible = " + data.header)
        if (data.stream)
            window.activeStream = testSupport.createSession(false)
        ev("stackView.currentItem.forceActiveFocus()")
        if (data.dialog) {
            testSupport.deliverInvitation({ "ip": "198.51.100.9", "tcp": 7100, "udp": 7101, "key": "other-key-0002" })
            tryVerify(function () { return ev("tarnetSetupDialog.opened") })
        }
        keySequence(StandardKey.New)
        if (data.imports) {
            verifyImportStep()
        } else {
            wait(50)
            compare(ev("tarnetSetupDialog.step"), data.dialog ? "confirm" : "import")
            compare(ev("tarnetSetupDialog.visible"), !!data.dialog)
        }
    }

    // The set-up dialog open on its import step with an empty link field.
    function verifyImportStep() {
        tryVerify(function () { return ev("tarnetSetupDialog.opened") })
        compare(ev("tarnetSetupDialog.step"), "import")
        compare(ev("tarnetSetupDialog.title"), "导入邀请链接")
        // Read in the dialog's own document, where the field has its id.
        const content = ev("tarnetSetupDialog.contentItem")
        compare(testSupport.evaluate(content, "link.text"), "")
        tryVerify(function () { return testSupport.evaluate(content, "link.activeFocus") }, 5000,
                  "the link field takes the focus")
    }

    function test_importButton() {
        open({ "initialView": "qrc:/gui/PcView.qml" })
        const button = findChild(ev("toolBar"), "importButton")
        verify(!button.visible, "no button on an empty device list")
        testSupport.setDevices([{ "deviceId": "a", "name": "书房", "online": true, "paired": true }])
        tryVerify(function () { return button.visible })
        mouseClick(button)
        verifyImportStep()
        ev("tarnetSetupDialog.close()")
        window.openPreferences()
        waitIdle()
        verify(!button.visible, "no button on another page")
    }

    function test_displayMode_data() {
        return [
            { tag: "windowed", mode: StreamingPreferences.UI_WINDOWED, desktop: true, visibility: Window.Windowed },
            { tag: "maximised", mode: StreamingPreferences.UI_MAXIMIZED, desktop: true, visibility: Window.Maximized },
            { tag: "full screen", mode: StreamingPreferences.UI_FULLSCREEN, desktop: true, visibility: Window.FullScreen },
            { tag: "no desktop", mode: StreamingPreferences.UI_WINDOWED, desktop: false, visibility: Window.FullScreen }
        ]
    }

    function test_displayMode(data) {
        StreamingPreferences.uiDisplayMode = data.mode
        testSupport.setSystemProperty("hasDesktopEnvironment", data.desktop)
        window = testSupport.openMainWindow({ "initialView": firstPage }, "")
        verify(window)
        compare(window.visibility, data.visibility)
    }

    function test_configChecks_data() {
        return [
            { tag: "command-line mode", checks: false, wow64: true, acceleration: false, dialogs: [] },
            { tag: "WOW64", checks: true, wow64: true, dialogs: ["wow64Dialog"] },
            { tag: "no hardware decoding", checks: true, acceleration: false, dialogs: ["noHwDecoderDialog"] },
            { tag: "no hardware decoding under XWayland", checks: true, xwayland: true, acceleration: false,
              dialogs: ["xWaylandDialog"] },
            { tag: "software decoding forced", checks: true, software: true, acceleration: false, dialogs: [] },
            { tag: "two unmapped gamepads", checks: true, pads: "A, B", dialogs: ["unmappedGamepadDialog"] }
        ]
    }

    function test_configChecks(data) {
        testSupport.setSystemProperty("isWow64", !!data.wow64)
        testSupport.setSystemProperty("isRunningXWayland", !!data.xwayland)
        if (data.software)
            StreamingPreferences.videoDecoderSelection = StreamingPreferences.VDS_FORCE_SOFTWARE
        open({ "initialView": firstPage, "runConfigChecks": data.checks })
        // The checks start once the window has shown a frame.
        let swapped = false
        window.frameSwapped.connect(function () { swapped = true })
        window.update()
        tryVerify(function () { return swapped }, 5000, "the window shows a frame")
        const started = function () { return testSupport.systemPropertiesCalls.indexOf("startAsyncLoad()") >= 0 }
        if (data.checks) {
            tryVerify(started, 5000, "the checks start")
        } else {
            wait(10)
            verify(!started())
        }
        // What the probe reports after the window completed.
        if (data.acceleration === false)
            testSupport.setSystemProperty("hasHardwareAcceleration", false)
        if (data.pads)
            testSupport.setSystemProperty("unmappedGamepads", data.pads)
        const all = ["wow64Dialog", "noHwDecoderDialog", "xWaylandDialog", "unmappedGamepadDialog"]
        for (const dialog of all)
            compare(ev(dialog + ".visible"), data.dialogs.indexOf(dialog) >= 0, dialog)
        if (data.pads)
            compare(ev("unmappedGamepadDialog.text"), "检测到未映射的手柄：\nA, B")
        if (data.wow64 && data.checks)
            compare(ev("wow64Dialog.text"), "当前版本不是为你的 PC 架构优化的。为获得最佳串流性能，请下载 x64 版本。")
    }

    function test_polling() {
        open()
        compare(testSupport.computerManagerCalls, ["startPolling()"])
        verify(window.pollingActive)
        compare(testSupport.gamepadCalls[testSupport.gamepadCalls.length - 1], "notifyWindowFocus(true)")
        // Away and back within the grace period: polling goes on.
        const other = openWindow()
        tryVerify(function () { return !window.active })
        verify(ev("inactivityTimer.running"))
        compare(testSupport.gamepadCalls[testSupport.gamepadCalls.length - 1], "notifyWindowFocus(false)")
        window.requestActivate()
        tryVerify(function () { return window.active })
        verify(!ev("inactivityTimer.running"))
        compare(testSupport.computerManagerCalls, ["startPolling()"])
        // Past the grace period (shortened): polling stops; the next activation starts it again.
        ev("inactivityTimer.interval = 150")
        other.requestActivate()
        tryVerify(function () { return !window.active })
        tryCompare(window, "pollingActive", false, 5000)
        compare(testSupport.computerManagerCalls, ["startPolling()", "stopPollingAsync()"])
        window.requestActivate()
        tryVerify(function () { return window.active })
        compare(testSupport.computerManagerCalls, ["startPolling()", "stopPollingAsync()", "startPolling()"])
        // Hidden: stopped at once; shown and active: started.
        testSupport.clearCalls()
        window.hide()
        tryCompare(testSupport, "computerManagerCalls", ["stopPollingAsync()"])
        verify(!window.pollingActive)
        compare(testSupport.gamepadCalls[testSupport.gamepadCalls.length - 1], "notifyWindowFocus(false)")
        window.show()
        window.requestActivate()
        tryVerify(function () { return window.active })
        tryCompare(testSupport, "computerManagerCalls", ["stopPollingAsync()", "startPolling()"])
        compare(testSupport.gamepadCalls[testSupport.gamepadCalls.length - 1], "notifyWindowFocus(true)")
    }

    function test_closeWithoutTray() {
        open()
        compare(ev("trayIcon.available"), false, "offscreen has no system tray")
        window.close()
        compare(testSupport.quitCount, 1, "without a tray a close quits the program")
    }

    function test_trayActivation_data() {
        return [
            { tag: "Trigger", reason: "Trigger", toggles: true },
            { tag: "DoubleClick", reason: "DoubleClick", toggles: true },
            { tag: "Context", reason: "Context", toggles: false },
            { tag: "MiddleClick", reason: "MiddleClick", toggles: false }
        ]
    }

    function test_trayActivation(data) {
        open()
        const activate = "trayIcon.activated(LabPlatform.SystemTrayIcon." + data.reason + ")"
        ev(activate)
        compare(window.visible, !data.toggles)
        if (!data.toggles)
            return
        ev(activate)
        verify(window.visible)
        tryVerify(function () { return window.active }, 10000, "shown, raised and activated")
    }

    function test_trayMenu() {
        open()
        compare(ev("trayIcon.tooltip"), "Quillfern 青帆 · 主控端")
        compare(ev("trayIcon.icon.source"), "qrc:/res/brand.svg")
        compare(ev("Array.prototype.map.call(trayIcon.menu.items, function (item) { return item.separator ? '-' : item.text }).join('|')"),
                "显示主界面|-|退出 Quillfern 青帆")
        window.hide()
        ev("trayIcon.menu.items[0].triggered()")
        tryVerify(function () { return window.visible && window.active })
        ev("trayIcon.menu.items[2].triggered()")
        verify(window.forceQuit)
        compare(testSupport.quitCount, 1)
    }

    function test_quitConfirmation_data() {
        return [
            { tag: "Yes", answer: "accept", quits: 1 },
            { tag: "No", answer: "reject", quits: 0 },
            { tag: "Escape", key: Qt.Key_Escape, quits: 0 }
        ]
    }

    function test_quitConfirmation(data) {
        open()
        keyOnPage(Qt.Key_Escape)
        tryVerify(function () { return ev("quitConfirmationDialog.opened") })
        compare(ev("quitConfirmationDialog.text"), "确定要退出青帆吗？")
        if (data.key)
            keyClick(data.key)
        else
            ev("quitConfirmationDialog." + data.answer + "()")
        tryVerify(function () { return !ev("quitConfirmationDialog.visible") })
        compare(testSupport.quitCount, data.quits)
        compare(depth(), 1)
    }

    function test_noUpdateAvailable() {
        open()
        testSupport.offerUpdate("2.4.0", "https://releases.example/releases/tag/v2.4.0")
        compare(window.releaseVersion, "2.4.0")
        compare(window.releaseUrl, "https://releases.example/releases/tag/v2.4.0")
        testSupport.withdrawUpdate()
        compare(window.releaseVersion, "")
        compare(window.releaseUrl, "")
    }
}
