// The telemetry page on the main window's page stack, over the tunnel double: its rules on records
// assigned to live, history and events, its layout at the breakpoints, the window buttons, the export
// line, and what one refresh of the tunnel reads.
import QtQuick
import QtTest
import "qrc:/gui"
import "fixtures/telemetry.js" as Telemetry

GuiTestCase {
    id: testCase
    name: "ExperienceView"

    Theme {
        id: theme
    }

    property var harness: null
    property var page: null

    function prepare() {
        testSupport.resetTunnel()
    }

    function openPage() {
        harness = openInMainWindow("qrc:/gui/ExperienceView.qml")
        page = stackOf(harness).currentItem
        verify(page)
        compare(page.objectName, "体验监测")
        return page
    }

    // Assigns a record to a property of the page inside the main window's engine.
    function assign(name, value) {
        testSupport.evaluate(page, name + " = " + JSON.stringify(value))
    }

    function part(name, within) {
        const found = findChild(within || page, name)
        verify(found, name)
        return found
    }

    // The texts of the named figures' values in a panel, in order.
    function figureValues(panelName) {
        const values = []
        const collect = function (item) {
            for (let i = 0; i < item.children.length; i++) {
                const child = item.children[i]
                if (child.objectName === "figureValue")
                    values.push(child.text)
                collect(child)
            }
        }
        collect(part(panelName))
        return values
    }

    function eventRows() {
        const rows = []
        const collect = function (item) {
            for (let i = 0; i < item.children.length; i++) {
                const child = item.children[i]
                if (child.objectName === "eventRow")
                    rows.push(child)
                else
                    collect(child)
            }
        }
        collect(part("eventsPanel"))
        return rows
    }

    function cardValue(name) {
        return part("valueText", part(name)).text
    }

    function test_waiting_state() {
        openPage()
        compare(testSupport.evaluate(harness, "pageTitleLabel.text"), "体验监测")
        compare(part("label", part("transportBadge")).text, "等待隧道连接")
        verify(sameColor(part("transportBadge").tone, theme.textTertiary))
        compare(part("adviceText").text, "尚未建立认证会话。请导入被控端生成的连接链接。")
        for (const card of ["rttCard", "fpsCard", "bitrateCard", "queueCard"])
            compare(cardValue(card), "—", card)
        compare(figureValues("networkPanel"), ["0 / 0", "—", "0 / 0", "0 / 0"])
        compare(figureValues("videoPanel"), ["—", "—", "—", "—"])
        compare(figureValues("timingPanel"), ["—", "—", "—", "—"])
        verify(part("eventsHint").visible)
        compare(eventRows().length, 0)
        compare(part("emptyText", part("rttChart")).visible, true)
        compare(part("emptyText", part("throughputChart")).text, "真实 UDP 媒体到达后显示")
        compare(part("emptyText", part("throughputChart")).visible, true)
        compare(part("emptyText", part("queueChart")).visible, true)
        verify(!part("exportResultText").visible)
    }

    function test_badge_data() {
        return [
            { tag: "udp", live: { tunnel_up: true, transport: "udp" }, text: "UDP · 低延迟通道", tone: "success" },
            { tag: "probing", live: { tunnel_up: true, transport: "probing" }, text: "正在探测 UDP",
              tone: "warning" },
            { tag: "tcp_fallback up", live: { tunnel_up: true, transport: "tcp_fallback" }, text: "TCP · 兼容通道",
              tone: "warning" },
            { tag: "tcp_fallback down", live: { tunnel_up: false, transport: "tcp_fallback" },
              text: "TCP · 兼容通道", tone: "textTertiary" }
        ]
    }

    function test_badge(data) {
        openPage()
        assign("live", data.live)
        compare(page.transport(), data.text)
        compare(part("label", part("transportBadge")).text, data.text)
        verify(sameColor(part("transportBadge").tone, theme[data.tone]), data.tone)
    }

    readonly property var adviceTexts: [
        "",
        "尚未建立认证会话。请导入被控端生成的连接链接。",
        "UDP 探测尚未确认，实时数据正在走 TCP 兼容通道。检查 UDP 转发与回包源地址。",
        "发送队列已偏高，可能存在带宽不足或突发拥塞。观察吞吐和重连变化。",
        "媒体网络丢帧偏高。优先检查链路质量，不等同于物理 UDP 丢包率。",
        "解码不是主要瓶颈，帧排队耗时偏高。检查主控端呈现节奏与显示刷新率。",
        "解码耗时偏高。检查硬件解码器是否真正启用，以及主控端 GPU 负载。",
        "当前采样未触发提示阈值。指标仅用于定位问题，不代表完整体验评分。"
    ]

    function media(overrides) {
        const m = { fps: 60, received_fps: 60, network_frame_drop_percent: 0, queue_ms: 2, decode_ms: 3 }
        for (const key in overrides)
            m[key] = overrides[key]
        return m
    }

    function test_advice_data() {
        return [
            { tag: "1 MiB queued", live: { queued_bytes: 1048576 }, rule: 7, queue: "1.0 MB", tone: "primary" },
            { tag: "1 MiB and a byte", live: { queued_bytes: 1048577 }, rule: 3, queue: "1.0 MB", tone: "warning" },
            { tag: "a queue size as text", live: { queued_bytes: "2097152" }, rule: 7, queue: "—", tone: "primary" },
            { tag: "tcp_fallback with 2 MiB", live: { transport: "tcp_fallback", queued_bytes: 2097152 }, rule: 2,
              queue: "2.0 MB", tone: "warning" },
            { tag: "tunnel down", live: { tunnel_up: false, queued_bytes: 2097152 }, rule: 1 },
            { tag: "tunnel_up missing", live: { tunnel_up: undefined }, rule: 1 },
            { tag: "drop of exactly 2 % and queue 31 ms",
              live: { media: media({ network_frame_drop_percent: 2, queue_ms: 31 }) }, rule: 5 },
            { tag: "drop of 2.5 %", live: { media: media({ network_frame_drop_percent: 2.5, queue_ms: 31,
                                                           decode_ms: 40 }) }, rule: 4 },
            { tag: "decode 16 ms", live: { media: media({ decode_ms: 16 }) }, rule: 7 },
            { tag: "decode 16.5 ms", live: { media: media({ decode_ms: 16.5 }) }, rule: 6 },
            { tag: "decode 16.5 ms without received frames", live: { media: media({ decode_ms: 16.5,
                                                                                  received_fps: 0 }) }, rule: 7 },
            { tag: "queue 31 ms as text", live: { media: media({ queue_ms: "31" }) }, rule: 7 }
        ]
    }

    function test_advice(data) {
        openPage()
        const live = { tunnel_up: true, transport: "udp", queued_bytes: 0, media: null }
        for (const key in data.live)
            live[key] = data.live[key]
        assign("live", live)
        compare(part("adviceText").text, adviceTexts[data.rule])
        if (data.queue !== undefined) {
            compare(cardValue("queueCard"), data.queue)
            verify(sameColor(part("queueCard").tone, theme[data.tone]), data.tone)
        }
    }

    function test_media_figures() {
        openPage()
        assign("live", Telemetry.live({ media: { fps: 60, received_fps: 0, video_mbps: 30, decode_ms: 4.5,
                                              network_frame_drop_percent: 0, width: 1920, height: 1080 } }))
        verify(!page.hasMedia)
        compare(cardValue("fpsCard"), "—")
        compare(cardValue("bitrateCard"), "—")
        compare(figureValues("videoPanel"), ["—", "—", "—", "—"])
        compare(figureValues("timingPanel"), ["—", "—", "—", "—"])

        assign("live", Telemetry.live({ media: { fps: 59.94, received_fps: 60, video_mbps: 38.45, decode_ms: 4.5,
                                              network_frame_drop_percent: 0, pacing_frame_drop_percent: 0.125,
                                              stream_rtt_ms: null, queue_ms: 1.005, render_ms: "2",
                                              width: 1920, height: 1080 }, rtt_ms: null, rtt_jitter_ms: 4 }))
        verify(page.hasMedia)
        compare(cardValue("fpsCard"), "59.9 FPS")
        compare(part("fpsCard").detail, "接收 60.0 FPS · 媒体过期显示 —")
        compare(cardValue("bitrateCard"), "38.5 Mbps")
        compare(cardValue("rttCard"), "—")
        compare(part("rttCard").detail, "抖动 4 ms · 非端到端操作延迟")
        compare(figureValues("videoPanel"), ["0.00 %", "0.13 %", "1920 × 1080", "—"])
        compare(figureValues("timingPanel"), ["4.50 ms", (1.005).toFixed(2) + " ms", "—", "—"])

        assign("live", Telemetry.live({ media: { fps: 60, received_fps: 60, width: 0, height: 1080 } }))
        compare(figureValues("videoPanel")[2], "—")
        assign("live", Telemetry.live({ media: { fps: 60, received_fps: 60 } }))
        compare(figureValues("videoPanel")[2], "—")
        compare(cardValue("bitrateCard"), "—")
    }

    function test_network_figures() {
        openPage()
        assign("live", Telemetry.live({}))
        compare(figureValues("networkPanel"), ["2 / 3", "3", "41 / 40", "0 / 1"])
        compare(cardValue("rttCard"), "23 ms")
        compare(cardValue("queueCard"), "18.0 KB")
        compare(part("queueCard").detail, "上限 4 MiB · 重连 1 次")
        assign("live", { tunnel_up: true, udp_local_dropped: null, reconnects: null, active_tcp_streams: 0 })
        compare(figureValues("networkPanel"), ["0 / 0", "—", "0 / 0", "0 / 0"])
        compare(part("queueCard").detail, "上限 4 MiB · 重连 0 次")
    }

    function test_events() {
        openPage()
        assign("events", Telemetry.events(9))
        let rows = eventRows()
        compare(rows.length, 6)
        verify(!part("eventsHint").visible)
        compare(part("eventMessage", rows[0]).text, "事件 9：UDP 路径已确认")
        compare(part("eventMessage", rows[5]).text, "事件 4：UDP 路径已确认")
        compare(part("eventTime", rows[0]).text, "00:00:08")
        compare(part("eventTime", rows[0]).font.family, "Cascadia Mono")
        verify(sameColor(part("eventDot", rows[0]).color, theme.warning), "event 9 is a warning")
        verify(sameColor(part("eventDot", rows[1]).color, theme.primary), "event 8 is information")

        assign("events", Telemetry.events(100))
        rows = eventRows()
        compare(rows.length, 6)
        compare(part("eventMessage", rows[0]).text, "事件 100：UDP 路径已确认")
        compare(part("eventTime", rows[0]).text, "00:01:39")
    }

    // A message with markup shows its characters, and its image is never fetched.
    function test_event_markup() {
        openPage()
        const port = testSupport.listenerPort()
        verify(port > 0)
        const message = "<b>对端</b><img src=\"http://127.0.0.1:" + port + "/peer.png\">"
        const list = Telemetry.events(2)
        list.push({ time_unix_ms: Telemetry.start + 5000, level: "warn", message: message })
        assign("events", list)
        const text = part("eventMessage", eventRows()[0])
        compare(text.text, message)
        waitForRendering(page)
        testSupport.evaluate(page, "exportResult = '<img src=\"http://127.0.0.1:" + port + "/export.png\">'")
        compare(part("exportResultText").textFormat, Text.PlainText)
        waitForRendering(page)
        wait(500)
        compare(testSupport.listenerConnections, 0)
        compare(text.textFormat, Text.PlainText)
    }

    function test_window_buttons() {
        openPage()
        assign("history", Telemetry.history())
        const shortButton = part("window60")
        const wideButton = part("window300")
        verify(shortButton.accent && !wideButton.accent)
        for (const chart of ["rttChart", "throughputChart", "queueChart"])
            compare(part(chart).windowSeconds, 60)
        mouseClick(wideButton)
        compare(page.windowSeconds, 300)
        verify(!shortButton.accent && wideButton.accent)
        for (const chart of ["rttChart", "throughputChart", "queueChart"]) {
            compare(part(chart).windowSeconds, 300)
            compare(part("windowNote", part(chart)).text, "最近 300 秒 · 1 秒采样")
        }
        mouseClick(wideButton)
        compare(page.windowSeconds, 300)
        verify(!shortButton.accent && wideButton.accent)
        mouseClick(shortButton)
        compare(page.windowSeconds, 60)
    }

    function test_breakpoints_data() {
        return [
            { tag: "719", width: 719, cards: 2, charts: 1, panels: 1 },
            { tag: "720", width: 720, cards: 4, charts: 1, panels: 1 },
            { tag: "900", width: 900, cards: 4, charts: 1, panels: 2 },
            { tag: "960", width: 960, cards: 4, charts: 3, panels: 2 }
        ]
    }

    // The number of distinct x positions of a grid's children: its columns as laid out.
    function columnsOf(name) {
        const grid = part(name)
        const xs = []
        for (let i = 0; i < grid.children.length; i++) {
            const child = grid.children[i]
            if (child.visible && child.width > 0 && xs.indexOf(child.x) < 0)
                xs.push(child.x)
        }
        return xs.length
    }

    function test_breakpoints(data) {
        openPage()
        const rail = testSupport.evaluate(harness, "workspaceNav")
        harness.width = data.width + (data.width + 68 < 820 ? 68 : 202)
        tryCompare(page, "width", data.width)
        waitForRendering(page)
        compare(columnsOf("cardGrid"), data.cards)
        compare(columnsOf("networkGrid"), data.cards)
        compare(columnsOf("chartGrid"), data.charts)
        compare(columnsOf("panelGrid"), data.panels)
        verify(Math.abs(part("rttCard").width - part("queueCard").width) <= 1, "equal columns")
        verify(rail.width > 0)
    }

    function test_export_line() {
        openPage()
        testSupport.setTunnel({ exportResult: "诊断保存失败" })
        page.contentY = page.contentHeight - page.height
        const button = part("exportButton")
        verify(button.accent)
        waitForRendering(page)
        mouseClick(button)
        compare(page.exportResult, "诊断保存失败")
        verify(part("exportResultText").visible)
        const path = "/home/user/Documents/Pebblecast/diagnostics-20260101-000000-" + "x".repeat(400) + ".json"
        testSupport.setTunnel({ exportResult: path })
        compare(page.exportResult, "诊断保存失败", "the line keeps the result until the next export")
        mouseClick(button)
        compare(part("exportResultText").text, path)
        compare(part("exportResultText").wrapMode, Text.WrapAnywhere)
        tryVerify(function () { return part("exportResultText").lineCount > 1 }, 5000, "a long path breaks")
        compare(part("exportResultText").width, page.width - 40)
        compare(testSupport.tunnelTelemetryReads().exportDiagnostics, 2)
    }

    // One stateChanged of the tunnel reads its telemetry, history and events once each, and paints each
    // chart once.
    function test_one_read_per_refresh() {
        testSupport.setTunnel({ telemetry: Telemetry.live({}), history: Telemetry.history(),
                                events: Telemetry.events(9) })
        openPage()
        compare(cardValue("rttCard"), "23 ms")
        waitForRendering(page)
        const charts = ["rttChart", "throughputChart", "queueChart"]
        const paints = [0, 0, 0]
        const counters = charts.map(function (name, index) {
            const counter = function () { paints[index]++ }
            part("canvas", part(name)).paint.connect(counter)
            return counter
        })
        const before = testSupport.tunnelTelemetryReads()
        testSupport.refreshTunnel()
        const after = testSupport.tunnelTelemetryReads()
        for (const key of ["telemetry", "history", "events"])
            compare(after[key] - before[key], 1, key)
        tryVerify(function () { return paints[0] > 0 && paints[1] > 0 && paints[2] > 0 })
        wait(100)
        compare(paints, [1, 1, 1])
        charts.forEach(function (name, index) { part("canvas", part(name)).paint.disconnect(counters[index]) })
    }
}
