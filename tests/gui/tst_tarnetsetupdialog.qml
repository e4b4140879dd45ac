// The tunnel set-up dialog inside the real main window, over the doubles of TarnetTunnel and
// ComputerManager: every transition with the step, problem, buttons and calls it gives, the entry
// calls ignored while busy, the answers that must change nothing, the link field, the start-up
// discovery, and a seeded walk that checks the dialog's invariants after every event.
import QtQuick
import QtTest

GuiTestCase {
    id: testCase
    name: "TarnetSetupDialog"

    readonly property string hexA: "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    readonly property string hexB: "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
    readonly property var plain: ({ "v": 1, "mode": "lan", "ip": "192.168.1.20", "tcp": 7000, "udp": 7001,
                                    "key": "invite-key-0001" })
    readonly property var ticketed: Object.assign({ "pair": hexA, "cert": hexB }, plain)
    readonly property var other: ({ "v": 1, "mode": "lan", "ip": "192.168.1.21", "tcp": 7000, "udp": 7001,
                                    "key": "invite-key-0003" })
    readonly property var choice: ({ "v": 1, "mode": "frp", "ip": "203.0.113.30", "tcp": 7000, "udp": 7001,
                                     "key": "invite-key-0002", "probe": 1, "route": "frp",
                                     "alt6": { "ip": "2001:2::30", "tcp": 7100, "udp": 7101 }, "pair": hexA,
                                     "cert": hexB })
    // Another device's tunnel, up.
    readonly property var running: ({ "server": "198.51.100.40", "tcpPort": 7200, "udpPort": 7201,
                                      "password": "running-key-01", "localServiceEndpoint": "127.1.0.9",
                                      "running": true, "tunnelUp": true })
    readonly property var runningLink: ({ "ip": "198.51.100.40", "tcp": 7200, "udp": 7201, "key": "running-key-01" })
    readonly property var savedPaths: ({ "ip": "203.0.113.31", "tcp": 7000, "udp": 7001, "probe": 1, "route": "frp",
                                         "alt6": { "ip": "2001:2::31", "tcp": 7100, "udp": 7101 } })
    readonly property var ready4: ({ "ready": true, "tcpOk": true, "udpOk": true, "checked": true, "received": 3, "ms": 20 })
    readonly property var ready6: ({ "ready": true, "tcpOk": true, "udpOk": true, "checked": true, "received": 3, "ms": 18 })
    readonly property string timeout: "连接超时：本机已就绪，但连不上被控端。请检查地址/端口是否正确、被控端是否在运行、口令是否一致（详见 tarnet.log）。"
    property var window: null

    function prepare() {
        testSupport.setDevices([])
        testSupport.resetTunnel()
        setupDriver.reset()
    }

    function cleanup() {
        testSupport.closeMainWindow()
        window = null
    }

    function open(devices) {
        testSupport.setDevices(devices || [])
        window = openMainWindow({ "initialView": "qrc:/gui/PcView.qml" })
        return window
    }

    function ev(expression) {
        return testSupport.evaluate(window, expression)
    }

    function d(expression) {
        return ev("tarnetSetupDialog." + expression)
    }

    // An expression in the dialog's own document, where its field has its id.
    function inner(expression) {
        return testSupport.evaluate(d("contentItem"), expression)
    }

    function call(expression) {
        ev("tarnetSetupDialog." + expression)
    }

    function invite(data, confirmed) {
        call("openInvitation(" + JSON.stringify(data) + ", " + confirmed + ")")
    }

    function openSaved(endpoint, name, action) {
        call("openSaved(" + JSON.stringify(endpoint) + ", " + JSON.stringify(name) + ", " + JSON.stringify(action) + ")")
    }

    // The labels of the button row's shown buttons, left to right; none while the row is hidden.
    function buttons() {
        return ev("(function () { const labels = []; const content = tarnetSetupDialog.contentItem;"
                  + " for (let i = 0; i < content.children.length; ++i) { const row = content.children[i];"
                  + " if (row.objectName !== 'buttonRow' || !row.visible || !tarnetSetupDialog.visible) continue;"
                  + " for (let j = 0; j < row.children.length; ++j) { const b = row.children[j];"
                  + " if (b.visible && b.label !== undefined) labels.push(b.label) } } return labels.join('\\n') })()")
            .split("\n").filter(function (label) { return label.length > 0 })
    }

    // The registry's calls of the dialog, without the window's polling.
    function managerCalls() {
        return setupDriver.managerCalls.filter(function (c) { return c.indexOf("Polling") < 0 })
    }

    function button(label) {
        return ev("(function () { const content = tarnetSetupDialog.contentItem;"
                  + " for (let i = 0; i < content.children.length; ++i) { const row = content.children[i];"
                  + " if (row.objectName !== 'buttonRow') continue;"
                  + " for (let j = 0; j < row.children.length; ++j) { const b = row.children[j];"
                  + " if (b.visible && b.label === " + JSON.stringify(label) + ") return b } } return null })()")
    }

    function click(label) {
        const target = button(label)
        verify(target, "a shown button " + label)
        verify(target.enabled, label + " is enabled")
        // Clicked as its signal: the row places a button shown just now only at its next polish.
        testSupport.evaluate(target, "clicked()")
    }

    // Queued answers delivered.
    function settle() {
        wait(1)
    }

    function answerAdd(id, paired, error, endpoint) {
        setupDriver.answerAdd(endpoint || ev("TarnetTunnel.localServiceEndpoint"), id, paired, error || "")
        settle()
    }

    function link(inv) {
        const text = Qt.btoa(JSON.stringify(inv)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "")
        return "pebblecast://connect/#" + text
    }

    // Start states.

    function toConfirm(inv) {
        invite(inv || plain, false)
        compare(d("step"), "confirm")
    }

    function toConnecting(inv) {
        invite(inv || plain, true)
        compare(d("step"), "connecting")
    }

    function toDiscovering(inv) {
        toConnecting(inv)
        testSupport.setTunnel({ "reachable": true })
        setupDriver.tick()
        compare(d("step"), "discovering")
    }

    function toPairing(inv) {
        toDiscovering(inv || ticketed)
        answerAdd("host-1", false)
        compare(d("step"), "pairing")
    }

    function toChecking() {
        invite(choice, true)
        compare(d("step"), "checking")
    }

    function toRoutes() {
        toChecking()
        setupDriver.answerPath(false, ready4)
        setupDriver.answerPath(true, ready6)
        compare(d("step"), "routes")
    }

    function toSwitch() {
        testSupport.setTunnel(running)
        toConfirm(plain)
        click("连接")
        compare(d("step"), "switch")
    }

    function recheckTunnel() {
        testSupport.setTunnel(Object.assign({ "routes": { "127.1.0.9": savedPaths } }, running))
    }

    function toRecheck() {
        recheckTunnel()
        openSaved("127.1.0.9", "客厅", "routes")
        compare(d("step"), "recheck")
    }

    function toFailed() {
        testSupport.setTunnel({ "connectError": "隧道启动失败" })
        invite(plain, true)
        compare(d("step"), "failed")
        testSupport.setTunnel({ "connectError": "" })
    }

    function test_transitions_data() {
        const t = testCase
        return [
            { tag: "beginImport", act: function () { t.call("beginImport()") }, step: "import",
              buttons: ["关闭", "导入并连接"], tunnel: ["cancelPathChecks()"] },
            { tag: "openInvitation not confirmed: the question, nothing contacted",
              act: function () { t.invite(t.choice, false) }, step: "confirm", buttons: ["关闭", "连接"],
              tunnel: ["cancelPathChecks()"],
              message: "收到一条邀请链接，服务器「203.0.113.30」。只连接你信任的被控端。要连接邀请中的设备吗？" },
            { tag: "confirm, 连接 without a route choice", from: function () { t.toConfirm() },
              act: function () { t.click("连接") }, step: "connecting", buttons: [],
              tunnel: ["connectInvitation(192.168.1.20)"], message: "正在连接被控端…" },
            { tag: "confirm, 连接 with a route choice", from: function () { t.toConfirm(t.choice) },
              act: function () { t.click("连接") }, step: "checking", buttons: ["取消检测"],
              tunnel: ["checkPaths(203.0.113.30, )"], message: "正在检查连接，约需 3 秒。" },
            { tag: "confirm, 关闭", from: function () { t.toConfirm() }, act: function () { t.click("关闭") },
              closed: true, tunnel: ["cancelPathChecks()"] },
            { tag: "confirm, Escape", from: function () { t.toConfirm() }, act: function () { t.keyClick(Qt.Key_Escape) },
              closed: true, tunnel: ["cancelPathChecks()"] },
            { tag: "confirm, a further invitation replaces the first", from: function () { t.toConfirm() },
              act: function () { t.invite(t.other, false) }, step: "confirm", tunnel: ["cancelPathChecks()"],
              message: "收到一条邀请链接，服务器「192.168.1.21」。只连接你信任的被控端。要连接邀请中的设备吗？" },
            { tag: "confirmed, the running tunnel's own invitation",
              from: function () { testSupport.setTunnel(t.running) },
              act: function () { t.invite(t.runningLink, true) }, step: "discovering", buttons: [],
              tunnel: ["cancelPathChecks()"], manager: ["addInvitedHost(127.1.0.9, )"], message: "正在识别设备…" },
            { tag: "confirmed, another device's tunnel up: no switch question",
              from: function () { testSupport.setTunnel(t.running) }, act: function () { t.invite(t.plain, true) },
              step: "connecting", tunnel: ["cancelPathChecks()", "connectInvitation(192.168.1.20)"] },
            { tag: "confirm, 连接 while another device's tunnel is up",
              from: function () { testSupport.setTunnel(t.running); t.toConfirm() },
              act: function () { t.click("连接") }, step: "switch", buttons: ["继续当前连接", "断开并连接"],
              tunnel: [], title: "切换设备",
              message: "设备「198.51.100.40」当前已连接。要断开它并连接邀请中的设备吗？" },
            { tag: "switch, 断开并连接", from: function () { t.toSwitch() }, act: function () { t.click("断开并连接") },
              step: "connecting", tunnel: ["connectInvitation(192.168.1.20)"] },
            { tag: "switch, 继续当前连接", from: function () { t.toSwitch() },
              act: function () { t.click("继续当前连接") }, closed: true, tunnel: ["cancelPathChecks()"] },
            { tag: "the connect call fails", from: function () { testSupport.setTunnel({ "connectError": "隧道启动失败" }) },
              act: function () { t.invite(t.plain, true) }, step: "failed", problem: "隧道启动失败",
              buttons: ["关闭", "重试"], tunnel: ["cancelPathChecks()", "connectInvitation(192.168.1.20)"],
              message: "连接未完成。" },
            { tag: "connecting, the tunnel comes up", from: function () { t.toConnecting() },
              act: function () { testSupport.setTunnel({ "reachable": true }); setupDriver.tick() },
              step: "discovering", manager: ["addInvitedHost(127.1.0.2, )"] },
            { tag: "connecting, the time-out stops the tunnel once", from: function () { t.toConnecting() },
              act: function () { for (let i = 0; i < 14; ++i) setupDriver.tick() }, step: "failed",
              problem: t.timeout, buttons: ["关闭", "重试"], tunnel: ["disconnectTunnel()"] },
            { tag: "discovering, an error stops the tunnel", from: function () { t.toDiscovering() },
              act: function () { t.answerAdd("", false, "无法读取被控端信息，请检查 Sunshine 服务。") }, step: "failed",
              problem: "无法读取被控端信息，请检查 Sunshine 服务。", tunnel: ["disconnectTunnel()"] },
            { tag: "discovering, another identity", from: function () { t.toDiscovering() },
              act: function () { t.answerAdd("", false, "设备标识不一致。") }, step: "failed", problem: "设备标识不一致。",
              tunnel: ["disconnectTunnel()"] },
            { tag: "discovering, paired and stored", from: function () { t.toDiscovering() },
              act: function () { t.answerAdd("host-1", true) }, closed: true,
              tunnel: ["rememberDevice(host-1)", "cancelPathChecks()"] },
            { tag: "discovering, paired, the route not stored", from: function () {
                  t.toDiscovering(); testSupport.setTunnel({ "rememberError": "无法保存此设备的连接配置。" }) },
              act: function () { t.answerAdd("host-1", true) }, step: "saved", problem: "无法保存此设备的连接配置。",
              buttons: ["关闭"], tunnel: ["rememberDevice(host-1)"], message: "设备已连接。" },
            { tag: "discovering, not paired, a ticket", from: function () { t.toDiscovering(t.ticketed) },
              act: function () { t.answerAdd("host-1", false) }, step: "pairing", buttons: [],
              tunnel: ["rememberDevice(host-1)"],
              manager: ["pairInvitedHost(host-1, 127.1.0.2, " + t.hexA + ", " + t.hexB + ")"],
              message: "正在完成首次配对…" },
            { tag: "discovering, not paired, a ticket without a fingerprint",
              from: function () { t.toDiscovering(Object.assign({ "pair": t.hexA }, t.plain)) },
              act: function () { t.answerAdd("host-1", false) }, step: "pairing",
              manager: ["pairInvitedHost(host-1, 127.1.0.2, " + t.hexA + ", )"] },
            { tag: "discovering, not paired, no ticket", from: function () { t.toDiscovering() },
              act: function () { t.answerAdd("host-1", false) }, step: "manual", buttons: ["关闭"],
              message: "设备已添加。打开设备菜单选择「连接」可完成 PIN 配对。" },
            { tag: "pairing, refused", from: function () { t.toPairing() },
              act: function () { setupDriver.answerPairing("host-1", "配对未完成。请确认被控端空闲，然后重试。"); t.settle() },
              step: "manual", problem: "配对未完成。请确认被控端空闲，然后重试。", buttons: ["关闭"] },
            { tag: "pairing, paired", from: function () { t.toPairing() },
              act: function () { setupDriver.answerPairing("host-1", ""); t.settle() }, closed: true },
            { tag: "pairing, paired after the route was not stored", from: function () {
                  t.toDiscovering(t.ticketed); testSupport.setTunnel({ "rememberError": "无法保存此设备的连接配置。" })
                  t.answerAdd("host-1", false) },
              act: function () { setupDriver.answerPairing("host-1", ""); t.settle() }, step: "saved",
              problem: "无法保存此设备的连接配置。" },
            { tag: "pairing, the refusal inside pairInvitedHost", from: function () { t.toDiscovering(t.ticketed) },
              act: function () { setupDriver.answerAdd("127.1.0.2", "host-1", false, ""); setupDriver.reset(); t.settle() },
              step: "manual", problem: "找不到邀请对应的设备。",
              manager: ["pairInvitedHost(host-1, 127.1.0.2, " + t.hexA + ", " + t.hexB + ")"] },
            { tag: "failed, 重试", from: function () { t.toFailed() }, act: function () { t.click("重试") },
              step: "connecting", tunnel: ["connectInvitation(192.168.1.20)"] },
            { tag: "checking, every result", from: function () { t.toChecking() },
              act: function () { setupDriver.answerPath(false, t.ready4); setupDriver.answerPath(true, t.ready6) },
              step: "routes", buttons: ["重新检测", "关闭", "连接 IPv6"], title: "选择连接线路",
              message: "已根据回包次数和延迟推荐线路。你也可以自行选择。" },
            { tag: "checking, 取消检测", from: function () { t.toChecking() }, act: function () { t.click("取消检测") },
              closed: true, tunnel: ["cancelPathChecks()"] },
            { tag: "routes, the connect-route button", from: function () { t.toRoutes() },
              act: function () { t.click("连接 IPv6") }, step: "connecting", tunnel: ["connectInvitation(2001:2::30)"] },
            { tag: "routes, 重新检测", from: function () { t.toRoutes() }, act: function () { t.click("重新检测") },
              step: "checking", tunnel: ["checkPaths(203.0.113.30, )"] },
            { tag: "recheck, 断开并检测", from: function () { t.toRecheck() }, act: function () { t.click("断开并检测") },
              step: "checking", tunnel: ["disconnectTunnel()", "checkPaths(203.0.113.31, 127.1.0.9)"] },
            { tag: "recheck, 继续当前连接", from: function () { t.toRecheck() },
              act: function () { t.click("继续当前连接") }, closed: true, tunnel: ["cancelPathChecks()"] },
            { tag: "openSaved routes while its tunnel is up", from: function () { t.recheckTunnel() },
              act: function () { t.openSaved("127.1.0.9", "客厅", "routes") }, step: "recheck",
              buttons: ["继续当前连接", "断开并检测"], title: "重新检测线路",
              message: "「客厅」当前已连接。重新检测需要先断开，选好线路后再连接。" },
            { tag: "openSaved routes, the tunnel down",
              from: function () { testSupport.setTunnel({ "routes": { "127.1.0.5": t.savedPaths } }) },
              act: function () { t.openSaved("127.1.0.5", "客厅", "routes") }, step: "checking",
              tunnel: ["cancelPathChecks()", "checkPaths(203.0.113.31, 127.1.0.5)"] },
            { tag: "openSaved routes without saved paths", act: function () { t.openSaved("127.1.0.5", "客厅", "routes") },
              step: "failed", problem: "未找到保存的线路，请重新导入邀请。", buttons: ["关闭", "重试"] },
            { tag: "failed without saved paths, 重试 connects by the stored route",
              from: function () { t.openSaved("127.1.0.5", "客厅", "routes") },
              act: function () { t.click("重试") }, step: "failed", problem: "这条线路已失效，请重新导入邀请。",
              tunnel: ["connectDevice(127.1.0.5, 0)"] },
            { tag: "openSaved connect on the running endpoint", from: function () { testSupport.setTunnel(t.running) },
              act: function () { t.openSaved("127.1.0.9", "客厅", "connect") }, step: "discovering",
              manager: ["addInvitedHost(127.1.0.9, )"] },
            { tag: "openSaved test with the tunnel down",
              from: function () { testSupport.setTunnel({ "routes": { "127.1.0.5": t.savedPaths } }) },
              act: function () { t.openSaved("127.1.0.5", "客厅", "test") }, step: "connecting",
              tunnel: ["cancelPathChecks()", "connectDevice(127.1.0.5, 0)"] },
            { tag: "a full endpoint table", from: function () {
                  testSupport.setTunnel({ "connectError": "设备连接配置已满。请移除不再使用的设备。" }) },
              act: function () { t.invite(t.plain, true) }, step: "failed", problem: "设备连接配置已满。请移除不再使用的设备。" },
            { tag: "an unreadable stored key", from: function () {
                  testSupport.setTunnel({ "connectError": "无法读取此设备的连接口令，请重新导入邀请。",
                                          "routes": { "127.1.0.5": t.savedPaths } }) },
              act: function () { t.openSaved("127.1.0.5", "客厅", "connect") }, step: "failed",
              problem: "无法读取此设备的连接口令，请重新导入邀请。" },
            { tag: "a route no longer valid", act: function () { t.openSaved("127.1.0.5", "客厅", "connect") },
              step: "failed", problem: "这条线路已失效，请重新导入邀请。" },
            { tag: "import, a link that does not decode", from: function () { t.call("beginImport()") },
              act: function () { t.inner("link.text = 'pebblecast://connect/#bm9wZQ'"); t.click("导入并连接") },
              step: "import", problem: "链接无效。请从被控端复制完整邀请。", tunnel: [] },
            { tag: "import, a pasted link connects without the question", from: function () { t.call("beginImport()") },
              act: function () { t.inner("link.text = " + JSON.stringify(t.link(t.plain))); t.click("导入并连接") },
              step: "connecting", tunnel: ["cancelPathChecks()", "connectInvitation(192.168.1.20)"] },
            { tag: "import, Enter on a pasted link", from: function () { t.call("beginImport()") },
              act: function () { t.inner("link.text = " + JSON.stringify(t.link(t.plain))); t.keyClick(Qt.Key_Return) },
              step: "connecting", tunnel: ["cancelPathChecks()", "connectInvitation(192.168.1.20)"] }
        ]
    }

    function test_transitions(data) {
        open()
        if (data.from)
            data.from()
        setupDriver.clearCalls()
        data.act()
        if (data.closed) {
            tryVerify(function () { return !d("visible") })
            compare(d("step"), "import")
        } else {
            verify(d("visible"))
            compare(d("step"), data.step)
        }
        compare(d("problem"), data.problem || "")
        if (data.buttons !== undefined)
            compare(buttons(), data.buttons)
        if (data.tunnel !== undefined)
            compare(setupDriver.tunnelCalls, data.tunnel)
        compare(managerCalls(), data.manager || [])
        if (data.message !== undefined)
            compare(inner("messageText()"), data.message)
        if (data.title !== undefined)
            compare(d("title"), data.title)
    }

    function test_busyIgnoresEntryCalls_data() {
        const t = testCase
        return [
            { tag: "checking", from: function () { t.toChecking() } },
            { tag: "connecting", from: function () { t.toConnecting() } },
            { tag: "discovering", from: function () { t.toDiscovering() } },
            { tag: "pairing", from: function () { t.toPairing() } }
        ]
    }

    function test_busyIgnoresEntryCalls(data) {
        open()
        data.from()
        const step = d("step")
        const entries = ["beginImport()", "openInvitation(" + JSON.stringify(other) + ", false)",
                         "openInvitation(" + JSON.stringify(other) + ", true)", "openSaved('127.1.0.5', '客厅', 'connect')",
                         "openSaved('127.1.0.5', '客厅', 'routes')", "submit()"]
        for (const entry of entries) {
            setupDriver.clearCalls()
            call(entry)
            compare(d("step"), step, entry)
            compare(setupDriver.tunnelCalls, [], entry)
            compare(managerCalls(), [], entry)
            compare(d("candidate.ip"), step === "checking" ? choice.ip : (step === "pairing" ? ticketed.ip : plain.ip))
        }
        keyClick(Qt.Key_Escape)
        wait(20)
        compare(d("visible"), step !== "checking", "Escape closes only a check")
    }

    function test_answersThatChangeNothing() {
        open()
        toDiscovering(ticketed)
        answerAdd("host-x", false, "", "127.1.0.77")
        compare(d("step"), "discovering", "an answer for another endpoint")
        answerAdd("host-1", false)
        compare(d("step"), "pairing")
        setupDriver.answerPairing("host-x", "")
        settle()
        compare(d("step"), "pairing", "a pairing answer for another id")
        setupDriver.answerPairing("host-1", "")
        settle()
        verify(!d("visible"))
        setupDriver.clearCalls()
        setupDriver.answerPairing("host-1", "配对未完成。请确认被控端空闲，然后重试。")
        answerAdd("host-1", true, "")
        compare(d("step"), "import", "late answers move no reset dialog")
        compare(setupDriver.tunnelCalls, [], "the id is remembered already")
    }

    function test_closedCheckNeverShowsItsResults() {
        open()
        toChecking()
        setupDriver.answerPath(false, ready4)
        click("取消检测")
        tryVerify(function () { return !d("visible") })
        verify(!setupDriver.answerPath(true, ready6), "the cancelled check delivers nothing")
        invite(Object.assign({}, choice, { "ip": "203.0.113.32" }), true)
        compare(d("step"), "checking")
        compare(d("result4"), null)
        compare(d("result6"), null)
        compare(setupDriver.pendingPaths, [4, 6])
    }

    function test_paired_savedDeviceFinishesAndOpensTheDevice() {
        const host = { "deviceId": "host-5", "name": "客厅", "endpoint": "127.1.0.5", "online": true, "paired": true }
        testSupport.setTunnel({ "routes": { "127.1.0.5": savedPaths }, "reachable": true,
                                "rememberError": "无法保存此设备的连接配置。" })
        open([host])
        ev("stackView.get(0).openDevice('host-5', 'test')")
        compare(d("step"), "connecting")
        compare(setupDriver.tunnelCalls, ["cancelPathChecks()", "connectDevice(127.1.0.5, 0)"])
        setupDriver.tick()
        compare(d("step"), "discovering")
        setupDriver.answerAdd("127.1.0.5", "host-5", true, "")
        tryVerify(function () { return !d("visible") }, 5000, "a saved device with an action goes on to finish")
        // The device list runs the device's action: the connectivity test's question.
        const list = ev("stackView.get(0)")
        tryVerify(function () { return testSupport.evaluate(list, "testConfirm.opened") }, 5000)
        compare(testSupport.evaluate(list, "testConfirm.deviceId"), "host-5")
        verify(!d("visible"))
    }

    function test_linkField() {
        open()
        call("beginImport()")
        const text = link(plain)
        verify(!button("导入并连接").enabled)
        inner("link.text = '   '")
        verify(!button("导入并连接").enabled, "a link of spaces")
        keyClick(Qt.Key_Return)
        compare(d("step"), "import")
        compare(d("problem"), "")
        inner("link.text = 'not a link'")
        click("导入并连接")
        compare(d("problem"), "链接无效。请从被控端复制完整邀请。")
        inner("link.forceActiveFocus()")
        keyClick(Qt.Key_A)
        compare(d("problem"), "", "editing the field clears the problem")
        inner("link.text = " + JSON.stringify(text))
        compare(inner("link.text"), text)
        const shown = inner("link.displayText")
        for (const character of text)
            verify(shown.indexOf(character) < 0, "the field shows none of the link: " + character)
        compare(inner("link.Accessible.name"), "被控端邀请链接")
        compare(inner("link.placeholderText"), "粘贴邀请链接")
        compare(d("contentItem.children[2].children[1].label"), "清空")
        mouseClick(d("contentItem.children[2].children[1]"))
        compare(inner("link.text"), "")
        verify(inner("link.activeFocus"))
    }

    function test_startupDiscovery_data() {
        return [
            { tag: "autoConnect", autoConnect: true, adds: 1 },
            { tag: "started for a link", autoConnect: false, adds: 0 }
        ]
    }

    function test_startupDiscovery(data) {
        testSupport.setTunnel(Object.assign({ "deviceIds": {} }, running))
        open()
        setupDriver.reset()
        const page = ev("stackView.push(" + JSON.stringify(Qt.resolvedUrl("fixtures/SetupDialogPage.qml").toString())
                        + ", { \"autoConnect\": " + data.autoConnect + " })")
        tryVerify(function () { return !ev("stackView.busy") })
        compare(managerCalls().length, data.adds)
        if (data.adds) {
            compare(managerCalls(), ["addInvitedHost(127.1.0.9, )"])
            answerAdd("host-9", false, "", "127.1.0.9")
            compare(ev("TarnetTunnel.expectedDevice()"), "host-9", "the id is remembered")
        }
        for (let i = 0; i < 3; ++i)
            setupDriver.tick()
        compare(managerCalls().length, data.adds, "later ticks add nothing more")
        verify(!testSupport.evaluate(page, "setupDialog.visible"))
    }

    function test_startupDiscoveryWaitsForTheHiddenDialog() {
        open()
        call("beginImport()")
        testSupport.setTunnel(running)
        compare(managerCalls(), [], "not while the dialog shows")
        call("close()")
        tryVerify(function () { return !d("visible") })
        setupDriver.tick()
        compare(managerCalls(), ["addInvitedHost(127.1.0.9, )"])
        setupDriver.clearCalls()
        answerAdd("", false, "无法读取被控端信息，请检查 Sunshine 服务。", "127.1.0.9")
        compare(setupDriver.tunnelCalls, [], "an error answer is ignored")
        setupDriver.tick()
        compare(managerCalls(), [], "at most once")
    }

    // A small seeded generator, so that a failing walk can be replayed.
    function generator(seed) {
        let state = seed >>> 0
        return function (n) {
            state = (Math.imul(state, 1664525) + 1013904223) >>> 0
            return state % n
        }
    }

    function test_walk_data() {
        return [{ tag: "seed 5", seed: 5 }, { tag: "seed 77", seed: 77 }, { tag: "seed 4242", seed: 4242 }]
    }

    function test_walk(data) {
        open()
        const next = generator(data.seed)
        const invitations = [plain, ticketed, choice, choice, runningLink, other, Object.assign({ "pair": hexA }, other)]
        const results = [ready4, ready6, { "ready": false, "tcpOk": true, "checked": true, "received": 0, "ms": -1 },
                         { "ready": true, "tcpOk": true, "checked": false, "received": 0, "ms": -1 }]
        const seen = {}
        for (let event = 0; event < 500; ++event) {
            const kind = next(17)
            const before = setupDriver.tunnelCalls.filter(function (c) { return c === "disconnectTunnel()" }).length
            const stepBefore = d("step")
            let what = ""
            if (kind === 0) {
                const inv = invitations[next(invitations.length)]
                what = "openInvitation " + inv.ip
                invite(inv, next(3) !== 0)
            } else if (kind === 1) {
                what = "openSaved"
                testSupport.setTunnel({ "routes": next(3) ? { "127.1.0.5": savedPaths } : {} })
                openSaved("127.1.0.5", "客厅", ["connect", "test", "routes"][next(3)])
            } else if (kind === 2) {
                what = "beginImport"
                call("beginImport()")
            } else if (kind <= 6) {
                // One of the buttons shown, or a route row.
                const shown = buttons()
                if (d("step") === "routes" && next(3) === 0) {
                    what = "route row"
                    ev("tarnetSetupDialog.selected = " + (next(2) ? 6 : 4))
                } else if (shown.length) {
                    const label = shown[next(shown.length)]
                    what = "button " + label
                    const target = button(label)
                    if (target && target.enabled)
                        testSupport.evaluate(target, "clicked()")
                }
            } else if (kind === 7) {
                what = "Escape"
                if (d("visible"))
                    keyClick(Qt.Key_Escape)
            } else if (kind === 8) {
                what = "tick"
                testSupport.setTunnel({ "reachable": next(4) !== 0 })
                setupDriver.tick()
            } else if (kind === 9 || kind === 10) {
                const pending = setupDriver.pendingAdds
                const endpoint = pending.length && next(5) ? pending[0] : "127.1.0." + next(12)
                const outcome = next(4)
                what = "add answer " + endpoint + " " + outcome
                setupDriver.answerAdd(endpoint, outcome === 0 ? "" : "host-" + next(3), outcome === 1,
                                      outcome === 0 ? "无法读取被控端信息，请检查 Sunshine 服务。" : "")
                settle()
            } else if (kind === 11) {
                const pending = setupDriver.pendingPairings
                const id = pending.length && next(4) ? pending[0] : "host-" + next(3)
                what = "pairing answer " + id
                setupDriver.answerPairing(id, next(2) ? "" : "配对未完成。请确认被控端空闲，然后重试。")
                settle()
            } else {
                const pending = setupDriver.pendingPaths
                const ipv6 = pending.length && next(4) ? pending[0] === 6 : next(2) === 1
                what = "path result " + (ipv6 ? 6 : 4)
                setupDriver.answerPath(ipv6, results[next(results.length)])
            }
            seen[d("step")] = true
            const context = "event " + event + " (" + what + ") from " + stepBefore
            const step = d("step")
            if (step === "connecting") {
                verify(ev("TarnetTunnel.running && (TarnetTunnel.connecting || TarnetTunnel.tunnelUp)"), context)
            } else if (step === "discovering") {
                verify(setupDriver.pendingAdds.length >= 1, context + ": an add is unanswered")
            } else if (step === "pairing") {
                verify(setupDriver.pendingPairings.indexOf(d("pairingId")) >= 0, context + ": the pairing is unanswered")
            } else if (step === "checking") {
                verify(setupDriver.pendingPaths.length >= 1, context + ": a route result is due")
            } else if (d("visible")) {
                verify(buttons().some(function (l) { return l === "关闭" || l === "继续当前连接" }), context + ": a close button")
            }
            const after = setupDriver.tunnelCalls.filter(function (c) { return c === "disconnectTunnel()" }).length
            verify(after - before <= 1, context + ": the tunnel stopped once at most")
            setupDriver.clearCalls()
        }
        for (const step of ["confirm", "checking", "routes", "connecting", "discovering", "pairing", "failed", "switch"])
            verify(seen[step], "the walk went through " + step)
    }
}
