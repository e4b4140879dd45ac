// The main window: the header bar and navigation rail around the page stack, the tray icon, the host
// polling rules, the start-up checks, and the coordination of the running stream with invitations
// that arrive from outside. Pages and panels reach it by the ids window, stackView, toolBar,
// workspaceNav and streamSegueErrorDialog.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
// Qualified: unqualified after the basic style it would turn the window's own controls into Material ones.
import QtQuick.Controls.Material as M
import Qt.labs.platform as LabPlatform
import Qt.labs.settings as LabSettings
import ComputerManager 1.0
import StreamingPreferences 1.0
import SystemProperties 1.0
import SdlGamepadKeyNavigation 1.0
import TarnetTunnel 1.0
import StreamMenu 1.0

ApplicationWindow {
    id: window

    property var activeStream: null
    property string activeDeviceName: ""
    property var pendingInvitation: null
    property bool pendingSwitchApproved: false
    property string releaseVersion: ""
    property string releaseUrl: ""
    property string clientVersion: Qt.application.version
    property bool pollingActive: false
    property bool forceQuit: false
    property bool clearOnBack: false
    readonly property bool compact: width < 820
    readonly property bool tunnelRunning: TarnetTunnel.running

    Theme {
        id: theme
    }

    title: "Quillfern 青帆 · 主控端"
    // The available desktop spans every screen; the window's own screen bounds it as well.
    width: Math.min(1280, Screen.desktopAvailableWidth - 32, Screen.width - 32)
    height: Math.min(800, Screen.desktopAvailableHeight - 48, Screen.height - 48)
    minimumWidth: 640
    minimumHeight: 480
    visible: false
    color: theme.canvas
    font.family: theme.fontFamily
    font.pixelSize: 14

    palette.window: theme.canvas
    palette.windowText: theme.text
    palette.base: theme.surface
    palette.text: theme.text
    palette.button: theme.surfaceAlt
    palette.buttonText: theme.text
    palette.highlight: theme.action
    palette.highlightedText: "#ffffff"

    M.Material.theme: theme.dark ? M.Material.Dark : M.Material.Light
    M.Material.background: theme.canvas
    M.Material.foreground: theme.text
    M.Material.accent: theme.primary

    background: Rectangle {
        color: theme.canvas
    }

    function importLink() {
        tarnetSetupDialog.beginImport()
    }

    function navigateTo(url, objectType) {
        const page = stackView.find(function (item) {
            return item instanceof objectType
        })
        if (page === null)
            stackView.push(url)
        else if (page !== stackView.currentItem)
            stackView.pop(page)
    }

    function goBack() {
        if (clearOnBack) {
            stackView.pop(null)
            clearOnBack = false
        } else if (stackView.depth > 1) {
            stackView.pop()
        }
    }

    function showDevices() {
        if (stackView.depth > 1)
            stackView.pop(null)
    }

    function openPreferences() {
        navigateTo("qrc:/gui/ClientPreferences.qml", ClientPreferences)
    }

    function doEarlyInit() {
        SdlGamepadKeyNavigation.enable()
    }

    // A command-line action's run (stream, quit, pair) ends with 0 only where its page saw the action
    // done; every other end of such a run is a failure that a script must be able to tell from success.
    // Quits of the graphical mode end with 0.
    function quitUnfinished() {
        Qt.exit(typeof launcher !== "undefined" ? 1 : 0)
    }

    function showWindow() {
        window.show()
        window.raise()
        window.requestActivate()
    }

    // Stream and invitation coordination.

    function openInvitation(data) {
        if (!activeStream) {
            tarnetSetupDialog.openInvitation(data, false)
            return
        }
        if (TarnetTunnel.matchesInvitation(data))
            return
        pendingInvitation = data
        pendingSwitchApproved = false
        const device = activeDeviceName || connectedDeviceName() || TarnetTunnel.server
        switchStream.text = "正在串流的设备「" + device + "」将断开。要连接邀请中的设备吗？"
        if (StreamMenu.menuOpen)
            StreamMenu.closeMenu()
        activeStream.setMenuOpen(true)
        showWindow()
        switchStream.open()
    }

    function releaseStream() {
        activeStream = null
        activeDeviceName = ""
        if (switchStream.visible)
            switchStream.close()
        if (pendingInvitation) {
            const data = pendingInvitation
            const confirmed = pendingSwitchApproved
            pendingInvitation = null
            pendingSwitchApproved = false
            Qt.callLater(function () {
                tarnetSetupDialog.openInvitation(data, confirmed)
            })
        }
    }

    function openSavedDevice(endpoint, name, action) {
        tarnetSetupDialog.openSaved(endpoint, name, action)
    }

    function connectedDeviceName() {
        const first = stackView.get(0)
        if (first instanceof PcView)
            return first.computerModel.nameForEndpoint(TarnetTunnel.localServiceEndpoint)
        return ""
    }

    function showConnectedDevice(id, action) {
        showDevices()
        stackView.get(0).openDevice(id, action)
    }

    // A metric: its value with one decimal and its unit when the report holds a finite number, else "—".
    function reportMetric(report, key, unit) {
        const value = report[key]
        return typeof value === "number" && isFinite(value) ? value.toFixed(1) + unit : "—"
    }

    function reportCount(report, key) {
        const value = report[key]
        return typeof value === "number" && isFinite(value) ? Math.round(value).toString() : "0"
    }

    function showDiagnostic(name, report, error) {
        const data = report || {}
        let score
        if (typeof data.score === "number" && isFinite(data.score))
            score = "远程游戏评分  " + Math.round(data.score) + " / 100"
        else if (data.completed === true)
            score = "媒体样本不足，未生成评分"
        else
            score = "检测提前结束，未生成评分"
        const width = typeof data.width === "number" ? data.width : 0
        const size = width > 0 ? Math.round(width) + " × " + reportCount(data, "height") + "  " : ""
        const target = typeof data.targetFps === "number" && data.targetFps > 0
                ? Math.round(data.targetFps).toString() : "—"
        const lines = [
            "设备  " + name,
            score,
            "",
            "画面  " + size + reportMetric(data, "fps", " FPS") + " / 目标 " + target + " FPS",
            "视频接收  " + reportMetric(data, "received_fps", " FPS") + "  ·  " + reportMetric(data, "video_mbps", " Mbps"),
            "网络丢帧  " + reportMetric(data, "network_frame_drop_percent", "%"),
            "媒体 RTT  " + reportMetric(data, "stream_rtt_ms", " ms"),
            "解码  " + reportMetric(data, "decode_ms", " ms") + "  ·  画面排队  " + reportMetric(data, "queue_ms", " ms"),
            "音频包  " + reportCount(data, "audioPackets") + "  ·  成功提交 " + reportCount(data, "audioSubmitted")
                    + "  ·  缺包补偿 " + reportCount(data, "audioConcealed"),
            "",
            "评分按帧率、网络丢帧、媒体 RTT 和音频提交率计算。采样针对本次串流设置。"
        ]
        if (error && error.length > 0)
            lines.push("", error)
        diagnosticResult.resultText = lines.join("\n")
        diagnosticResult.open()
    }

    // Start-up configuration checks.

    function hasHardwareAccelerationChanged() {
        if (SystemProperties.hasHardwareAcceleration
                || StreamingPreferences.videoDecoderSelection === StreamingPreferences.VDS_FORCE_SOFTWARE)
            return
        if (SystemProperties.isRunningXWayland)
            xWaylandDialog.open()
        else
            noHwDecoderDialog.open()
    }

    function hasUnmappedGamepadsChanged() {
        if (SystemProperties.unmappedGamepads.length > 0) {
            unmappedGamepadDialog.unmappedGamepads = SystemProperties.unmappedGamepads
            unmappedGamepadDialog.open()
        }
    }

    Component.onCompleted: {
        if (!SystemProperties.hasDesktopEnvironment)
            showFullScreen()
        else if (StreamingPreferences.uiDisplayMode === StreamingPreferences.UI_MAXIMIZED)
            showMaximized()
        else if (StreamingPreferences.uiDisplayMode === StreamingPreferences.UI_FULLSCREEN)
            showFullScreen()
        else
            show()
        if (runConfigChecks) {
            if (SystemProperties.isWow64)
                wow64Dialog.open()
            SystemProperties.hasHardwareAccelerationChanged.connect(hasHardwareAccelerationChanged)
            SystemProperties.unmappedGamepadsChanged.connect(hasUnmappedGamepadsChanged)
            window.frameSwapped.connect(startAsyncLoadAfterFirstFrame)
        }
    }

    // The display and decoder checks (SDL's video with a test window, then decoder trials on a thread
    // of their own) start once the window has shown its first frame, which would otherwise wait for
    // them; they report through the property signals connected above.
    function startAsyncLoadAfterFirstFrame() {
        window.frameSwapped.disconnect(startAsyncLoadAfterFirstFrame)
        Qt.callLater(SystemProperties.startAsyncLoad)
    }

    // Closing hides the window to the tray while there is one. Without a tray nothing would bring the
    // window back, so closing it quits the program.
    onClosing: function (close) {
        if (trayIcon.available && !forceQuit) {
            close.accepted = false
            window.hide()
        } else if (!trayIcon.available) {
            window.quitUnfinished()
        }
    }

    // Host polling runs while the window is visible and in use, and for the timer's grace after it was
    // last active; pollingActive keeps the window's start and stop calls paired.
    function startPollingIfStopped() {
        inactivityTimer.stop()
        if (!pollingActive) {
            ComputerManager.startPolling()
            pollingActive = true
        }
    }

    function stopPollingIfStarted() {
        if (pollingActive) {
            ComputerManager.stopPollingAsync()
            pollingActive = false
        }
    }

    onVisibleChanged: {
        if (!visible) {
            inactivityTimer.stop()
            stopPollingIfStarted()
        } else if (active) {
            startPollingIfStopped()
        }
        SdlGamepadKeyNavigation.notifyWindowFocus(visible && active)
    }

    onActiveChanged: {
        if (active)
            startPollingIfStopped()
        else
            inactivityTimer.restart()
        SdlGamepadKeyNavigation.notifyWindowFocus(visible && active)
    }

    // The tutorial's address is a setting without a default; only an https address is opened.
    LabSettings.Settings {
        id: uiSettings
        category: "ui"
        property string tutorialUrl: ""
    }

    Timer {
        id: inactivityTimer
        objectName: "inactivityTimer"
        interval: 5 * 60000
        repeat: false
        onTriggered: {
            if (!window.active)
                window.stopPollingIfStarted()
        }
    }

    Connections {
        target: releaseChecker

        function onNoUpdateAvailable() {
            window.releaseVersion = ""
            window.releaseUrl = ""
        }

        function onUpdateAvailable(version, url) {
            window.releaseVersion = version
            window.releaseUrl = url
        }
    }

    LabPlatform.SystemTrayIcon {
        id: trayIcon
        icon.source: "qrc:/res/brand.svg"
        tooltip: "Quillfern 青帆 · 主控端"
        visible: true

        menu: LabPlatform.Menu {
            LabPlatform.MenuItem {
                text: "显示主界面"
                onTriggered: window.showWindow()
            }

            LabPlatform.MenuSeparator {
            }

            LabPlatform.MenuItem {
                text: "退出 Quillfern 青帆"
                onTriggered: {
                    window.forceQuit = true
                    window.quitUnfinished()
                }
            }
        }

        onActivated: function (reason) {
            if (reason !== LabPlatform.SystemTrayIcon.Trigger && reason !== LabPlatform.SystemTrayIcon.DoubleClick)
                return
            if (window.visible)
                window.hide()
            else
                window.showWindow()
        }
    }

    // Like the import, only while the header shows: not over a stream that is starting.
    Shortcut {
        id: preferencesShortcut
        objectName: "preferencesShortcut"
        sequence: StandardKey.Preferences
        enabled: toolBar.visible
        onActivated: window.openPreferences()
    }

    Shortcut {
        objectName: "importShortcut"
        sequence: StandardKey.New
        enabled: toolBar.visible && !tarnetSetupDialog.visible && !window.activeStream
        onActivated: window.importLink()
    }

    header: ToolBar {
        id: toolBar
        height: 76
        padding: 0

        background: Rectangle {
            color: theme.canvas
        }

        Rectangle {
            objectName: "brandBlock"
            width: workspaceNav.width
            height: parent.height
            color: theme.toolbar

            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: theme.borderSoft
            }

            Row {
                x: window.compact ? 17 : 21
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                Image {
                    source: "qrc:/res/brand.svg"
                    sourceSize: Qt.size(34, 34)
                    width: 34
                    height: 34
                }

                Text {
                    objectName: "brandText"
                    visible: !window.compact
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Quillfern 青帆"
                    textFormat: Text.PlainText
                    color: theme.text
                    font.family: theme.fontFamily
                    font.pixelSize: 17
                    font.bold: true
                }
            }
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: workspaceNav.width + 26
            anchors.rightMargin: 26
            spacing: 12

            BrandButton {
                id: backButton
                objectName: "backButton"
                visible: stackView.depth > 1
                iconSource: "qrc:/res/arrow_left.svg"
                ToolTip.text: "返回"
                ToolTip.visible: hovered
                ToolTip.delay: 0
                Accessible.name: "返回"
                onClicked: window.goBack()
                Keys.onDownPressed: {
                    if (stackView.currentItem)
                        stackView.currentItem.forceActiveFocus(Qt.TabFocusReason)
                }
            }

            Label {
                id: pageTitleLabel
                objectName: "pageTitleLabel"
                Layout.fillWidth: true
                text: {
                    const page = stackView.currentItem
                    if (!page)
                        return "我的设备"
                    return page.objectName.length > 0 ? page.objectName : "Quillfern"
                }
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: theme.text
                font.pixelSize: 25
                font.bold: true
            }

            BrandButton {
                objectName: "importButton"
                visible: stackView.currentItem instanceof PcView && stackView.currentItem.count > 0
                accent: true
                label: "导入邀请"
                ToolTip.text: "导入邀请  Ctrl+N"
                ToolTip.visible: hovered
                ToolTip.delay: 0
                onClicked: window.importLink()
            }
        }
    }

    Rectangle {
        id: workspaceNav
        objectName: "workspaceNav"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: window.compact ? 68 : 202
        color: theme.toolbar

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: theme.borderSoft
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 5

            BrandButton {
                objectName: "devicesEntry"
                Layout.fillWidth: true
                navigation: true
                label: window.compact ? "" : "我的设备"
                iconSource: "qrc:/res/devices.svg"
                selected: stackView.depth === 1
                ToolTip.text: "我的设备"
                ToolTip.visible: hovered && window.compact
                ToolTip.delay: 0
                onClicked: window.showDevices()
            }

            RowLayout {
                objectName: "updateRow"
                visible: window.releaseVersion !== ""
                Layout.fillWidth: true
                spacing: 5

                BrandButton {
                    objectName: "updateEntry"
                    Layout.fillWidth: true
                    quiet: true
                    label: window.compact ? "" : "更新 " + window.releaseVersion
                    iconSource: window.compact ? "qrc:/res/activity.svg" : ""
                    ToolTip.text: "发现正式版 " + window.releaseVersion
                    ToolTip.visible: hovered
                    ToolTip.delay: 0
                    onClicked: Qt.openUrlExternally(window.releaseUrl)
                }

                BrandButton {
                    objectName: "dismissEntry"
                    visible: !window.compact
                    label: "×"
                    Accessible.name: "忽略此版本"
                    onClicked: releaseChecker.dismiss(window.releaseVersion)
                }
            }

            BrandButton {
                objectName: "preferencesEntry"
                Layout.fillWidth: true
                navigation: true
                label: window.compact ? "" : "偏好设置"
                iconSource: "qrc:/res/sliders.svg"
                selected: stackView.currentItem instanceof ClientPreferences
                ToolTip.text: "偏好设置"
                ToolTip.visible: hovered && window.compact
                ToolTip.delay: 0
                onClicked: window.openPreferences()
            }

            Item {
                Layout.fillHeight: true
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: theme.borderSoft
            }

            BrandButton {
                objectName: "tutorialEntry"
                Layout.fillWidth: true
                navigation: true
                label: window.compact ? "" : "使用教程"
                iconSource: "qrc:/res/help.svg"
                ToolTip.text: "使用教程"
                ToolTip.visible: hovered && window.compact
                ToolTip.delay: 0
                onClicked: {
                    if (uiSettings.tutorialUrl.startsWith("https://"))
                        Qt.openUrlExternally(uiSettings.tutorialUrl)
                }
            }

            Text {
                objectName: "versionLine"
                visible: !window.compact
                Layout.leftMargin: 12
                text: "主控端  " + window.clientVersion
                textFormat: Text.PlainText
                color: theme.textTertiary
                font.pixelSize: 13
            }

            Text {
                objectName: "creditLine"
                visible: !window.compact
                Layout.leftMargin: 12
                text: "基于 Qt、SDL 与 FFmpeg"
                textFormat: Text.PlainText
                color: theme.textTertiary
                font.pixelSize: 12
            }
        }
    }

    StackView {
        id: stackView
        objectName: "stackView"
        anchors.left: workspaceNav.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        focus: visible

        palette.window: theme.canvas
        palette.windowText: theme.text
        palette.base: theme.surface
        palette.text: theme.text
        palette.button: theme.surfaceAlt
        palette.buttonText: theme.text
        palette.highlight: theme.action
        palette.highlightedText: "#ffffff"

        background: Rectangle {
            color: theme.canvas
        }

        Component.onCompleted: {
            window.doEarlyInit()
            push(initialView)
        }

        onCurrentItemChanged: {
            if (currentItem)
                currentItem.forceActiveFocus()
        }

        function back() {
            if (depth > 1)
                window.goBack()
            else
                quitConfirmationDialog.open()
        }

        Keys.onEscapePressed: back()
        Keys.onBackPressed: back()
        Keys.onMenuPressed: window.openPreferences()
        Keys.onPressed: function (event) {
            if (event.key === Qt.Key_Hangup) {
                window.openPreferences()
                event.accepted = true
            }
        }
    }

    NavigableMessageDialog {
        id: wow64Dialog
        objectName: "wow64Dialog"
        standardButtons: Dialog.Ok
        text: "当前版本不是为你的 PC 架构优化的。为获得最佳串流性能，请下载 %1 版本。".arg(SystemProperties.friendlyNativeArchName)
    }

    ErrorMessageDialog {
        id: noHwDecoderDialog
        objectName: "noHwDecoderDialog"
        text: "没有检测到可用的硬件视频解码器。在这种配置下，串流性能可能会明显下降。"
    }

    ErrorMessageDialog {
        id: xWaylandDialog
        objectName: "xWaylandDialog"
        text: "硬件加速在 XWayland 下不可用，继续使用可能导致串流性能不佳。"
    }

    ErrorMessageDialog {
        id: unmappedGamepadDialog
        objectName: "unmappedGamepadDialog"
        property string unmappedGamepads: ""
        helpTextSeparator: "\n\n"
        text: "检测到未映射的手柄：\n" + unmappedGamepads
    }

    NavigableMessageDialog {
        id: quitConfirmationDialog
        objectName: "quitConfirmationDialog"
        standardButtons: Dialog.Yes | Dialog.No
        text: "确定要退出青帆吗？"
        onAccepted: window.quitUnfinished()
    }

    NavigableMessageDialog {
        id: switchStream
        objectName: "switchStream"
        title: "切换串流设备"
        standardButtons: Dialog.Yes | Dialog.No

        onAccepted: {
            window.pendingSwitchApproved = true
            if (window.activeStream)
                window.activeStream.disconnectForSwitch()
        }

        onRejected: {
            window.pendingInvitation = null
            window.pendingSwitchApproved = false
            if (window.activeStream) {
                window.hide()
                window.activeStream.setMenuOpen(false)
            }
        }
    }

    NavigableDialog {
        id: diagnosticResult
        objectName: "diagnosticResult"
        title: "连通性检测报告"
        property string resultText: ""
        // Set on the dialog itself: the dialog hands its own buttons to its button box.
        standardButtons: Dialog.Ok

        ScrollView {
            implicitWidth: Math.min(window.width - 130, 440)
            implicitHeight: Math.min(window.height - 180, 300)

            TextArea {
                id: reportText
                objectName: "reportText"
                text: diagnosticResult.resultText
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WordWrap
                readOnly: true
                selectByMouse: true
                Accessible.name: "检测报告"
            }
        }

        footer: DialogButtonBox {
            Button {
                id: copyReportButton
                objectName: "copyReportButton"
                text: "复制报告"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: TarnetTunnel.copyReport(diagnosticResult.resultText)
            }

            Button {
                id: closeReportButton
                objectName: "closeReportButton"
                text: "关闭"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    // The in-stream menu: it shows and hides itself with StreamMenu.menuOpen. Held by a property rather
    // than as a child window: the panel has no transient parent, and a child window would be made
    // transient for this one first.
    readonly property StreamMenuWindow streamMenuPanel: StreamMenuWindow {
        id: streamMenuWindow
    }

    TarnetSetupDialog {
        id: tarnetSetupDialog
        autoConnect: !invitationStartup
    }

    ErrorMessageDialog {
        id: streamSegueErrorDialog
        objectName: "streamSegueErrorDialog"
        property bool quitAfter: false

        onClosed: {
            if (quitAfter)
                Qt.exit(1)
            text = ""
        }
    }
}
