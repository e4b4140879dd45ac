import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import QtTest
import StreamMenu 1.0
import StreamingPreferences 1.0
import "qrc:/gui"

GuiTestCase {
    id: testCase
    name: "StreamMenuWindow"

    readonly property var stream1080: ({
            device: "Living room", route: "IPv4 · 直接连接", rtt: 12, width: 1920, height: 1080,
            fpsTarget: 60, kbps: 25000, diagnostic: false, codec: "H.264",
            video: { fps: 59.94, received_fps: 60, width: 1920, height: 1080, network_frame_drop_percent: 0.5,
                decode_ms: 1.25, queue_ms: 2.5, host_processing_ms: 3.75, video_mbps: 24.3 }
        })

    property var window: null
    property var panel: null

    Theme {
        id: theme
    }

    function prepare() {
        testSupport.resetStreamMenu()
        testSupport.resetPreferences()
        // The main window's own instance.
        window = openMainWindow({ "initialView": Qt.resolvedUrl("fixtures/FirstPage.qml") })
        panel = testSupport.evaluate(window, "streamMenuWindow")
        verify(panel)
        verify(testSupport.isInstance(panel, "StreamMenuWindow"))
        StreamMenu.attachSession(testCase)
        testSupport.clearCalls()
    }

    function cleanup() {
        testSupport.resetStreamMenu()
        testSupport.closeMainWindow()
        window = null
        panel = null
    }

    // The panel's snapshot map, copied out of the main window's engine.
    function panelState() {
        return JSON.parse(testSupport.evaluate(panel, "JSON.stringify(state)"))
    }

    // Opens the menu over the scripted snapshot and waits for the panel's opening (Qt delivers the
    // window's visibleChanged after the show), which reads the snapshot, and for the panel to be active.
    function openWith(snapshot) {
        testSupport.setStreamMenuSnapshot(snapshot)
        testSupport.clearCalls()
        StreamMenu.openMenu()
        verify(panel.visible, "the panel shows with the menu")
        tryVerify(function () { return testSupport.streamMenuCalls.indexOf("snapshot()") >= 0 && panel.active },
                  10000, "the panel opens and becomes the active window")
        testSupport.clearCalls()
    }

    // The first item under root (depth first) for which the predicate holds, or null.
    function findItem(root, predicate) {
        if (predicate(root))
            return root
        for (let i = 0; i < root.children.length; i++) {
            const found = findItem(root.children[i], predicate)
            if (found)
                return found
        }
        return null
    }

    function button(label) {
        const found = findItem(panel.contentItem, item => item.label === label && item.visible !== undefined
                               && item.clicked !== undefined)
        verify(found, "a button labelled " + label)
        return found
    }

    function segment(accessibleName) {
        const found = findItem(panel.contentItem, item => item.Accessible.name === accessibleName
                               && item.clicked !== undefined)
        verify(found, "a segment named " + accessibleName)
        return found
    }

    function segmentsOf(category) {
        const bar = findItem(panel.contentItem, item => item.category === category)
        verify(bar, "the bar of " + category)
        const buttons = []
        findItem(bar, function (item) {
            if (item.clicked !== undefined && item.Accessible.name.startsWith(category + " "))
                buttons.push(item)
            return false
        })
        return buttons
    }

    function text(content) {
        return findItem(panel.contentItem, item => item.text === content && item.color !== undefined
                        && item.visible)
    }

    function detailValue(title) {
        const row = findItem(panel.contentItem, item => item.title === title && item.value !== undefined)
        verify(row, "a detail row " + title)
        return row.value
    }

    function slider() {
        return findItem(panel.contentItem, item => item.Accessible.name === "视频码率，单位 Mbps")
    }

    function applyButton() {
        return findItem(panel.contentItem, item => item.objectName === "applyStreamQuality")
    }

    function leftButton() {
        const apply = applyButton()
        return findItem(panel.contentItem, item => item !== apply && item.parent === apply.parent
                        && item.label !== undefined)
    }

    function clickButton(item) {
        verify(item.visible && item.enabled, (item.label || item.text) + " is clickable")
        mouseClick(item)
    }

    function test_measurement_data() {
        const snapshot = { number: 3 }
        return [
            { tag: "null", value: null, digits: [ "—", "—", "—" ] },
            { tag: "absent key", value: snapshot.missing, digits: [ "—", "—", "—" ] },
            { tag: "text", value: "12", digits: [ "—", "—", "—" ] },
            { tag: "bool", value: true, digits: [ "—", "—", "—" ] },
            { tag: "NaN", value: NaN, digits: [ "—", "—", "—" ] },
            { tag: "+Infinity", value: Infinity, digits: [ "—", "—", "—" ] },
            { tag: "-Infinity", value: -Infinity, digits: [ "—", "—", "—" ] },
            { tag: "0", value: 0, digits: [ "0 x", "0.0 x", "0.00 x" ] },
            { tag: "12.345", value: 12.345, digits: [ "12 x", "12.3 x", "12.35 x" ] },
            { tag: "0.125", value: 0.125, digits: [ "0 x", "0.1 x", "0.13 x" ] }
        ]
    }

    function test_measurement(data) {
        for (let digits = 0; digits < 3; digits++)
            compare(panel.measurement(data.value, " x", digits), data.digits[digits], digits + " decimals")
    }

    function test_mbps_data() {
        return [
            { tag: "500", kbps: 500, text: "0.5" },
            { tag: "25000", kbps: 25000, text: "25" },
            { tag: "25500", kbps: 25500, text: "25.5" },
            { tag: "1234", kbps: 1234, text: "1.234" },
            { tag: "500000", kbps: 500000, text: "500" }
        ]
    }

    function test_mbps(data) {
        compare(panel.mbps(data.kbps), data.text)
    }

    function test_slider() {
        openWith(stream1080)
        const bar = slider()
        verify(bar)
        for (let kbps = 500; kbps <= 500000; kbps += 500) {
            panel.draftKbps = kbps
            bar.moved()
            if (panel.draftKbps !== kbps)
                fail(kbps + " maps back to " + panel.draftKbps)
        }
        panel.draftKbps = 25000
        fuzzyCompare(bar.position, 0.221, 0.001)
        panel.draftKbps = 500
        compare(bar.position, 0)
        verify(!button("\u2212").enabled, "lower is disabled at 500")
        verify(button("+").enabled)
        clickButton(button("+"))
        compare(panel.draftKbps, 1000)
        clickButton(button("\u2212"))
        compare(panel.draftKbps, 500)
        panel.draftKbps = 500000
        compare(bar.position, 1)
        verify(!button("+").enabled, "raise is disabled at 500000")
        compare(button("\u2212").Accessible.name, "降低 0.5 Mbps")
        compare(button("+").Accessible.name, "提高 0.5 Mbps")
        // Last, since a position set from here replaces the slider's binding.
        bar.value = 0.5
        bar.moved()
        compare(panel.draftKbps, 125500)
        verify(text("125.5 Mbps"), "the bitrate text")
    }

    function test_choices_data() {
        return [
            { tag: "empty", snapshot: {}, sizes: ["720p", "1080p", "1440p", "2160p"],
                sizeChosen: 1, rates: ["30", "60", "90", "120", "144", "165", "240"], rateChosen: 1,
                rateFont: 13 },
            { tag: "1600x900 at 75", snapshot: { width: 1600, height: 900, fpsTarget: 75, kbps: 20000 },
                sizes: ["720p", "1080p", "1440p", "2160p", "原设置"], sizeChosen: 4,
                rates: ["30", "60", "90", "120", "144", "165", "240", "75"], rateChosen: 7, rateFont: 13 },
            { tag: "2560x1440", snapshot: { width: 2560, height: 1440, fpsTarget: 120, kbps: 50000 },
                sizes: ["720p", "1080p", "1440p", "2160p"], sizeChosen: 2,
                rates: ["30", "60", "90", "120", "144", "165", "240"], rateChosen: 3, rateFont: 13 }
        ]
    }

    function test_choices(data) {
        openWith(data.snapshot)
        const sizes = segmentsOf("分辨率")
        compare(sizes.map(item => item.text), data.sizes)
        const rates = segmentsOf("帧率")
        compare(rates.map(item => item.text), data.rates)
        for (let i = 0; i < sizes.length; i++) {
            compare(sizes[i].Accessible.checked, i === data.sizeChosen, "size " + sizes[i].text)
            compare(sizes[i].font.pixelSize, 14)
        }
        for (let i = 0; i < rates.length; i++) {
            compare(rates[i].Accessible.checked, i === data.rateChosen, "rate " + rates[i].text)
            compare(rates[i].font.pixelSize, data.rateFont)
        }
        verify(Qt.colorEqual(sizes[data.sizeChosen].contentItem.color, theme.primary), "the chosen size's label")
        verify(!panel.dirty, "the drafts are the stream's")
        compare(panel.page, 0)
        verify(applyButton().visible, "apply shows")
        verify(!applyButton().enabled, "apply is disabled while nothing changed")
        if (data.tag === "empty") {
            compare([panel.draftWidth, panel.draftHeight, panel.draftFps, panel.draftKbps], [1920, 1080, 60, 25000])
            compare(findItem(panel.contentItem, item => item.font !== undefined && item.font.pixelSize === 19
                             && item.text !== undefined).text, "串流控制")
            verify(text("连接中   ·   —   ·   —"), "the status line without figures")
        } else {
            mouseClick(sizes[1])
            compare([panel.draftWidth, panel.draftHeight], [1920, 1080])
            verify(sizes[1].Accessible.checked, "1080p is highlighted")
            verify(panel.dirty, "a changed resolution")
            verify(applyButton().enabled && applyButton().accent)
        }
    }

    function test_recommended() {
        openWith(stream1080)
        verify(button("建议 20 Mbps"), "1080p60 without 4:4:4")
        StreamingPreferences.enableYUV444 = true
        verify(button("建议 40 Mbps"), "1080p60 with 4:4:4")
        panel.draftFps = 30
        verify(button("建议 20 Mbps"), "1080p30 with 4:4:4")
        StreamingPreferences.enableYUV444 = false
        panel.draftWidth = 3840
        panel.draftHeight = 2160
        panel.draftFps = 60
        clickButton(button("建议 80 Mbps"))
        compare(panel.draftKbps, 80000)
    }

    function test_footer_data() {
        // left, right, and whether the right button is visible, enabled (and so accented).
        return [
            { tag: "plain page 0", confirm: false, dirty: false, page: 0, diagnostic: false,
                left: "返回串流", right: "应用并重连", visible: true, enabled: false },
            { tag: "plain page 1", confirm: false, dirty: false, page: 1, diagnostic: false,
                left: "返回串流", right: "查看修改", visible: false, enabled: false },
            { tag: "plain page 2", confirm: false, dirty: false, page: 2, diagnostic: false,
                left: "返回串流", right: "查看修改", visible: false, enabled: false },
            { tag: "changed page 0", confirm: false, dirty: true, page: 0, diagnostic: false,
                left: "恢复当前", right: "应用并重连", visible: true, enabled: true },
            { tag: "changed page 1", confirm: false, dirty: true, page: 1, diagnostic: false,
                left: "恢复当前", right: "查看修改", visible: true, enabled: true },
            { tag: "changed page 2", confirm: false, dirty: true, page: 2, diagnostic: false,
                left: "恢复当前", right: "查看修改", visible: true, enabled: true },
            { tag: "confirming", confirm: true, dirty: false, page: 2, diagnostic: false,
                left: "取消", right: "确认断开", visible: true, enabled: true },
            { tag: "confirming changed", confirm: true, dirty: true, page: 2, diagnostic: false,
                left: "取消", right: "确认断开", visible: true, enabled: true },
            { tag: "diagnostic page 1", confirm: false, dirty: false, page: 1, diagnostic: true,
                left: "返回串流", right: "查看修改", visible: false, enabled: false },
            { tag: "diagnostic changed page 1", confirm: false, dirty: true, page: 1, diagnostic: true,
                left: "恢复当前", right: "查看修改", visible: true, enabled: false },
            { tag: "diagnostic changed page 0", confirm: false, dirty: true, page: 0, diagnostic: true,
                left: "恢复当前", right: "应用并重连", visible: true, enabled: false },
            { tag: "diagnostic confirming", confirm: true, dirty: false, page: 2, diagnostic: true,
                left: "取消", right: "确认断开", visible: true, enabled: true }
        ]
    }

    function test_footer(data) {
        const snapshot = Object.assign({}, stream1080, { diagnostic: data.diagnostic })
        openWith(snapshot)
        if (data.dirty)
            panel.draftFps = 120
        panel.page = data.page
        if (data.confirm)
            clickButton(button("断开串流"))
        compare(panel.confirmQuit, data.confirm)
        compare(panel.dirty, data.dirty)
        const left = leftButton()
        const right = applyButton()
        compare(left.label, data.left)
        compare(right.label, data.right)
        compare(right.visible, data.visible)
        compare(right.enabled, data.enabled)
        compare(right.accent, data.enabled)
        compare(left.accent, false)
        const footer = right.parent
        compare(left.height, 40)
        compare(left.width, data.visible ? (footer.width - 10) / 2 : footer.width)
        if (data.visible)
            compare(right.x + right.width, footer.width)
    }

    function test_restoreAndReview() {
        openWith(stream1080)
        mouseClick(segmentsOf("帧率")[3])
        panel.draftKbps = 40000
        panel.page = 2
        clickButton(button("查看修改"))
        compare(panel.page, 0)
        compare(panel.draftFps, 120)
        compare(testSupport.streamMenuCalls.filter(call => call !== "snapshot()"), [], "nothing asked")
        clickButton(button("恢复当前"))
        compare([panel.draftWidth, panel.draftHeight, panel.draftFps, panel.draftKbps], [1920, 1080, 60, 25000])
        compare(leftButton().label, "返回串流")
        verify(!applyButton().enabled)
        clickButton(leftButton())
        compare(testSupport.streamMenuCalls.filter(call => call !== "snapshot()"),
                ["closeMenu()", "session told open=false"])
        verify(!panel.visible)
    }

    function test_acceptedApply() {
        openWith(stream1080)
        mouseClick(segmentsOf("分辨率")[0])
        compare([panel.draftWidth, panel.draftHeight], [1280, 720])
        clickButton(applyButton())
        compare(testSupport.streamMenuCalls.filter(call => call !== "snapshot()"),
                ["applyQuality(1280, 720, 60, 25000)", "session told open=false"])
        verify(!panel.visible, "hidden inside the call")
        compare(panel.page, 0)
        verify(!panel.rejected)
    }

    function test_refusedApply() {
        openWith(stream1080)
        testSupport.setStreamMenuRefuses(true)
        mouseClick(segmentsOf("帧率")[3])
        panel.page = 1
        panel.page = 0
        clickButton(applyButton())
        verify(panel.visible, "the menu stays open")
        compare(panel.page, 0)
        verify(panel.rejected)
        compare(panel.draftFps, 120, "the drafts stay")
        const refusal = text("暂时无法切换，请检查连接或恢复当前设置。")
        verify(refusal, "the refusal text")
        verify(Qt.colorEqual(refusal.color, theme.danger))
        clickButton(button("+"))
        panel.draftKbps = 30000
        verify(panel.rejected, "a bitrate change keeps the refusal")
        mouseClick(segmentsOf("帧率")[1])
        verify(!panel.rejected, "a rate choice clears it")
        verify(text("应用后会短暂中断画面，自动重连当前应用。实际画质取决于主机和网络。"))
        clickButton(applyButton())
        verify(panel.rejected)
        mouseClick(segmentsOf("分辨率")[2])
        verify(!panel.rejected, "a size choice clears it")
    }

    function test_quickControls() {
        StreamingPreferences.menuShortcut = "Ctrl+Shift+F9"
        openWith(stream1080)
        mouseClick(segment("页面 快捷控制"))
        compare(panel.page, 2)
        verify(text("菜单快捷键   Ctrl+Shift+F9    ·    Esc 返回"), "the shortcut line")
        clickButton(button("性能统计  ·  已关闭"))
        verify(button("性能统计  ·  已开启"), "relabelled at once")
        clickButton(button("鼠标模式  ·  相对位移"))
        verify(button("鼠标模式  ·  绝对坐标"), "relabelled at once")
        verify(panel.visible, "the toggles keep the menu open")
        compare(testSupport.streamMenuCalls.filter(call => call !== "snapshot()"),
                ["toggleStatsOverlay()", "toggleMouseMode()"])

        clickButton(button("断开串流"))
        verify(text("确认断开当前串流？"), "without quitting the app")
        StreamingPreferences.quitAppAfter = true
        verify(text("确认断开串流并退出远端应用？"), "with quitting the app")
        testSupport.clearCalls()
        clickButton(applyButton())
        compare(testSupport.streamMenuCalls, ["quitStream()", "session told open=false"])

        openWith(stream1080)
        panel.page = 2
        testSupport.clearCalls()
        clickButton(button("切换全屏 / 窗口"))
        compare(testSupport.streamMenuCalls, ["closeMenu()", "session told open=false", "toggleFullScreen()"])

        openWith(stream1080)
        panel.page = 2
        testSupport.clearCalls()
        clickButton(button("最小化"))
        compare(testSupport.streamMenuCalls, ["minimizeWindow()", "session told open=false"])
    }

    function test_escapeAndShortcut_data() {
        return [
            { tag: "Escape", shortcut: "" },
            { tag: "menu shortcut while confirming", shortcut: "Ctrl+Shift+F9", confirming: true },
            { tag: "menu shortcut", shortcut: "Ctrl+Shift+F9", confirming: false }
        ]
    }

    function test_escapeAndShortcut(data) {
        if (data.shortcut)
            StreamingPreferences.menuShortcut = data.shortcut
        openWith(stream1080)
        panel.page = 2
        if (data.shortcut) {
            if (data.confirming)
                clickButton(button("断开串流"))
            keyClick(Qt.Key_F9, Qt.ControlModifier | Qt.ShiftModifier)
            verify(!StreamMenu.menuOpen, "the shortcut closes at once")
            verify(!panel.confirmQuit)
            return
        }
        clickButton(button("断开串流"))
        keyClick(Qt.Key_Escape)
        verify(!panel.confirmQuit, "Escape cancels the confirmation")
        verify(StreamMenu.menuOpen, "and only that")
        keyClick(Qt.Key_Escape)
        verify(!StreamMenu.menuOpen, "a second Escape closes the menu")
        verify(!panel.visible)
    }

    function test_closeRequestAndReopen() {
        openWith(stream1080)
        mouseClick(segmentsOf("帧率")[3])
        testSupport.setStreamMenuRefuses(true)
        clickButton(applyButton())
        verify(panel.rejected)
        panel.page = 2
        clickButton(button("断开串流"))
        testSupport.clearCalls()
        panel.close()
        compare(testSupport.streamMenuCalls, ["closeMenu()", "session told open=false"])
        tryVerify(function () { return !panel.visible && Object.keys(panelState()).length === 0 }, 5000,
                  "hiding clears the snapshot")
        verify(!panel.confirmQuit, "and the confirmation")
        compare(panel.draftFps, 120, "the drafts wait for the next opening")
        openWith(stream1080)
        compare([panel.draftWidth, panel.draftHeight, panel.draftFps, panel.draftKbps], [1920, 1080, 60, 25000])
        compare(panel.page, 0)
        verify(!panel.rejected)
        compare(panelState().device, "Living room")
        verify(text("Living room"), "the title")
        verify(text("IPv4 · 直接连接   ·   12 ms   ·   59.9 FPS"), "the status line")
    }

    function test_headerClose() {
        openWith(stream1080)
        const close = findItem(panel.contentItem, item => item.label === "×")
        compare(close.Accessible.name, "返回串流")
        compare([close.width, close.height, close.fontSize], [36, 34, 21])
        mouseClick(close)
        verify(!StreamMenu.menuOpen)
    }

    function test_diagnostic() {
        openWith(Object.assign({}, stream1080, { diagnostic: true }))
        compare(panel.page, 1)
        const tabs = segmentsOf("页面")
        verify(!tabs[0].enabled, "the quality tab is disabled")
        verify(Qt.colorEqual(tabs[0].contentItem.color, theme.borderStrong))
        verify(tabs[1].enabled && tabs[2].enabled)
        verify(!applyButton().visible)
        mouseClick(tabs[2])
        compare(panel.page, 2)
        verify(!applyButton().visible)
        panel.draftFps = 120
        verify(applyButton().visible && !applyButton().enabled, "visible with changes, never applying")
        clickButton(button("断开串流"))
        verify(applyButton().enabled, "the confirmation is enabled")
        verify(testSupport.streamMenuCalls.every(call => !call.startsWith("applyQuality")))
    }

    function test_refresh() {
        openWith(stream1080)
        mouseClick(segmentsOf("帧率")[3])
        panel.draftKbps = 42000
        const changed = Object.assign({}, stream1080, { rtt: 40, device: "Den" })
        testSupport.setStreamMenuSnapshot(changed)
        tryVerify(function () { return panelState().rtt === 40 }, 5000, "the next tick reads the snapshot")
        verify(text("Den"))
        panel.page = 1
        compare(detailValue("往返延迟"), "40 ms")
        panel.page = 0
        compare([panel.draftFps, panel.draftKbps], [120, 42000], "the drafts keep the edits")
        StreamMenu.closeMenu()
        testSupport.clearCalls()
        wait(2500)
        compare(testSupport.streamMenuCalls, [], "no snapshot while closed")
    }

    function test_details_data() {
        return [
            { tag: "no statistics", snapshot: { codec: "H.264", kbps: 25000, width: 1920, height: 1080 },
                rows: { "视频画面": "—  ·  H.264", "接收 / 渲染": "— / —", "实测 / 目标": "— / 25.0 Mbps",
                    "网络丢帧": "—", "往返延迟": "—", "解码 / 排队": "— / —", "主机处理": "—" } },
            { tag: "streaming", snapshot: stream1080,
                rows: { "视频画面": "1920 × 1080  ·  H.264", "接收 / 渲染": "60.0 / 59.9 FPS",
                    "实测 / 目标": "24.3 / 25.0 Mbps", "网络丢帧": "0.50%", "往返延迟": "12 ms",
                    "解码 / 排队": "1.3 / 2.5 ms", "主机处理": "3.8 ms" } },
            { tag: "no width, null figures", snapshot: { codec: "HEVC", kbps: 20000, rtt: 12,
                    video: { fps: 30, received_fps: 31, decode_ms: null, queue_ms: null } },
                rows: { "视频画面": "—  ·  HEVC", "接收 / 渲染": "31.0 / 30.0 FPS", "实测 / 目标": "— / 20.0 Mbps",
                    "往返延迟": "12 ms", "解码 / 排队": "— / —" } },
            { tag: "no codec", snapshot: { video: { width: 1280, height: 720 } },
                rows: { "视频画面": "1280 × 720  ·  —", "实测 / 目标": "— / —" } }
        ]
    }

    function test_details(data) {
        openWith(data.snapshot)
        panel.page = 1
        for (const title in data.rows)
            compare(detailValue(title), data.rows[title], title)
        verify(text("每秒刷新，暂无有效样本时显示「—」。"))
    }

    function test_pageChangeScrollsToTop() {
        openWith(stream1080)
        const body = findItem(panel.contentItem, item => item.contentY !== undefined && item.clip)
        verify(body)
        compare(body.boundsBehavior, Flickable.StopAtBounds)
        panel.page = 2
        if (body.contentHeight > body.height) {
            body.contentY = body.contentHeight - body.height
            panel.page = 1
        } else {
            body.contentY = 5
            panel.page = 1
        }
        compare(body.contentY, 0)
        compare(body.ScrollBar.vertical.policy,
                body.contentHeight > body.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff)
    }

    function test_window() {
        compare(panel.objectName, "streamControlPanel")
        compare(panel.title, "Quillfern 青帆 · 串流控制")
        verify(!panel.visible)
        compare(panel.transientParent, null)
        verify(panel.flags & Qt.FramelessWindowHint)
        verify(panel.flags & Qt.WindowStaysOnTopHint)
        compare(panel.flags & Qt.Tool, Qt.Tool)
        verify(Qt.colorEqual(panel.color, "transparent"))
        StreamMenu.detachSession()
        StreamMenu.openMenu()
        verify(!panel.visible, "no panel without a session")
        StreamMenu.attachSession(testCase)
        openWith(stream1080)
        const screen = panel.screen
        compare(panel.width, Math.min(424, screen.width - 16))
        compare(panel.height, Math.min(484, screen.height - 32))
        compare(panel.x, Math.round(screen.virtualX + (screen.width - panel.width) / 2))
        compare(panel.y, Math.round(screen.virtualY + (screen.height - panel.height) / 2))
    }

    // Runs wherever there are two offscreen screens; tw_gui_tests.twoScreens makes the second one
    // 400 x 450, smaller than the panel, so that the panel shrinks to it.
    function test_screenChoice() {
        const screens = Qt.application.screens
        if (screens.length < 2)
            skip("one screen; the two-screen entries run this")
        const small = screens[1]
        const width = Math.min(424, small.width - 16)
        const height = Math.min(484, small.height - 32)
        const x = Math.round(small.virtualX + (small.width - width) / 2)
        openWith(Object.assign({}, stream1080, { screenName: small.name }))
        compare(panel.screen.name, small.name)
        compare([panel.width, panel.height], [width, height])
        compare(panel.x, x)
        compare(panel.y, Math.round(small.virtualY + (small.height - height) / 2))
        StreamMenu.closeMenu()
        openWith(Object.assign({}, stream1080, { screenName: "no such screen" }))
        compare(panel.screen.name, small.name, "an unknown name keeps the screen")
        compare(panel.x, x)
        StreamMenu.closeMenu()
        openWith(Object.assign({}, stream1080, { screenName: screens[0].name }))
        compare(panel.screen.name, screens[0].name)
        compare([panel.width, panel.height], [Math.min(424, screens[0].width - 16), Math.min(484, screens[0].height - 32)])
        compare(panel.x, Math.round(screens[0].virtualX + (screens[0].width - panel.width) / 2))
    }
}
