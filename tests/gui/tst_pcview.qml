// The device list inside the main window: its grid, the cards' state and route lines, opening and
// testing a device, the device menu and its dialogs, the welcome panel, and names shown as written.
import QtQuick
import QtQuick.Controls.Basic
import QtTest

GuiTestCase {
    id: testCase
    name: "DeviceList"

    readonly property var study: ({ "deviceId": "study", "name": "书房", "endpoint": "192.168.1.5", "online": true,
                                    "paired": true, "wakeable": true })
    readonly property var tunnelConfig: ({ "server": "203.0.113.7", "tcpPort": 7000, "udpPort": 7001,
                                           "password": "tunnel-key-0001", "localServiceEndpoint": "127.1.0.2",
                                           "tunnelUp": true, "running": true })
    property var window: null
    property var page: null

    function prepare() {
        testSupport.setDevices([])
        testSupport.resetTunnel()
        testSupport.setNextPin("0042")
    }

    function cleanup() {
        testSupport.closeMainWindow()
        window = null
        page = null
    }

    function open(devices, tunnel) {
        testSupport.setDevices(devices || [])
        if (tunnel)
            testSupport.setTunnel(tunnel)
        window = openMainWindow({ "initialView": "qrc:/gui/PcView.qml" })
        page = ev("stackView.get(0)")
        return page
    }

    // The saved device that the set-up dialog was opened for: endpoint, name and action; null while
    // it stays closed.
    function savedDeviceReceived() {
        if (!ev("tarnetSetupDialog.visible"))
            return null
        return [ev("tarnetSetupDialog.savedEndpoint"), ev("tarnetSetupDialog.newName"), ev("tarnetSetupDialog.action")]
    }

    function ev(expression) {
        return testSupport.evaluate(window, expression)
    }

    // An expression in the device list's own document, where its dialogs have ids.
    function pv(expression) {
        return testSupport.evaluate(page, expression)
    }

    function card(row) {
        let found = null
        tryVerify(function () {
            found = page.itemAtIndex(row)
            return found !== null
        }, 5000, "card " + row + " exists")
        return found
    }

    function stateOf(row) {
        return findChild(card(row), "stateLabel").text
    }

    function routeOf(row) {
        return findChild(card(row), "routeLabel").text
    }

    function dialogOpen(id) {
        tryVerify(function () { return pv(id + ".opened") }, 5000, id + " opens")
    }

    function test_cellWidth_data() {
        return [
            { tag: "1000", windowWidth: 1202, pageWidth: 1000, columns: 3, cell: 318, card: 302 },
            { tag: "1300", windowWidth: 1502, pageWidth: 1300, columns: 4, cell: 314, card: 298 },
            { tag: "600", windowWidth: 668, pageWidth: 600, columns: 1, cell: 556, card: 540 }
        ]
    }

    function test_cellWidth(data) {
        open([study])
        window.width = data.windowWidth
        tryCompare(page, "width", data.pageWidth)
        compare(page.cellWidth, data.cell)
        compare(Math.floor((page.width - 44) / page.cellWidth), data.columns)
        compare(card(0).width, data.card)
        compare(card(0).height, 204)
        compare(page.cellHeight, 224)
    }

    function test_stateAndRoute_data() {
        const tunnelDevice = { "deviceId": "t", "name": "客厅", "endpoint": "127.1.0.2", "online": true, "paired": true }
        const ipv4Route = { "127.1.0.2": { "ip": "203.0.113.7", "tcp": 7000, "udp": 7001 } }
        const twoRoutes = { "127.1.0.2": { "ip": "203.0.113.7", "tcp": 7000, "udp": 7001, "ip6": "2001:4860::7" } }
        const frpRoute = { "127.1.0.2": { "ip": "203.0.113.7", "tcp": 7000, "udp": 7001,
                                          "alt6": { "ip": "2001:4860::8", "tcp": 7100, "udp": 7101 } } }
        const up = function (extra) {
            const state = Object.assign({}, tunnelConfig)
            return Object.assign(state, extra)
        }
        return [
            { tag: "tunnel device, UDP being checked", device: tunnelDevice, tunnel: up({ "routes": ipv4Route }),
              state: "已连接", route: "IPv4 直连  ·  检测 UDP", accent: true, enabled: true },
            { tag: "tunnel device, UDP confirmed", device: tunnelDevice, tunnel: up({ "routes": ipv4Route, "udpDirectOk": true }),
              state: "已连接", route: "IPv4 直连  ·  UDP 已通", accent: true, enabled: true },
            { tag: "tunnel device, TCP fallback", device: tunnelDevice, tunnel: up({ "routes": ipv4Route, "udpViaTcp": true }),
              state: "已连接", route: "IPv4 直连  ·  TCP 回退", accent: true, enabled: true },
            { tag: "tunnel device over FRP", device: tunnelDevice, tunnel: up({ "routes": frpRoute, "udpDirectOk": true }),
              state: "已连接", route: "FRP 中转  ·  UDP 已通", accent: true, enabled: true },
            { tag: "IPv6 tunnel server", device: tunnelDevice,
              tunnel: up({ "routes": frpRoute, "server": "2001:4860::1" }),
              state: "已连接", route: "IPv6 直连  ·  检测 UDP", accent: true, enabled: true },
            { tag: "tunnel down", device: tunnelDevice, tunnel: up({ "routes": ipv4Route, "tunnelUp": false }),
              state: "未连接", route: "已保存连接配置", accent: false, enabled: true },
            { tag: "tunnel down, a second route", device: tunnelDevice, tunnel: up({ "routes": twoRoutes, "tunnelUp": false }),
              state: "未连接", route: "已保存两条线路  ·  可重新选线", accent: false, enabled: true },
            { tag: "local host online and paired", device: study, state: "在线", route: "桌面与应用", accent: true,
              enabled: true },
            { tag: "local host unpaired", device: { "deviceId": "u", "name": "u", "endpoint": "192.168.1.6", "online": true },
              state: "待配对", route: "局域网设备", accent: true, enabled: true },
            { tag: "local host undetermined", device: { "deviceId": "q", "name": "q", "endpoint": "192.168.1.7",
              "statusUnknown": true }, state: "检查中", route: "局域网设备", accent: false, enabled: false },
            { tag: "local host offline", device: { "deviceId": "o", "name": "o", "endpoint": "192.168.1.8" },
              state: "离线", route: "局域网设备", accent: false, enabled: false }
        ]
    }

    function test_stateAndRoute(data) {
        open([data.device], data.tunnel)
        compare(stateOf(0), data.state)
        compare(routeOf(0), data.route)
        const connect = findChild(card(0), "connectButton")
        compare(connect.accent, data.accent)
        compare(connect.enabled, data.enabled)
        compare(card(0).Accessible.name, data.device.name + "，" + data.state)
    }

    function test_routesRevision() {
        const tunnelDevice = { "deviceId": "t", "name": "客厅", "endpoint": "127.1.0.9", "online": true, "paired": true }
        open([tunnelDevice])
        compare(stateOf(0), "在线")
        testSupport.setTunnel({ "routes": { "127.1.0.9": { "ip": "203.0.113.7", "tcp": 7000, "udp": 7001 } },
                                "routesRevision": 1 })
        tryCompare(findChild(card(0), "stateLabel"), "text", "未连接")
        compare(routeOf(0), "已保存连接配置")
    }

    function test_openDevice_data() {
        const savedElsewhere = { "deviceId": "s", "name": "客厅", "endpoint": "127.1.0.5", "online": true, "paired": true }
        return [
            { tag: "unknown id", id: "nobody", devices: [study] },
            { tag: "a saved route that is not the running one", id: "s", devices: [savedElsewhere],
              tunnel: Object.assign({ "routes": { "127.1.0.5": { "ip": "198.51.100.3", "tcp": 7000, "udp": 7001 } } },
                                    tunnelConfig),
              saved: ["127.1.0.5", "客厅", "connect"] },
            { tag: "offline", id: "o", devices: [{ "deviceId": "o", "name": "o", "endpoint": "192.168.1.8" }],
              error: "设备离线。请确认主机和 Sunshine 服务已启动。" },
            { tag: "unsupported", id: "n", devices: [{ "deviceId": "n", "name": "n", "endpoint": "192.168.1.9",
              "online": true, "paired": true, "serverSupported": false }], error: "这台设备的串流服务版本无法连接。" },
            { tag: "test on a busy host", id: "b", action: "test", devices: [{ "deviceId": "b", "name": "b",
              "endpoint": "192.168.1.10", "online": true, "paired": true, "busy": true }],
              error: "被控端正在使用。请先结束远程应用，再检测连通性。" },
            { tag: "test on an idle host", id: "study", action: "test", devices: [study],
              question: "将短暂启动「书房」的桌面串流，测量约 12 秒的实际画面与音频，结束后生成远程游戏评分和报告。" }
        ]
    }

    function test_openDevice(data) {
        open(data.devices, data.tunnel)
        const depthBefore = ev("stackView.depth")
        page.openDevice(data.id, data.action || "connect")
        wait(50)
        compare(ev("stackView.depth"), depthBefore, "no page pushed")
        compare(savedDeviceReceived(), data.saved ? data.saved : null)
        if (data.saved)
            compare(ev("tarnetSetupDialog.step"), "switch", "another device's tunnel is up")
        compare(pv("deviceError.visible"), !!data.error)
        if (data.error) {
            compare(pv("deviceError.text"), data.error)
            compare(pv("deviceError.title"), "设备连接")
        }
        compare(pv("testConfirm.visible"), !!data.question)
        if (data.question)
            compare(pv("testConfirm.text"), data.question)
        compare(pv("pairing.visible"), false)
    }

    function test_pairing() {
        open([{ "deviceId": "u", "name": "书房", "endpoint": "192.168.1.6", "online": true }])
        mouseClick(card(0))
        dialogOpen("pairing")
        compare(pv("pairing.title"), "设备配对")
        compare(pv("pairing.text"), "在「书房」的 Sunshine 管理页面输入 PIN 0042。")
        compare(testSupport.computerModelCalls.filter(function (call) { return call.indexOf("pair") === 0 }),
                ["pairComputer(0,0042)"])
        testSupport.completePairing(undefined)
        tryVerify(function () { return !pv("pairing.visible") }, 5000, "closed by the outcome")
        verify(!pv("deviceError.visible"))
        page.openDevice("u", "connect")
        dialogOpen("pairing")
        ev("stackView.forceActiveFocus()")
        pv("pairing.accept()")
        tryVerify(function () { return !pv("pairing.visible") })
        testSupport.completePairing("配对未完成。请确认被控端空闲，然后重试。")
        dialogOpen("deviceError")
        compare(pv("deviceError.text"), "配对未完成。请确认被控端空闲，然后重试。")
    }

    function test_startTestWithoutSession() {
        open([study])
        page.openDevice("study", "test")
        dialogOpen("testConfirm")
        pv("testConfirm.accept()")
        dialogOpen("deviceError")
        compare(pv("deviceError.text"),
                "无法启动检测。请确认设备在线、空闲，且被控端应用列表中有 Desktop 或桌面。刚配对时请等待应用列表刷新。")
        compare(testSupport.computerModelCalls.indexOf("createDiagnosticSession(0)") >= 0, true)
    }

    function openMenu() {
        mouseClick(findChild(card(0), "menuButton"))
        const menu = findChild(card(0), "deviceMenu")
        tryVerify(function () { return menu.opened }, 5000, "the device menu opens")
        return menu
    }

    function menuEntries(menu) {
        const shown = []
        for (let i = 0; i < menu.count; i++) {
            const item = menu.itemAt(i)
            if (item.text && item.visible)
                shown.push(item.text + (item.enabled ? "" : " (disabled)"))
        }
        return shown
    }

    function test_deviceMenu_data() {
        const route = { "127.1.0.2": { "ip": "203.0.113.7", "tcp": 7000, "udp": 7001 } }
        return [
            { tag: "online local host", device: study,
              entries: ["连接", "修改名称", "检测连通性", "移除设备"] },
            { tag: "offline, wakeable", device: { "deviceId": "o", "name": "o", "endpoint": "192.168.1.8", "wakeable": true },
              entries: ["连接 (disabled)", "修改名称", "检测连通性 (disabled)", "唤醒设备", "移除设备"] },
            { tag: "offline, MAC unknown", device: { "deviceId": "o", "name": "o", "endpoint": "192.168.1.8" },
              entries: ["连接 (disabled)", "修改名称", "检测连通性 (disabled)", "移除设备"] },
            { tag: "saved route with an address", device: { "deviceId": "t", "name": "t", "endpoint": "127.1.0.2", "wakeable": true },
              tunnel: Object.assign({ "routes": route }, tunnelConfig, { "tunnelUp": false }),
              entries: ["连接", "修改名称", "重新选线", "检测连通性", "移除设备"] },
            { tag: "saved route during a stream", device: { "deviceId": "t", "name": "t", "endpoint": "127.1.0.2" },
              tunnel: Object.assign({ "routes": route }, tunnelConfig, { "tunnelUp": false }), stream: true,
              entries: ["连接", "修改名称", "重新选线 (disabled)", "检测连通性", "移除设备"] }
        ]
    }

    function test_deviceMenu(data) {
        open([data.device], data.tunnel)
        if (data.stream)
            window.activeStream = testSupport.createSession(false)
        const menu = openMenu()
        compare(menuEntries(menu), data.entries)
        compare(findChild(card(0), "menuButton").Accessible.name, "设备操作")
        menu.close()
    }

    function test_menuActions() {
        const route = { "127.1.0.2": { "ip": "203.0.113.7", "tcp": 7000, "udp": 7001 } }
        open([{ "deviceId": "t", "name": "客厅", "endpoint": "127.1.0.2", "wakeable": true }],
             Object.assign({ "routes": route }, tunnelConfig, { "tunnelUp": false }))
        let menu = openMenu()
        findChild(menu, "routesEntry").triggered()
        tryVerify(function () { return !menu.visible }, 5000, "the entry closes the menu")
        compare(savedDeviceReceived(), ["127.1.0.2", "客厅", "connect"])
        compare(ev("tarnetSetupDialog.step"), "checking", "the route check of the saved paths")
        ev("tarnetSetupDialog.close()")
        testSupport.resetTunnel()
        menu = openMenu()
        findChild(menu, "wakeEntry").triggered()
        compare(testSupport.computerModelCalls.indexOf("wakeComputer(0)") >= 0, true)
    }

    function test_rename() {
        open([study])
        const menu = openMenu()
        findChild(menu, "renameEntry").triggered()
        dialogOpen("renameDevice")
        const field = pv("nameField")
        compare(field.text, "书房")
        compare(field.selectedText, "书房", "selected on opening")
        tryVerify(function () { return field.activeFocus })
        compare(field.maximumLength, 64)
        compare(field.Accessible.name, "设备名称")
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !pv("renameDevice.visible") })
        compare(testSupport.computerModelCalls.filter(function (call) { return call.indexOf("rename") === 0 }),
                ["renameDevice(study,a)"])
        tryCompare(findChild(card(0), "nameLabel"), "text", "a")
    }

    function test_remove() {
        open([study, { "deviceId": "b", "name": "卧室", "endpoint": "192.168.1.9", "online": true }])
        compare(page.count, 2)
        const menu = openMenu()
        findChild(menu, "removeEntry").triggered()
        dialogOpen("removeDevice")
        compare(pv("removeDevice.text"), "移除「书房」及其在本机保存的连接配置？")
        pv("removeDevice.accept()")
        compare(testSupport.computerModelCalls.filter(function (call) { return call.indexOf("remove") === 0 }),
                ["removeDevice(study)"])
        tryCompare(page, "count", 1)
    }

    function test_addCompleteOnlyWhileCurrent() {
        open([study])
        testSupport.completeComputerAdd(false, true)
        dialogOpen("deviceError")
        compare(pv("deviceError.text"), "无法连接此地址。请检查网络、防火墙与 Sunshine 服务。")
        pv("deviceError.close()")
        tryVerify(function () { return !pv("deviceError.visible") })
        testSupport.completeComputerAdd(false, false)
        dialogOpen("deviceError")
        compare(pv("deviceError.text"), "无法连接此地址。请确认主机在线且地址正确。")
        pv("deviceError.close()")
        tryVerify(function () { return !pv("deviceError.visible") })
        testSupport.completeComputerAdd(true, false)
        wait(50)
        verify(!pv("deviceError.visible"), "nothing on success")
        window.openPreferences()
        tryVerify(function () { return !ev("stackView.busy") && ev("stackView.depth") === 2 })
        testSupport.completeComputerAdd(false, false)
        wait(50)
        verify(!pv("deviceError.visible"), "nothing while another page is current")
        window.showDevices()
        tryVerify(function () { return !ev("stackView.busy") && ev("stackView.depth") === 1 })
        testSupport.completeComputerAdd(false, false)
        dialogOpen("deviceError")
    }

    function test_emptyState() {
        open([])
        const empty = findChild(page, "emptyState")
        verify(empty.visible)
        const button = findChild(page, "emptyImportButton")
        compare(button.label, "导入邀请")
        mouseClick(button)
        tryVerify(function () { return ev("tarnetSetupDialog.opened") })
        compare(ev("tarnetSetupDialog.step"), "import")
        ev("tarnetSetupDialog.close()")
        testSupport.setDevices([study])
        tryVerify(function () { return !empty.visible })
    }

    function test_cardInput() {
        open([study, { "deviceId": "o", "name": "o", "endpoint": "192.168.1.8" }])
        // An offline card opens its menu on a click.
        mouseClick(card(1))
        const menu = findChild(card(1), "deviceMenu")
        tryVerify(function () { return menu.opened })
        menu.close()
        tryVerify(function () { return !menu.visible })
        // Right click anywhere on a card opens the menu too.
        mouseClick(card(0), 30, 30, Qt.RightButton)
        const menu0 = findChild(card(0), "deviceMenu")
        tryVerify(function () { return menu0.opened })
        menu0.close()
    }

    // A host named with markup and a remote picture shows the text as written and fetches nothing.
    function test_markupName() {
        const port = testSupport.listenerPort()
        verify(port > 0)
        const connectionsBefore = testSupport.listenerConnections
        const name = "<b>x</b><img src=\"http://127.0.0.1:" + port + "/\">"
        open([{ "deviceId": "m", "name": name, "endpoint": "192.168.1.11", "online": true }])
        compare(findChild(card(0), "nameLabel").text, name)
        compare(findChild(card(0), "nameLabel").textFormat, Text.PlainText)
        page.openDevice("m", "connect")
        dialogOpen("pairing")
        compare(pv("pairing.text"), "在「" + name + "」的 Sunshine 管理页面输入 PIN 0042。")
        pv("pairing.close()")
        tryVerify(function () { return !pv("pairing.visible") })
        const menu = openMenu()
        findChild(menu, "removeEntry").triggered()
        dialogOpen("removeDevice")
        pv("removeDevice.close()")
        testSupport.setDevices([{ "deviceId": "m", "name": name, "endpoint": "127.1.0.2", "online": true }])
        testSupport.setTunnel({ "localServiceEndpoint": "127.1.0.2" })
        window.activeStream = testSupport.createSession(false)
        testSupport.deliverInvitation({ "ip": "198.51.100.9", "tcp": 7100, "udp": 7101, "key": "other-key-0002" })
        tryVerify(function () { return ev("switchStream.opened") })
        compare(ev("switchStream.text"), "正在串流的设备「" + name + "」将断开。要连接邀请中的设备吗？")
        wait(300)
        compare(testSupport.listenerConnections, connectionsBefore, "the interface fetched nothing")
    }
}
