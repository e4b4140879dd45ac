// The device list: one card per known host with its state, its tunnel route and its actions, or a
// welcome panel that leads to importing an invitation when there is none. Every action on a host
// starts here: its app grid, pairing by PIN, rename, a route recheck, the connectivity test, waking
// and removal.
import QtQuick
import QtQuick.Controls.Basic
import ComputerManager 1.0
import ComputerModel 1.0
import TarnetTunnel 1.0

CenteredGridView {
    id: pcGrid

    property ComputerModel computerModel: createModel()
    property bool addCompleteConnected: false

    objectName: "我的设备"
    focus: true
    activeFocusOnTab: true
    minMargin: 22
    topMargin: 6
    bottomMargin: 5
    // Whole columns of at least 294 px that share the usable width.
    cellWidth: {
        const usable = width - 2 * minMargin
        const columns = Math.max(1, Math.floor(usable / 294))
        return Math.floor(usable / columns)
    }
    cellHeight: 224
    model: computerModel

    ScrollBar.vertical: ScrollBar {
    }

    Theme {
        id: theme
    }

    function createModel() {
        const created = Qt.createQmlObject("import ComputerModel 1.0; ComputerModel {}", pcGrid, "ComputerModel")
        created.initialize(ComputerManager)
        created.pairingCompleted.connect(function (error) {
            pairing.close()
            if (error)
                showError(error)
        })
        return created
    }

    function addComplete(success, blocked) {
        if (success)
            return
        showError(blocked ? "无法连接此地址。请检查网络、防火墙与 Sunshine 服务。"
                          : "无法连接此地址。请确认主机在线且地址正确。")
    }

    function showError(message) {
        deviceError.text = message
        deviceError.open()
    }

    function openDevice(id, action) {
        const device = computerModel.deviceInfo(id)
        if (device.index === undefined)
            return
        if (TarnetTunnel.hasDeviceRoute(device.endpoint)
                && (device.endpoint !== TarnetTunnel.localServiceEndpoint || !TarnetTunnel.tunnelUp)) {
            window.openSavedDevice(device.endpoint, device.name, action)
            return
        }
        if (!device.online) {
            showError("设备离线。请确认主机和 Sunshine 服务已启动。")
            return
        }
        if (!device.supported) {
            showError("这台设备的串流服务版本无法连接。")
            return
        }
        if (!device.paired) {
            const pin = computerModel.generatePinString()
            pairing.text = "在「" + device.name + "」的 Sunshine 管理页面输入 PIN " + pin + "。"
            pairing.open()
            computerModel.pairComputer(device.index, pin)
            return
        }
        if (action === "test") {
            if (device.busy) {
                showError("被控端正在使用。请先结束远程应用，再检测连通性。")
            } else {
                testConfirm.deviceId = id
                testConfirm.deviceName = device.name
                testConfirm.open()
            }
            return
        }
        pushPage("AppView.qml", {
                     "computerIndex": device.index,
                     "objectName": device.name
                 })
    }

    function startTest(id, name) {
        const device = computerModel.deviceInfo(id)
        if (device.index === undefined)
            return
        const session = computerModel.createDiagnosticSession(device.index)
        if (!session) {
            showError("无法启动检测。请确认设备在线、空闲，且被控端应用列表中有 Desktop 或桌面。刚配对时请等待应用列表刷新。")
            return
        }
        pushPage("StreamSegue.qml", {
                     "session": session,
                     "appName": name,
                     "diagnostic": true,
                     "stageText": "正在启动连通性检测…"
                 })
    }

    // Pages made here outlive their removal from the stack, so that their connections keep working.
    function pushPage(document, properties) {
        const component = Qt.createComponent(document)
        const page = component.createObject(stackView, properties)
        if (page)
            stackView.push(page)
        else
            console.warn("Cannot open " + document + ": " + component.errorString())
    }

    Component.onCompleted: currentIndex = -1

    StackView.onActivated: {
        if (!addCompleteConnected) {
            ComputerManager.computerAddCompleted.connect(addComplete)
            addCompleteConnected = true
        }
    }

    StackView.onDeactivating: {
        if (addCompleteConnected) {
            ComputerManager.computerAddCompleted.disconnect(addComplete)
            addCompleteConnected = false
        }
    }

    delegate: NavigableItemDelegate {
        id: card

        // The tunnel knows a route for the device; re-read whenever routes or the configuration change.
        readonly property bool saved: {
            TarnetTunnel.routesRevision
            TarnetTunnel.localServiceEndpoint
            TarnetTunnel.server
            return TarnetTunnel.hasDeviceRoute(model.endpoint)
        }
        readonly property var paths: {
            TarnetTunnel.routesRevision
            return saved ? TarnetTunnel.savedPaths(model.endpoint) : ({})
        }
        readonly property bool selectedRoute: saved && TarnetTunnel.localServiceEndpoint === model.endpoint
                                              && TarnetTunnel.tunnelUp
        readonly property bool available: saved ? selectedRoute && model.online : model.online
        readonly property bool openable: saved || model.online
        readonly property string stateText: {
            if (available && model.paired)
                return selectedRoute ? "已连接" : "在线"
            if (available)
                return "待配对"
            if (saved)
                return "未连接"
            return model.statusUnknown ? "检查中" : "离线"
        }
        readonly property string routeText: {
            if (selectedRoute && paths.ip) {
                let kind = "IPv4 直连"
                if (TarnetTunnel.server.indexOf(":") >= 0)
                    kind = "IPv6 直连"
                else if (paths.alt6)
                    kind = "FRP 中转"
                if (TarnetTunnel.udpDirectOk)
                    return kind + "  ·  UDP 已通"
                return kind + (TarnetTunnel.udpViaTcp ? "  ·  TCP 回退" : "  ·  检测 UDP")
            }
            if (paths.ip6 || paths.alt6)
                return "已保存两条线路  ·  可重新选线"
            if (available && model.paired)
                return "桌面与应用"
            return saved ? "已保存连接配置" : "局域网设备"
        }

        grid: pcGrid
        width: pcGrid.cellWidth - 16
        height: 204
        padding: 16
        hoverEnabled: true
        Accessible.name: model.name + "，" + stateText

        function openMenu() {
            deviceMenu.open()
        }

        onClicked: {
            if (openable)
                pcGrid.openDevice(model.deviceId, "connect")
            else
                openMenu()
        }
        onPressAndHold: openMenu()
        Keys.onMenuPressed: openMenu()

        contentItem: Item {
        }

        background: Rectangle {
            radius: theme.radiusCard
            color: card.hovered ? theme.surfaceHover : theme.surface
            border.width: card.activeFocus ? 2 : 1
            border.color: card.activeFocus ? theme.primary : theme.border
        }

        Image {
            x: 13
            y: 10
            width: 76
            height: 63
            source: "qrc:/res/display.png"
            mipmap: true
            fillMode: Image.PreserveAspectFit
        }

        Text {
            objectName: "stateLabel"
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: 26
            text: card.stateText
            textFormat: Text.PlainText
            color: card.available ? theme.success : theme.textSecondary
            font.pixelSize: 13
        }

        Text {
            objectName: "nameLabel"
            x: 18
            y: 76
            width: card.width - 36
            text: model.name.length > 0 ? model.name : "未命名设备"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: theme.text
            font.pixelSize: 20
            font.bold: true
        }

        Text {
            objectName: "routeLabel"
            x: 18
            y: 112
            width: card.width - 36
            text: card.routeText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: theme.textSecondary
            font.pixelSize: 13
        }

        BrandButton {
            objectName: "connectButton"
            x: 16
            y: card.height - 16 - height
            label: "连接"
            accent: card.available
            enabled: card.openable
            onClicked: pcGrid.openDevice(model.deviceId, "connect")
        }

        BrandButton {
            objectName: "menuButton"
            x: card.width - 16 - width
            y: card.height - 16 - height
            label: "更多…"
            quiet: true
            Accessible.name: "设备操作"
            onClicked: card.openMenu()
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: deviceMenu.popup()
        }

        NavigableMenu {
            id: deviceMenu
            objectName: "deviceMenu"
            initiator: card
            width: 172
            x: Math.max(0, card.width - width - 16)
            y: card.height - 48

            palette.text: theme.text
            palette.buttonText: theme.text
            palette.highlight: theme.surfaceHover
            palette.highlightedText: theme.text

            background: Rectangle {
                implicitWidth: 172
                radius: 10
                color: theme.surfaceAlt
                border.color: theme.border
            }

            NavigableMenuItem {
                objectName: "connectEntry"
                text: "连接"
                enabled: card.openable
                onTriggered: pcGrid.openDevice(model.deviceId, "connect")
            }

            NavigableMenuItem {
                objectName: "renameEntry"
                text: "修改名称"
                onTriggered: {
                    renameDevice.deviceId = model.deviceId
                    nameField.text = model.name
                    renameDevice.open()
                }
            }

            NavigableMenuItem {
                objectName: "routesEntry"
                text: "重新选线"
                visible: !!card.paths.ip
                enabled: visible && !window.activeStream
                onTriggered: window.openSavedDevice(model.endpoint, model.name, "routes")
            }

            NavigableMenuItem {
                objectName: "testEntry"
                text: "检测连通性"
                enabled: card.openable
                onTriggered: pcGrid.openDevice(model.deviceId, "test")
            }

            NavigableMenuItem {
                objectName: "wakeEntry"
                text: "唤醒设备"
                visible: !card.saved && !model.online && model.wakeable
                onTriggered: pcGrid.computerModel.wakeComputer(index)
            }

            MenuSeparator {
            }

            NavigableMenuItem {
                objectName: "removeEntry"
                text: "移除设备"
                onTriggered: {
                    removeDevice.deviceId = model.deviceId
                    removeDevice.text = "移除「" + model.name + "」及其在本机保存的连接配置？"
                    removeDevice.open()
                }
            }
        }
    }

    Column {
        objectName: "emptyState"
        parent: pcGrid
        visible: pcGrid.count === 0
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -Math.min(28, pcGrid.height * 0.035)
        spacing: 12

        Image {
            readonly property real pictureWidth: Math.min(350, Math.max(200, (pcGrid.height - 212) * 1.4))
            anchors.horizontalCenter: parent.horizontalCenter
            width: pictureWidth
            height: pictureWidth * 232 / 418
            source: "qrc:/res/stream.png"
            fillMode: Image.PreserveAspectFit
            mipmap: true
            Accessible.ignored: true
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "连接你的电脑"
            textFormat: Text.PlainText
            color: theme.text
            font.pixelSize: 25
            font.bold: true
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: "在运行游戏的电脑上打开被控端，生成邀请链接。\n回到这里导入，就能开始串流。"
            textFormat: Text.PlainText
            lineHeight: 1.38
            color: theme.textSecondary
            font.pixelSize: 14
        }

        Item {
            width: 1
            height: 3
        }

        BrandButton {
            objectName: "emptyImportButton"
            anchors.horizontalCenter: parent.horizontalCenter
            accent: true
            label: "导入邀请"
            implicitWidth: 150
            implicitHeight: 42
            ToolTip.text: "导入邀请  Ctrl+N"
            ToolTip.visible: hovered
            ToolTip.delay: 0
            onClicked: window.importLink()
        }
    }

    NavigableMessageDialog {
        id: deviceError
        objectName: "deviceError"
        title: "设备连接"
        standardButtons: Dialog.Ok
    }

    NavigableMessageDialog {
        id: pairing
        objectName: "pairing"
        title: "设备配对"
        standardButtons: Dialog.Ok
    }

    NavigableMessageDialog {
        id: removeDevice
        objectName: "removeDevice"
        title: "移除设备"
        standardButtons: Dialog.Yes | Dialog.No
        property string deviceId: ""
        onAccepted: pcGrid.computerModel.removeDevice(deviceId)
    }

    NavigableDialog {
        id: renameDevice
        objectName: "renameDevice"
        title: "修改名称"
        standardButtons: Dialog.Ok | Dialog.Cancel
        property string deviceId: ""

        TextField {
            id: nameField
            objectName: "nameField"
            width: 260
            maximumLength: 64
            Accessible.name: "设备名称"
            Keys.onReturnPressed: renameDevice.accept()
            Keys.onEnterPressed: renameDevice.accept()
        }

        onOpened: {
            nameField.forceActiveFocus()
            nameField.selectAll()
        }
        onAccepted: pcGrid.computerModel.renameDevice(deviceId, nameField.text)
    }

    NavigableMessageDialog {
        id: testConfirm
        objectName: "testConfirm"
        title: "检测连通性"
        standardButtons: Dialog.Ok | Dialog.Cancel
        property string deviceId: ""
        property string deviceName: ""
        text: "将短暂启动「" + deviceName + "」的桌面串流，测量约 12 秒的实际画面与音频，结束后生成远程游戏评分和报告。"
        onAccepted: pcGrid.startTest(deviceId, deviceName)
    }
}
