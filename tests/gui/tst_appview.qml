// The app grid inside the main window, opened from the device list: its tiles and box art, launching,
// resuming and quitting, the direct launch, the context menu, the gamepad highlight and a lost host.
import QtQuick
import QtQuick.Controls.Basic
import QtTest

GuiTestCase {
    id: testCase
    name: "AppGrid"

    readonly property var study: ({ "deviceId": "study", "name": "书房", "endpoint": "192.168.1.5", "online": true,
                                    "paired": true })
    readonly property var den: ({ "deviceId": "den", "name": "小屋", "endpoint": "192.168.1.6", "online": true,
                                  "paired": true })
    readonly property var alpha: ({ "name": "Alpha", "appid": 1 })
    readonly property var beta: ({ "name": "Beta", "appid": 2 })
    readonly property var gamma: ({ "name": "Gamma", "appid": 3 })
    property var window: null
    property var grid: null

    function prepare() {
        testSupport.setDevices([den, study])
        testSupport.setApps([], 0, "")
        testSupport.setNextSessionScript({})
        testSupport.setConnectedGamepads(0)
        testSupport.setStreamMenuOpen(false)
        testSupport.resetPreferences()
    }

    function cleanup() {
        testSupport.closeMainWindow()
        window = null
        grid = null
    }

    function ev(expression) {
        return testSupport.evaluate(window, expression)
    }

    // An expression in the app grid's own document, where its dialog has an id.
    function gv(expression) {
        return testSupport.evaluate(grid, expression)
    }

    function settle() {
        tryVerify(function () { return !ev("stackView.busy") }, 10000)
    }

    // The device list with the two devices, and the app grid of "书房" (row 1) opened from it.
    function openGrid(apps, runningId, runningName) {
        testSupport.setApps(apps, runningId || 0, runningName || "")
        window = openMainWindow({ "initialView": "qrc:/gui/PcView.qml" })
        ev("stackView.get(0).openDevice('study', 'connect')")
        tryVerify(function () { return currentPageIs(window, "AppView") }, 10000, "the app grid is pushed")
        settle()
        grid = ev("stackView.get(1)")
        return grid
    }

    function tile(row) {
        let found = null
        tryVerify(function () {
            found = grid.itemAtIndex(row)
            return found !== null
        }, 5000, "tile " + row + " exists")
        return found
    }

    function loaded(item, loaderName) {
        const loader = findChild(item, loaderName)
        tryVerify(function () { return loader.status === Loader.Ready }, 5000, loaderName + " loads")
        return loader.item
    }

    function contextMenu(row) {
        return loaded(tile(row), "appContextMenuLoader")
    }

    function currentPage() {
        return ev("stackView.currentItem")
    }

    function test_openedFromTheDeviceList() {
        openGrid([alpha])
        compare(ev("stackView.depth"), 2)
        compare(grid.objectName, "书房")
        compare(findChild(window, "pageTitleLabel").text, "书房")
        compare(grid.computerIndex, 1)
        compare(testSupport.appModelCalls[0], "initialize(manager,1,false)")
        compare(grid.currentIndex, -1, "no tile highlighted before the user interacts")
        compare(grid.cellWidth, 230)
        compare(grid.cellHeight, 297)
        compare(tile(0).width, 220)
        compare(tile(0).height, 287)
    }

    function test_placeholder_data() {
        return [
            { tag: "130 x 180", width: 130, height: 180, placeholder: true },
            { tag: "628 x 888", width: 628, height: 888, placeholder: true },
            { tag: "200 x 266", width: 200, height: 266, placeholder: true },
            { tag: "300 x 400", width: 300, height: 400, placeholder: false },
            { tag: "200 x 266 on a collector app", width: 200, height: 266, collector: true, placeholder: false }
        ]
    }

    function test_placeholder(data) {
        const art = testSupport.writeBoxArt(data.width, data.height)
        openGrid([{ "name": "<b>Alpha</b>", "appid": 1, "boxart": art, "appCollectorGame": !!data.collector }])
        const icon = findChild(tile(0), "appIcon")
        tryCompare(icon, "status", Image.Ready)
        compare(icon.sourceSize.width, data.width)
        compare(icon.isPlaceholder, data.placeholder)
        compare(icon.width, 200)
        compare(icon.height, 267)
        const label = findChild(tile(0), "appNameText")
        compare(label !== null, data.placeholder, "the name label shows over a placeholder only")
        if (label) {
            compare(label.text, "<b>Alpha</b>")
            compare(label.textFormat, Text.PlainText)
            compare(label.height, 267)
        }
        const tip = findChild(tile(0), "appIconToolTip")
        compare(tip.text, "<b>Alpha</b>")
        compare(tip.contentItem.textFormat, Text.PlainText)
        compare([tip.delay, tip.timeout], [1000, 5000])
        verify(!tip.visible, "not before the tile is hovered or highlighted")
        grid.currentIndex = 0
        grid.forceActiveFocus()
        tryCompare(tip, "visible", !data.placeholder, 5000, "shown on the highlighted tile without a name label")
    }

    function test_placeholderReplacedByDownloadedArt() {
        openGrid([alpha])
        const icon = findChild(tile(0), "appIcon")
        tryCompare(icon, "isPlaceholder", true, 5000, "the model's own placeholder art")
        verify(findChild(tile(0), "appNameText") !== null)
        testSupport.updateApp(0, { "boxart": testSupport.writeBoxArt(300, 400) })
        tryCompare(icon, "isPlaceholder", false, 5000, "tested again when the art arrives")
        compare(icon.width, 200)
        compare(icon.height, 267)
        compare(findChild(tile(0), "appNameTextLoader").item, null)
    }

    function test_runningPlaceholderTile() {
        openGrid([alpha], 1, "Alpha")
        tryCompare(findChild(tile(0), "appIcon"), "isPlaceholder", true)
        compare(findChild(tile(0), "appNameTextLoader").height, 175)
        const overlay = loaded(tile(0), "runningOverlay")
        const resume = findChild(overlay, "resumeButton")
        const quit = findChild(overlay, "quitButton")
        compare(resume.y, quit.y, "side by side")
        verify(resume.x < quit.x)
        // Centring rounds to whole pixels.
        fuzzyCompare(resume.x + resume.width / 2, 100 - 47, 1)
        fuzzyCompare(resume.y + resume.height / 2, 267 / 2 - 75, 1)
        compare(resume.width, 85)
        compare(resume.focusPolicy, Qt.NoFocus)
        compare(quit.focusPolicy, Qt.NoFocus)
        testSupport.updateApp(0, { "boxart": testSupport.writeBoxArt(300, 400) })
        tryCompare(findChild(tile(0), "appIcon"), "isPlaceholder", false)
        compare(resume.x, quit.x, "one above the other on real art")
        fuzzyCompare(resume.y + resume.height / 2, 267 / 2 - 60, 1)
        fuzzyCompare(quit.y + quit.height / 2, 267 / 2 + 60, 1)
    }

    function test_launchAndQuit_data() {
        return [
            { tag: "another app runs, B clicked, Yes", running: 1, row: 1, answer: "yes",
              question: "Alpha", page: "QuitSegue", next: "Beta", calls: ["createSessionForApp(1)", "quitRunningApp()"] },
            { tag: "another app runs, B clicked, No", running: 1, row: 1, answer: "no", question: "Alpha", calls: [] },
            { tag: "the running app's tile clicked", running: 1, row: 0, calls: [] },
            { tag: "the running app's Resume", running: 1, row: 0, button: "resumeButton", page: "StreamSegue",
              resume: true, calls: ["createSessionForApp(0)"] },
            { tag: "the running app's Quit, Yes", running: 1, row: 0, button: "quitButton", answer: "yes",
              question: "Alpha", page: "QuitSegue", next: "", calls: ["quitRunningApp()"] },
            { tag: "nothing runs, B clicked", running: 0, row: 1, page: "StreamSegue", resume: false,
              calls: ["createSessionForApp(1)"] },
            { tag: "Return on the running tile", running: 1, row: 0, key: Qt.Key_Return, menu: true, calls: [] },
            { tag: "Return on another tile", running: 0, row: 2, key: Qt.Key_Return, page: "StreamSegue",
              resume: false, calls: ["createSessionForApp(2)"] }
        ]
    }

    function test_launchAndQuit(data) {
        openGrid([alpha, beta, gamma], data.running, data.running ? "Alpha" : "")
        const target = tile(data.row)
        testSupport.clearCalls()
        if (data.button) {
            mouseClick(findChild(loaded(target, "runningOverlay"), data.button))
        } else if (data.key) {
            grid.currentIndex = data.row
            grid.forceActiveFocus()
            tryVerify(function () { return target.activeFocus })
            keyClick(data.key)
        } else {
            mouseClick(target)
        }
        if (data.question) {
            tryVerify(function () { return gv("quitAppDialog.opened") }, 5000, "the quit question opens")
            compare(gv("quitAppDialog.text"),
                    "Are you sure you want to quit " + data.question + "? Any unsaved progress will be lost.")
            if (data.answer === "yes")
                gv("quitAppDialog.accept()")
            else
                gv("quitAppDialog.reject()")
        }
        if (data.menu)
            tryVerify(function () { return contextMenu(data.row).opened }, 5000, "the context menu opens")
        if (data.page) {
            tryVerify(function () { return currentPageIs(window, data.page) }, 5000, data.page + " pushed")
            settle()
            compare(ev("stackView.depth"), 3)
            const page = currentPage()
            if (data.page === "StreamSegue") {
                compare(page.appName, [alpha, beta, gamma][data.row].name)
                compare(page.isResume, data.resume)
                compare(page.session, testSupport.lastSession())
            } else {
                compare(page.appName, "Alpha")
                compare(page.nextAppName, data.next)
                compare(page.nextSession !== null, data.next !== "", "a session made before the quit")
            }
        } else {
            wait(100)
            compare(ev("stackView.depth"), 2, "nothing pushed")
        }
        compare(testSupport.appModelCalls.filter(function (call) { return call.indexOf("get") !== 0 }), data.calls)
    }

    function test_directLaunch_data() {
        return [
            { tag: "nothing runs", running: 0, launched: true },
            { tag: "another app runs", running: 1, launched: false }
        ]
    }

    function test_directLaunch(data) {
        openGrid([alpha, { "name": "Beta", "appid": 2, "directLaunch": true }], data.running, "Alpha")
        if (!data.launched) {
            wait(100)
            verify(currentPageIs(window, "AppView"))
            verify(!gv("quitAppDialog.visible"), "no question")
            compare(grid.showGames, true)
            return
        }
        tryVerify(function () { return currentPageIs(window, "StreamSegue") }, 5000, "started at once")
        compare(currentPage().appName, "Beta")
        compare(grid.currentIndex, 1)
        const session = testSupport.lastSession()
        tryVerify(function () { return testSupport.sessionCalls(session).indexOf("start()") >= 0 })
        testSupport.emitSessionSignals(session, [["sessionFinished", 0], ["readyForDeletion"]])
        tryVerify(function () { return currentPageIs(window, "AppView") }, 5000, "back on the grid")
        settle()
        wait(100)
        verify(currentPageIs(window, "AppView"), "not started again")
        compare(testSupport.appModelCalls.filter(function (call) { return call.indexOf("createSession") === 0 }),
                ["createSessionForApp(1)"])
    }

    function test_contextMenu_data() {
        return [
            { tag: "plain", app: { "name": "Alpha", "appid": 1 },
              entries: ["Launch Game", "Direct Launch", "Hide Game"], direct: [true, false], hide: [true, false] },
            { tag: "running", app: { "name": "Alpha", "appid": 1 }, running: true,
              entries: ["Resume Game", "Quit Game", "Direct Launch", "Hide Game (disabled)"],
              direct: [true, false], hide: [false, false] },
            { tag: "hidden", app: { "name": "Alpha", "appid": 1, "hidden": true },
              entries: ["Launch Game", "Direct Launch (disabled)", "Hide Game"], direct: [false, false], hide: [true, true] },
            { tag: "direct launch, another app running", app: { "name": "Alpha", "appid": 1, "directLaunch": true },
              runningOther: true, entries: ["Launch Game", "Direct Launch", "Hide Game (disabled)"],
              direct: [true, true], hide: [false, false] }
        ]
    }

    function test_contextMenu(data) {
        openGrid([data.app], data.running ? 1 : (data.runningOther ? 9 : 0), "Other")
        const menu = contextMenu(0)
        menu.open()
        tryVerify(function () { return menu.opened })
        const shown = []
        for (let i = 0; i < menu.count; i++) {
            const item = menu.itemAt(i)
            if (item.visible)
                shown.push(item.text + (item.enabled ? "" : " (disabled)"))
        }
        compare(shown, data.entries)
        const direct = findChild(menu, "directLaunchEntry")
        const hide = findChild(menu, "hideEntry")
        compare([direct.enabled, direct.checked], data.direct)
        compare([hide.enabled, hide.checked], data.hide)
        verify(direct.checkable && hide.checkable)
        menu.close()
    }

    function test_hidingKeepsTheTileDimmed() {
        openGrid([alpha, beta])
        const menu = contextMenu(0)
        menu.open()
        tryVerify(function () { return menu.opened })
        const hide = findChild(menu, "hideEntry")
        mouseClick(hide)
        tryVerify(function () { return !menu.visible }, 5000, "the entry closes the menu")
        compare(testSupport.appModelCalls.filter(function (call) { return call.indexOf("setApp") === 0 }),
                ["setAppHidden(0,true)"])
        compare(grid.count, 2, "the tile stays on the grid")
        tryCompare(tile(0), "opacity", 0.4)
        compare(hide.checked, true)
        compare(findChild(menu, "directLaunchEntry").enabled, false)
        testSupport.updateApp(0, { "hidden": false })
        compare(hide.checked, false, "the entry follows the model again")
        compare(tile(0).opacity, 1)
    }

    function test_gamepadHighlight_data() {
        return [
            { tag: "without a gamepad", gamepads: 0, first: -1 },
            { tag: "with a gamepad", gamepads: 1, first: 0 }
        ]
    }

    function test_gamepadHighlight(data) {
        testSupport.setConnectedGamepads(data.gamepads)
        openGrid([alpha, beta, gamma])
        compare(grid.currentIndex, data.first)
        if (data.first < 0)
            return
        grid.currentIndex = 2
        pushPage(window, Qt.resolvedUrl("fixtures/FirstPage.qml"))
        ev("stackView.pop()")
        settle()
        verify(currentPageIs(window, "AppView"))
        compare(grid.currentIndex, 2, "the user's tile stays current when the page shows again")
    }

    function test_computerLost() {
        openGrid([alpha])
        pushPage(window, Qt.resolvedUrl("fixtures/FirstPage.qml"))
        testSupport.loseComputer()
        wait(50)
        compare(ev("stackView.depth"), 3, "a page above keeps the grid")
        ev("stackView.pop()")
        settle()
        testSupport.loseComputer()
        tryVerify(function () { return currentPageIs(window, "PcView") }, 5000, "the grid closes")
    }

    function test_emptyState() {
        openGrid([])
        const empty = findChild(grid, "emptyState")
        verify(empty.visible)
        compare(empty.children[0].text,
                "This computer doesn't seem to have any applications or some applications are hidden")
        testSupport.setApps([alpha], 0, "")
        tryCompare(empty, "visible", false)
    }
}
