// The in-stream menu: a frameless panel of its own that floats over the stream window while the
// controller reports the menu open. It shows the live route, round trip and frame rate, and holds three
// pages: the stream's quality (applied by reconnecting), the connection details and the quick controls,
// above a footer that restores or applies the drafts and confirms ending the stream. While it is open the
// GUI thread runs inside the session's stream loop, so every binding and handler here stays cheap.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import StreamMenu 1.0
import StreamingPreferences 1.0

Window {
    id: panel

    // The last snapshot of the stream, refreshed every second while the panel shows.
    property var state: ({})
    readonly property var video: state.video || ({})
    property int page: 0
    property int draftWidth: 1920
    property int draftHeight: 1080
    property int draftFps: 60
    property int draftKbps: 25000
    property bool rejected: false
    property bool confirmQuit: false

    readonly property bool dirty: {
        if (!state.width)
            return false
        return state.width !== draftWidth || state.height !== draftHeight || state.fpsTarget !== draftFps
                || state.kbps !== draftKbps
    }
    readonly property int recommended: Math.min(500000, Math.max(500, StreamingPreferences.getDefaultBitrate(
                                                                         draftWidth, draftHeight, draftFps,
                                                                         StreamingPreferences.enableYUV444)))
    readonly property var sizes: {
        const list = [[1280, 720], [1920, 1080], [2560, 1440], [3840, 2160]]
        const width = state.width
        const height = state.height
        if (width && !list.some(pair => pair[0] === width && pair[1] === height))
            list.push([width, height])
        return list
    }
    readonly property var rates: {
        const list = [30, 60, 90, 120, 144, 165, 240]
        const fps = state.fpsTarget
        if (fps && list.indexOf(fps) < 0)
            list.push(fps)
        return list
    }

    // A finite number with exactly the given decimals and the suffix; "—" for anything else.
    function measurement(value, suffix, digits) {
        if (typeof value !== "number" || !isFinite(value))
            return "—"
        return value.toFixed(digits) + suffix
    }

    // Megabits in their shortest form, to three decimals: 500 gives "0.5", 25500 gives "25.5".
    function mbps(kbps) {
        return String(Number((kbps / 1000).toFixed(3)))
    }

    function resetDraft() {
        rejected = false
        draftWidth = state.width || 1920
        draftHeight = state.height || 1080
        draftFps = state.fpsTarget || 60
        draftKbps = state.kbps || 25000
    }

    function chooseSize(index) {
        draftWidth = sizes[index][0]
        draftHeight = sizes[index][1]
        rejected = false
    }

    // Takes the snapshot, resets the drafts and the page, moves to the stream's screen and centres there.
    function openPanel(snapshot) {
        state = snapshot
        resetDraft()
        page = snapshot.diagnostic === true ? 1 : 0
        confirmQuit = false
        const screens = Qt.application.screens
        for (let i = 0; i < screens.length; i++) {
            if (screens[i].name === snapshot.screenName) {
                panel.screen = screens[i]
                break
            }
        }
        if (Screen.width > 0) {
            x = Math.round(Screen.virtualX + (Screen.width - width) / 2)
            y = Math.round(Screen.virtualY + (Screen.height - height) / 2)
        }
    }

    // Escape: withdraws a quit confirmation, else closes the menu.
    function closePanel() {
        if (confirmQuit)
            confirmQuit = false
        else
            StreamMenu.closeMenu()
    }

    objectName: "streamControlPanel"
    title: "Quillfern 青帆 · 串流控制"
    visible: StreamMenu.menuOpen
    transientParent: null
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool
    color: "transparent"
    width: Screen.width > 0 ? Math.min(424, Screen.width - 16) : 424
    height: Screen.height > 0 ? Math.min(484, Screen.height - 32) : 484

    // Declared inside another window's item tree, Qt makes that window the transient parent while the
    // document completes; the panel belongs to no window, so that it shows while the main window hides.
    Component.onCompleted: transientParent = null
    onVisibleChanged: {
        if (visible) {
            openPanel(StreamMenu.snapshot())
            raise()
            requestActivate()
        } else {
            state = {}
            confirmQuit = false
        }
    }
    onClosing: function (close) {
        close.accepted = false
        StreamMenu.closeMenu()
    }
    onPageChanged: {
        confirmQuit = false
        body.contentY = 0
    }

    Theme {
        id: theme
    }

    Timer {
        id: refresh
        interval: 1000
        repeat: true
        running: panel.visible && StreamMenu.menuOpen
        onTriggered: panel.state = StreamMenu.snapshot()
    }

    // Plain text of the panel: markup from the host (the device name) is shown as written.
    component Caption: Text {
        font.family: theme.fontFamily
        font.pixelSize: 14
        color: theme.text
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }

    // A segmented choice bar: one button per label, the selected one highlighted.
    component Segments: Rectangle {
        id: group

        property var labels: []
        property int selection: -1
        property string category: ""
        signal chosen(int index)

        width: parent ? parent.width : 0
        height: 39
        radius: 11
        color: theme.surfaceAlt

        Row {
            x: 3
            y: 3

            Repeater {
                model: group.labels.length

                Button {
                    id: segment

                    required property int index
                    readonly property bool chosenOne: index === group.selection

                    width: (group.width - 6) / group.labels.length
                    height: group.height - 6
                    padding: 0
                    hoverEnabled: true
                    focusPolicy: Qt.StrongFocus
                    enabled: !(group.category === "页面" && panel.state.diagnostic === true && index === 0)
                    text: String(group.labels[index])
                    font.family: theme.fontFamily
                    font.pixelSize: group.labels.length >= 7 ? 13 : 14
                    font.weight: chosenOne ? Font.DemiBold : Font.Normal
                    Accessible.name: group.category + " " + text
                    Accessible.checkable: true
                    Accessible.checked: chosenOne

                    contentItem: Text {
                        text: segment.text
                        font: segment.font
                        color: !segment.enabled ? theme.borderStrong
                                                : (segment.chosenOne ? theme.primary : theme.textSecondary)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    background: Rectangle {
                        radius: 8
                        color: segment.chosenOne ? theme.surface
                                                 : (segment.hovered ? theme.surfaceHover : "transparent")
                        border.width: segment.visualFocus ? 2 : (segment.chosenOne ? 1 : 0)
                        border.color: segment.visualFocus ? theme.primary : theme.border
                    }

                    onClicked: group.chosen(index)
                }
            }
        }
    }

    // A titled value row with a hairline along its bottom.
    component Detail: Item {
        property string title: ""
        property string value: ""

        width: parent ? parent.width : 0
        height: 36

        Caption {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title
            color: theme.textSecondary
        }
        Caption {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 98
            horizontalAlignment: Text.AlignRight
            font.weight: Font.DemiBold
            text: parent.value
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: theme.borderSoft
        }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 20
        color: theme.surface
        border.color: theme.borderStrong

        Shortcut {
            sequence: StreamingPreferences.menuShortcut
            autoRepeat: false
            context: Qt.WindowShortcut
            onActivated: StreamMenu.closeMenu()
        }
        Shortcut {
            sequence: "Escape"
            autoRepeat: false
            context: Qt.WindowShortcut
            onActivated: panel.closePanel()
        }

        Item {
            id: header
            x: 20
            y: 10
            width: parent.width - 40
            height: 57

            MouseArea {
                anchors.fill: parent
                onPressed: panel.startSystemMove()
            }
            Caption {
                id: titleText
                y: 2
                width: header.width - 66
                font.pixelSize: 19
                font.weight: Font.DemiBold
                text: panel.state.device || "串流控制"
            }
            Caption {
                id: statusText
                y: 31
                width: header.width - 58
                font.pixelSize: 13
                color: theme.textSecondary
                text: [panel.state.route || "连接中", panel.measurement(panel.state.rtt, " ms", 0),
                    panel.measurement(panel.video.fps, " FPS", 1)].join("   ·   ")
            }
            BrandButton {
                id: closeButton
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 34
                label: "×"
                fontSize: 21
                Accessible.name: "返回串流"
                onClicked: StreamMenu.closeMenu()
            }
        }

        Segments {
            id: tabs
            x: 20
            y: 77
            width: parent.width - 40
            labels: ["画质与帧率", "连接信息", "快捷控制"]
            category: "页面"
            selection: panel.page
            onChosen: index => panel.page = index
        }

        Flickable {
            id: body
            x: 20
            y: tabs.y + tabs.height + 10
            width: parent.width - 40
            height: footer.y - 8 - y
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: width
            contentHeight: [quality, details, actions][panel.page].height
            ScrollBar.vertical: ScrollBar {
                policy: body.contentHeight > body.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            Column {
                id: quality
                width: body.width
                spacing: 7
                visible: panel.page === 0

                Detail {
                    height: 27
                    title: "分辨率"
                    value: panel.draftWidth + " × " + panel.draftHeight
                }
                Segments {
                    id: sizeChoice
                    category: "分辨率"
                    labels: panel.sizes.map((pair, index) => index === 4 ? "原设置" : pair[1] + "p")
                    selection: panel.sizes.findIndex(pair => pair[0] === panel.draftWidth
                                                     && pair[1] === panel.draftHeight)
                    onChosen: index => panel.chooseSize(index)
                }
                Detail {
                    height: 27
                    title: "目标帧率"
                    value: panel.draftFps + " FPS"
                }
                Segments {
                    id: rateChoice
                    category: "帧率"
                    labels: panel.rates.map(String)
                    selection: panel.rates.indexOf(panel.draftFps)
                    onChosen: function (index) {
                        panel.draftFps = panel.rates[index]
                        panel.rejected = false
                    }
                }
                Item {
                    width: parent.width
                    height: 35

                    Caption {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: "视频码率"
                    }
                    BrandButton {
                        id: recommendedButton
                        anchors.centerIn: parent
                        height: 34
                        quiet: true
                        fontSize: 13
                        label: "建议 " + panel.mbps(panel.recommended) + " Mbps"
                        onClicked: panel.draftKbps = panel.recommended
                    }
                    Caption {
                        id: bitrateText
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        font.weight: Font.DemiBold
                        text: panel.mbps(panel.draftKbps) + " Mbps"
                    }
                }
                Row {
                    width: parent.width
                    height: 34
                    spacing: 7

                    BrandButton {
                        id: lowerButton
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        height: 32
                        fontSize: 18
                        label: "\u2212"
                        Accessible.name: "降低 0.5 Mbps"
                        enabled: panel.draftKbps > 500
                        onClicked: panel.draftKbps = Math.max(500, panel.draftKbps - 500)
                    }
                    Slider {
                        id: bitrateSlider
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 2 * 36 - 2 * parent.spacing
                        height: 34
                        from: 0
                        to: 1
                        stepSize: 0
                        value: Math.sqrt(Math.max(0, panel.draftKbps - 500) / 499500)
                        Accessible.name: "视频码率，单位 Mbps"
                        // 500 kbit/s steps on a square-root scale: the low bitrates get more of the track.
                        onMoved: panel.draftKbps = Math.round(999 * value * value + 1) * 500

                        background: Rectangle {
                            x: bitrateSlider.leftPadding
                            y: bitrateSlider.topPadding + (bitrateSlider.availableHeight - height) / 2
                            width: bitrateSlider.availableWidth
                            height: 5
                            radius: 3
                            color: theme.border

                            Rectangle {
                                width: parent.width * bitrateSlider.visualPosition
                                height: parent.height
                                radius: 3
                                color: theme.action
                            }
                        }
                        handle: Rectangle {
                            x: bitrateSlider.leftPadding
                               + bitrateSlider.visualPosition * (bitrateSlider.availableWidth - width)
                            y: bitrateSlider.topPadding + (bitrateSlider.availableHeight - height) / 2
                            width: 20
                            height: 20
                            radius: 10
                            color: theme.action
                            border.width: 2
                            border.color: bitrateSlider.visualFocus ? theme.text : theme.surface
                        }
                    }
                    BrandButton {
                        id: raiseButton
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        height: 32
                        fontSize: 18
                        label: "+"
                        Accessible.name: "提高 0.5 Mbps"
                        enabled: panel.draftKbps < 500000
                        onClicked: panel.draftKbps = Math.min(500000, panel.draftKbps + 500)
                    }
                }
                Caption {
                    id: qualityHint
                    width: parent.width
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    color: panel.rejected ? theme.danger : theme.textSecondary
                    text: panel.rejected ? "暂时无法切换，请检查连接或恢复当前设置。"
                                         : "应用后会短暂中断画面，自动重连当前应用。实际画质取决于主机和网络。"
                }
            }

            Column {
                id: details
                width: body.width
                visible: panel.page === 1

                Detail {
                    id: pictureRow
                    title: "视频画面"
                    value: (panel.video.width ? panel.video.width + " × " + panel.video.height : "—") + "  ·  "
                           + (panel.state.codec || "—")
                }
                Detail {
                    id: framesRow
                    title: "接收 / 渲染"
                    value: panel.measurement(panel.video.received_fps, "", 1) + " / "
                           + panel.measurement(panel.video.fps, " FPS", 1)
                }
                Detail {
                    id: bitrateRow
                    title: "实测 / 目标"
                    value: panel.measurement(panel.video.video_mbps, "", 1) + " / "
                           + panel.measurement(typeof panel.state.kbps === "number" ? panel.state.kbps / 1000
                                                                                    : undefined, " Mbps", 1)
                }
                Detail {
                    id: dropRow
                    title: "网络丢帧"
                    value: panel.measurement(panel.video.network_frame_drop_percent, "%", 2)
                }
                Detail {
                    id: rttRow
                    title: "往返延迟"
                    value: panel.measurement(panel.state.rtt, " ms", 0)
                }
                Detail {
                    id: decodeRow
                    title: "解码 / 排队"
                    value: panel.measurement(panel.video.decode_ms, "", 1) + " / "
                           + panel.measurement(panel.video.queue_ms, " ms", 1)
                }
                Detail {
                    id: hostRow
                    title: "主机处理"
                    value: panel.measurement(panel.video.host_processing_ms, " ms", 1)
                }
                Caption {
                    width: parent.width
                    topPadding: 10
                    font.pixelSize: 13
                    color: theme.textSecondary
                    text: "每秒刷新，暂无有效样本时显示「—」。"
                }
            }

            Column {
                id: actions
                width: body.width
                spacing: 8
                visible: panel.page === 2

                BrandButton {
                    id: statsButton
                    width: parent.width
                    height: 44
                    label: "性能统计  ·  " + (StreamMenu.statsOverlayEnabled ? "已开启" : "已关闭")
                    onClicked: StreamMenu.toggleStatsOverlay()
                }
                BrandButton {
                    id: mouseButton
                    width: parent.width
                    height: 44
                    label: "鼠标模式  ·  " + (StreamMenu.absoluteMouseMode ? "绝对坐标" : "相对位移")
                    onClicked: StreamMenu.toggleMouseMode()
                }
                BrandButton {
                    id: fullScreenButton
                    width: parent.width
                    height: 44
                    label: "切换全屏 / 窗口"
                    onClicked: {
                        StreamMenu.closeMenu()
                        StreamMenu.toggleFullScreen()
                    }
                }
                BrandButton {
                    id: minimizeButton
                    width: parent.width
                    height: 44
                    label: "最小化"
                    onClicked: StreamMenu.minimizeWindow()
                }
                BrandButton {
                    id: quitButton
                    width: parent.width
                    height: 44
                    label: "断开串流"
                    visible: !panel.confirmQuit
                    onClicked: panel.confirmQuit = true
                }
                Caption {
                    id: quitConfirmation
                    width: parent.width
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    color: theme.danger
                    visible: panel.confirmQuit
                    text: StreamingPreferences.quitAppAfter ? "确认断开串流并退出远端应用？" : "确认断开当前串流？"
                }
                Caption {
                    id: shortcutLine
                    width: parent.width
                    font.pixelSize: 13
                    color: theme.textSecondary
                    text: "菜单快捷键   " + StreamingPreferences.menuShortcut + "    ·    Esc 返回"
                }
            }
        }

        Item {
            id: footer
            x: 20
            y: parent.height - 17 - height
            width: parent.width - 40
            height: 40

            BrandButton {
                id: leftButton
                width: applyButton.visible ? (footer.width - 10) / 2 : footer.width
                height: footer.height
                label: panel.confirmQuit ? "取消" : (panel.dirty ? "恢复当前" : "返回串流")
                onClicked: {
                    if (panel.confirmQuit)
                        panel.confirmQuit = false
                    else if (panel.dirty)
                        panel.resetDraft()
                    else
                        StreamMenu.closeMenu()
                }
            }
            BrandButton {
                id: applyButton
                objectName: "applyStreamQuality"
                x: footer.width - width
                width: (footer.width - 10) / 2
                height: footer.height
                visible: panel.page === 0 || panel.confirmQuit || panel.dirty
                enabled: panel.confirmQuit || (panel.dirty && panel.state.diagnostic !== true)
                accent: enabled
                label: panel.confirmQuit ? "确认断开" : (panel.page === 0 ? "应用并重连" : "查看修改")
                onClicked: {
                    if (panel.confirmQuit) {
                        StreamMenu.quitStream()
                    } else if (panel.page !== 0) {
                        panel.page = 0
                    } else if (!StreamMenu.applyQuality(panel.draftWidth, panel.draftHeight, panel.draftFps,
                                                        panel.draftKbps)) {
                        // On acceptance the controller has already closed the menu and the panel is hidden.
                        panel.page = 0
                        panel.rejected = true
                    }
                }
            }
        }
    }
}
