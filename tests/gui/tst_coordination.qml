// The main window's coordination of the running stream with invitations from outside, the
// connectivity report, the stream error dialog, and the hand-over of devices to the device list.
import QtQuick
import QtTest

GuiTestCase {
    id: testCase
    name: "Coordination"

    readonly property string firstPage: Qt.resolvedUrl("fixtures/FirstPage.qml")
    readonly property string question: "正在串流的设备「书房」将断开。要连接邀请中的设备吗？"
    readonly property var tunnelConfig: ({ "server": "203.0.113.7", "tcpPort": 7000, "udpPort": 7001,
                                           "password": "tunnel-key-0001", "localServiceEndpoint": "127.1.0.2" })
    readonly property var sameTunnel: ({ "ip": "203.0.113.7", "tcp": 7000, "udp": 7001, "key": "tunnel-key-0001" })
    readonly property var otherLink: ({ "ip": "198.51.100.9", "tcp": 7100, "udp": 7101, "key": "other-key-0002" })
    readonly property var thirdLink: ({ "ip": "198.51.100.10", "tcp": 7200, "udp": 7201, "key": "third-key-0003" })
    property var window: null
    property var session: null

    function prepare() {
        testSupport.setDevices([])
        testSupport.resetTunnel()
        setupDriver.reset()
        testSupport.setStreamMenuOpen(false)
    }

    function cleanup() {
        testSupport.closeMainWindow()
        window = null
        session = null
    }

    function ev(expression) {
        return testSupport.evaluate(window, expression)
    }

    function open(initialView) {
        window = openMainWindow({ "initialView": initialView || firstPage })
        return window
    }

    function startStream(deviceName) {
        session = testSupport.createSession(false)
        window.activeStream = session
        window.activeDeviceName = deviceName
        // The stream start page hides the window while the stream plays.
        window.hide()
    }

    function pendingIp() {
        return ev("window.pendingInvitation ? window.pendingInvitation.ip : null")
    }

    // What the set-up dialog received: the invitation's server and the step it went to, "confirm"
    // when it asks first and "connecting" when it connected at once; nothing while it stays closed.
    function handedOver() {
        if (!ev("tarnetSetupDialog.visible"))
            return []
        return [ev("tarnetSetupDialog.candidate.ip") + " " + ev("tarnetSetupDialog.step")]
    }

    function questionOpen() {
        return ev("switchStream.opened")
    }

    function test_noStream() {
        open()
        testSupport.deliverInvitation(otherLink)
        compare(handedOver(), [otherLink.ip + " confirm"], "straight to the set-up dialog, not confirmed")
        compare(setupDriver.tunnelCalls, ["cancelPathChecks()"], "nothing contacted before the user agrees")
        compare(pendingIp(), null)
        verify(!ev("switchStream.visible"))
    }

    function test_linkWhileTheDialogIsBusy() {
        open()
        testSupport.deliverInvitation(otherLink)
        ev("tarnetSetupDialog.acceptInvitation()")
        compare(ev("tarnetSetupDialog.step"), "connecting")
        setupDriver.clearCalls()
        testSupport.deliverInvitation(thirdLink)
        compare(handedOver(), [otherLink.ip + " connecting"], "the second link is dropped")
        compare(setupDriver.tunnelCalls, [])
    }

    function test_linkForTheConfiguredTunnel() {
        testSupport.setTunnel(tunnelConfig)
        open()
        startStream("书房")
        testSupport.deliverInvitation(sameTunnel)
        compare(pendingIp(), null)
        compare(testSupport.sessionCalls(session), [])
        verify(!window.visible)
        verify(!ev("switchStream.visible"))
        compare(handedOver(), [])
    }

    function test_question() {
        open()
        startStream("书房")
        testSupport.setStreamMenuOpen(true)
        testSupport.deliverInvitation(otherLink)
        compare(testSupport.streamMenuCalls, ["closeMenu()", "session told open=false"], "the open menu closed first")
        compare(testSupport.sessionCalls(session), ["setMenuOpen(true)"])
        compare(pendingIp(), otherLink.ip)
        compare(window.pendingSwitchApproved, false)
        tryVerify(questionOpen)
        compare(ev("switchStream.text"), question)
        compare(ev("switchStream.title"), "切换串流设备")
        verify(window.visible)
        tryVerify(function () { return window.active }, 10000, "the window comes to the front")
        compare(handedOver(), [])
    }

    function test_questionNames_data() {
        return [
            { tag: "the device list's name for the tunnel endpoint", page: "qrc:/gui/PcView.qml",
              devices: [{ "deviceId": "t", "name": "客厅", "endpoint": "127.1.0.2", "online": true, "paired": true }],
              name: "客厅" },
            { tag: "the tunnel server", page: "qrc:/gui/PcView.qml", devices: [], name: "203.0.113.7" },
            { tag: "the tunnel server below a command-line page", devices: [{ "deviceId": "t", "name": "客厅",
              "endpoint": "127.1.0.2" }], name: "203.0.113.7" }
        ]
    }

    function test_questionNames(data) {
        testSupport.setTunnel(tunnelConfig)
        testSupport.setDevices(data.devices)
        open(data.page)
        startStream("")
        testSupport.deliverInvitation(otherLink)
        compare(ev("switchStream.text"), "正在串流的设备「" + data.name + "」将断开。要连接邀请中的设备吗？")
    }

    function test_yes() {
        open()
        startStream("书房")
        testSupport.deliverInvitation(otherLink)
        tryVerify(questionOpen)
        ev("switchStream.accept()")
        compare(window.pendingSwitchApproved, true)
        compare(testSupport.sessionCalls(session), ["setMenuOpen(true)", "disconnectForSwitch()"])
        wait(50)
        compare(handedOver(), [], "nothing is handed over before the session is released")
        window.releaseStream()
        compare(pendingIp(), null, "taken at the release")
        compare(window.pendingSwitchApproved, false)
        compare(ev("window.activeStream === null"), true)
        compare(window.activeDeviceName, "")
        compare(handedOver(), [], "handed over on the next turn")
        tryVerify(function () { return handedOver().length === 1 })
        compare(handedOver(), [otherLink.ip + " connecting"], "no question asked")
        compare(setupDriver.tunnelCalls, ["cancelPathChecks()", "connectInvitation(" + otherLink.ip + ")"])
    }

    function test_no_data() {
        return [
            { tag: "No", reject: true },
            { tag: "Escape", key: Qt.Key_Escape }
        ]
    }

    function test_no(data) {
        open()
        startStream("书房")
        testSupport.deliverInvitation(otherLink)
        tryVerify(questionOpen)
        tryVerify(function () { return window.active })
        if (data.key)
            keyClick(data.key)
        else
            ev("switchStream.reject()")
        tryVerify(function () { return !ev("switchStream.visible") })
        compare(pendingIp(), null)
        compare(window.pendingSwitchApproved, false)
        verify(!window.visible, "the window hides again")
        compare(testSupport.sessionCalls(session), ["setMenuOpen(true)", "setMenuOpen(false)"])
        window.releaseStream()
        wait(50)
        compare(handedOver(), [], "a later end of the stream hands nothing over")
    }

    function test_streamEndsDuringQuestion() {
        open()
        startStream("书房")
        testSupport.deliverInvitation(otherLink)
        tryVerify(questionOpen)
        window.releaseStream()
        tryVerify(function () { return !ev("switchStream.visible") })
        compare(testSupport.sessionCalls(session), ["setMenuOpen(true)"], "neither answer's effects")
        verify(window.visible)
        compare(pendingIp(), null)
        tryVerify(function () { return handedOver().length === 1 })
        compare(handedOver(), [otherLink.ip + " confirm"], "handed over, not confirmed")
    }

    function test_secondLinkReplacesTheFirst() {
        open()
        startStream("书房")
        testSupport.deliverInvitation(otherLink)
        tryVerify(questionOpen)
        ev("window.pendingSwitchApproved = true")
        window.activeDeviceName = "客厅"
        testSupport.deliverInvitation(thirdLink)
        compare(pendingIp(), thirdLink.ip)
        compare(window.pendingSwitchApproved, false)
        compare(ev("switchStream.text"), "正在串流的设备「客厅」将断开。要连接邀请中的设备吗？")
        window.releaseStream()
        tryVerify(function () { return handedOver().length === 1 })
        compare(handedOver(), [thirdLink.ip + " confirm"])
    }

    function test_report_data() {
        return [
            { tag: "a full report", name: "书房", error: "",
              report: { "score": 87, "completed": true, "width": 1920, "height": 1080, "fps": 59.94, "targetFps": 60,
                        "received_fps": 60.04, "video_mbps": 18.25, "network_frame_drop_percent": 0.05,
                        "stream_rtt_ms": 3.25, "decode_ms": 2.5, "queue_ms": 4.75, "audioPackets": 2400,
                        "audioSubmitted": 2398, "audioConcealed": 2 },
              text: ["设备  书房", "远程游戏评分  87 / 100", "", "画面  1920 × 1080  59.9 FPS / 目标 60 FPS",
                     "视频接收  60.0 FPS  ·  18.3 Mbps", "网络丢帧  0.1%", "媒体 RTT  3.3 ms",
                     "解码  2.5 ms  ·  画面排队  4.8 ms", "音频包  2400  ·  成功提交 2398  ·  缺包补偿 2", "",
                     "评分按帧率、网络丢帧、媒体 RTT 和音频提交率计算。采样针对本次串流设置。"] },
            { tag: "no samples, ended early", name: "书房", error: "", report: { "completed": false, "targetFps": 60 },
              text: ["设备  书房", "检测提前结束，未生成评分", "", "画面  — / 目标 60 FPS", "视频接收  —  ·  —",
                     "网络丢帧  —", "媒体 RTT  —", "解码  —  ·  画面排队  —", "音频包  0  ·  成功提交 0  ·  缺包补偿 0", "",
                     "评分按帧率、网络丢帧、媒体 RTT 和音频提交率计算。采样针对本次串流设置。"] },
            { tag: "too few samples, an error, figures not finite", name: "客厅", error: "Host returned error: busy",
              report: { "completed": true, "targetFps": 0, "fps": NaN, "stream_rtt_ms": Infinity, "decode_ms": -Infinity },
              text: ["设备  客厅", "媒体样本不足，未生成评分", "", "画面  — / 目标 — FPS", "视频接收  —  ·  —",
                     "网络丢帧  —", "媒体 RTT  —", "解码  —  ·  画面排队  —", "音频包  0  ·  成功提交 0  ·  缺包补偿 0", "",
                     "评分按帧率、网络丢帧、媒体 RTT 和音频提交率计算。采样针对本次串流设置。", "",
                     "Host returned error: busy"] }
        ]
    }

    function test_report(data) {
        open()
        // Made in the window's own engine, as the session's report is: NaN and the infinities included.
        const entries = Object.keys(data.report).map(function (key) {
            const value = data.report[key]
            return JSON.stringify(key) + ": " + (typeof value === "number" ? String(value) : JSON.stringify(value))
        })
        ev("window.showDiagnostic(" + JSON.stringify(data.name) + ", {" + entries.join(", ") + "}, "
           + JSON.stringify(data.error) + ")")
        tryVerify(function () { return ev("diagnosticResult.opened") })
        compare(ev("diagnosticResult.title"), "连通性检测报告")
        const shown = ev("diagnosticResult.resultText")
        compare(shown, data.text.join("\n"))
        compare(ev("reportText.text"), shown)
        const copy = ev("copyReportButton")
        mouseClick(copy)
        compare(testSupport.copiedReports, [shown], "copies exactly what is shown")
        verify(ev("diagnosticResult.visible"), "and leaves the dialog open")
        verify(ev("diagnosticResult.footer.standardButton(Dialog.Ok)") !== null, "the standard Ok beside the two")
        mouseClick(ev("closeReportButton"))
        tryVerify(function () { return !ev("diagnosticResult.visible") })
    }

    function test_streamErrorDialog_data() {
        return [
            { tag: "after a command-line stream", quitAfter: true, quits: 1 },
            { tag: "otherwise", quitAfter: false, quits: 0 }
        ]
    }

    function test_streamErrorDialog(data) {
        open()
        ev("streamSegueErrorDialog.quitAfter = " + data.quitAfter)
        ev("streamSegueErrorDialog.text = 'Host returned error: <b>busy</b>'")
        ev("streamSegueErrorDialog.open()")
        tryVerify(function () { return ev("streamSegueErrorDialog.opened") })
        ev("streamSegueErrorDialog.close()")
        tryVerify(function () { return !ev("streamSegueErrorDialog.visible") })
        compare(testSupport.quitCount, data.quits)
        compare(ev("streamSegueErrorDialog.text"), "")
    }

    function test_connectedDeviceName() {
        testSupport.setTunnel(tunnelConfig)
        testSupport.setDevices([{ "deviceId": "a", "name": "书房", "endpoint": "192.168.1.5" },
                                { "deviceId": "t", "name": "客厅", "endpoint": "127.1.0.2" }])
        open("qrc:/gui/PcView.qml")
        compare(window.connectedDeviceName(), "客厅")
        window.openPreferences()
        tryVerify(function () { return !ev("stackView.busy") && ev("stackView.depth") === 2 })
        compare(window.connectedDeviceName(), "客厅", "the device list stays at the bottom")
        testSupport.closeMainWindow()
        open()
        compare(window.connectedDeviceName(), "", "a command-line page at the bottom")
    }

    function test_showConnectedDevice() {
        testSupport.setDevices([{ "deviceId": "a", "name": "书房", "endpoint": "192.168.1.5", "online": true,
                                  "paired": true }])
        open("qrc:/gui/PcView.qml")
        window.openPreferences()
        tryVerify(function () { return !ev("stackView.busy") && ev("stackView.depth") === 2 })
        window.showConnectedDevice("a", "test")
        tryVerify(function () { return !ev("stackView.busy") && ev("stackView.depth") === 1 })
        const list = ev("stackView.currentItem")
        tryVerify(function () { return testSupport.evaluate(list, "testConfirm.opened") })
        compare(testSupport.evaluate(list, "testConfirm.text"),
                "将短暂启动「书房」的桌面串流，测量约 12 秒的实际画面与音频，结束后生成远程游戏评分和报告。")
    }
}
