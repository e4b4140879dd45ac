// The tunnel wizard: from an invitation link, or a device whose route was saved, to a running tunnel
// and the invited host in the device list. It checks and chooses between the offered routes, starts
// the tunnel, has the registry find the host behind it, stores the device's route, runs the first
// pairing by the invitation's ticket and hands the device to the device list; without showing itself
// it also adds the host behind a tunnel that was already up at start-up.
//
// TarnetTunnel emits stateChanged and pathChecked inside the very calls made here, so the order of
// assignments around those calls matters; ComputerManager answers later through queued signals,
// except for an immediate refusal inside pairInvitedHost. A link that reaches openInvitation came from
// outside the program, so nothing is contacted before the user agreed on the step "confirm".
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarnetTunnel 1.0
import ComputerManager 1.0

Dialog {
    id: dialog
    objectName: "tarnetSetupDialog"

    property bool autoConnect: true
    property var candidate: null
    property var offered: null
    property bool switchApproved: false
    property var result4: null
    property var result6: null
    property int selected: 0
    property string savedEndpoint: ""
    property string oldName: ""
    property bool canRecheck: false
    property string newName: ""
    property string action: ""
    property string problem: ""
    property string step: "import"
    property string pairingId: ""
    property bool startupDiscovery: autoConnect

    readonly property bool have4: !!offered && offered.route !== "public-ipv6"
    readonly property bool have6: !!offered && (!!offered.ip6 || !!offered.alt6 || offered.route === "public-ipv6")
    readonly property int recommended: bestRoute(result4, result6)
    readonly property string name4: offered && offered.alt6 ? "FRP 中转" : "IPv4 直连"
    readonly property bool choosing: step === "checking" || step === "routes"
    readonly property bool busy: step === "checking" || step === "connecting" || step === "discovering"
                                 || step === "pairing"

    Theme {
        id: theme
    }

    modal: true
    focus: true
    closePolicy: busy && !choosing ? Popup.NoAutoClose : Popup.CloseOnEscape
    width: Math.min(510, (parent ? parent.width : 510) - 32)
    anchors.centerIn: parent
    padding: 24

    palette.windowText: theme.text
    palette.text: theme.text
    palette.buttonText: theme.text
    palette.button: theme.surfaceAlt
    palette.base: theme.canvas

    title: {
        if (choosing)
            return "选择连接线路"
        if (step === "import")
            return "导入邀请链接"
        if (step === "recheck")
            return "重新检测线路"
        if (step === "switch")
            return "切换设备"
        return "连接设备"
    }

    header: Label {
        objectName: "titleLabel"
        text: dialog.title
        textFormat: Text.PlainText
        color: theme.text
        font.family: theme.fontFamily
        font.pixelSize: 19
        font.bold: true
        leftPadding: 24
        topPadding: 22
        bottomPadding: 0
    }

    background: Rectangle {
        radius: 19
        color: theme.surface
        border.width: 1
        border.color: theme.border
    }

    function messageText() {
        switch (step) {
        case "import":
            return "粘贴被控端生成的链接。邀请含连接凭据，请妥善保管。"
        case "confirm":
            return "收到一条邀请链接，服务器「" + (candidate ? candidate.ip : "") + "」。只连接你信任的被控端。要连接邀请中的设备吗？"
        case "checking":
        case "routes":
            return routeHelp()
        case "recheck":
            return "「" + newName + "」当前已连接。重新检测需要先断开，选好线路后再连接。"
        case "switch":
            return "设备「" + oldName + "」当前已连接。要断开它并连接" + (newName ? "「" + newName + "」" : "邀请中的设备") + "吗？"
        case "connecting":
            return "正在连接被控端…"
        case "discovering":
            return "正在识别设备…"
        case "pairing":
            return "正在完成首次配对…"
        case "manual":
            return "设备已添加。打开设备菜单选择「连接」可完成 PIN 配对。"
        case "saved":
            return "设备已连接。"
        }
        return "连接未完成。"
    }

    // Entry points of the main window. Each does nothing while the dialog is busy.

    function beginImport() {
        if (busy)
            return
        resetSelection()
        step = "import"
        link.clear()
        open()
        link.forceActiveFocus()
    }

    // A link from outside (the command line, a second start): without `confirmed` (the user agreed
    // during a stream) the dialog first asks on "confirm" before anything is contacted.
    function openInvitation(data, confirmed) {
        if (busy)
            return
        takeInvitation(data)
        if (confirmed) {
            routeInvitation(data, true)
            return
        }
        step = "confirm"
        open()
    }

    function openSaved(endpoint, name, nextAction) {
        if (busy)
            return
        resetSelection()
        startupDiscovery = false
        savedEndpoint = endpoint
        newName = name
        action = nextAction === "routes" ? "connect" : nextAction
        canRecheck = !!TarnetTunnel.savedPaths(endpoint).ip
        if (nextAction === "routes")
            recheckSaved()
        else
            chooseRoute(TarnetTunnel.localServiceEndpoint === endpoint, false)
    }

    // The flow.

    function resetSelection() {
        candidate = null
        offered = null
        TarnetTunnel.cancelPathChecks()
        result4 = null
        result6 = null
        selected = 0
        switchApproved = false
        canRecheck = false
        savedEndpoint = ""
        oldName = ""
        newName = ""
        action = ""
        problem = ""
    }

    function takeInvitation(data) {
        resetSelection()
        startupDiscovery = false
        candidate = data
        link.clear()
    }

    // The route check when the invitation offers a choice of routes, else the connection.
    function routeInvitation(data, confirmed) {
        if (data.probe || data.alt6 || data.ip6 || data.route === "public-ipv6") {
            offered = data
            switchApproved = confirmed
            checkRoutes()
            return
        }
        chooseRoute(TarnetTunnel.matchesInvitation(data), confirmed)
    }

    // The user pasted the link and asked to connect, so no further question is asked.
    function submit() {
        if (busy)
            return
        const parsed = TarnetTunnel.parseInvitation(link.text)
        if (!parsed.ip) {
            problem = "链接无效。请从被控端复制完整邀请。"
            return
        }
        takeInvitation(parsed)
        routeInvitation(parsed, false)
    }

    function acceptInvitation() {
        if (step === "confirm" && candidate)
            routeInvitation(candidate, false)
    }

    function recheckSaved() {
        offered = TarnetTunnel.savedPaths(savedEndpoint)
        if (!offered.ip) {
            offered = null
            problem = "未找到保存的线路，请重新导入邀请。"
            step = "failed"
            open()
            return
        }
        problem = ""
        if (TarnetTunnel.tunnelUp && TarnetTunnel.localServiceEndpoint === savedEndpoint) {
            step = "recheck"
            open()
            return
        }
        checkRoutes()
    }

    function confirmRecheck() {
        if (step !== "recheck" || window.activeStream)
            return
        if (TarnetTunnel.localServiceEndpoint === savedEndpoint)
            TarnetTunnel.disconnectTunnel()
        checkRoutes()
    }

    function chooseRoute(same, confirmed) {
        open()
        if (same && TarnetTunnel.tunnelUp) {
            discover()
        } else if (TarnetTunnel.tunnelUp && !confirmed) {
            oldName = window.connectedDeviceName() || TarnetTunnel.server
            step = "switch"
        } else {
            connectSelected()
        }
    }

    function connectSelected() {
        // The step changes only after the call: its stateChanged must find the old step.
        if (savedEndpoint)
            problem = TarnetTunnel.connectDevice(savedEndpoint, offered ? selected : 0)
        else
            problem = TarnetTunnel.connectInvitation(candidate)
        if (problem) {
            step = "failed"
            return
        }
        step = "connecting"
        advance()
    }

    function advance() {
        if (step !== "connecting")
            return
        if (TarnetTunnel.tunnelUp) {
            discover()
        } else if (!TarnetTunnel.connecting && TarnetTunnel.lastError) {
            // Failed before the tunnel is stopped, so the stateChanged of stopping finds it handled.
            problem = TarnetTunnel.lastError
            step = "failed"
            TarnetTunnel.disconnectTunnel()
        }
    }

    function discover() {
        step = "discovering"
        ComputerManager.addInvitedHost(TarnetTunnel.localServiceEndpoint, TarnetTunnel.expectedDevice())
    }

    function finish(id) {
        const next = action
        step = "done"
        close()
        if (next)
            Qt.callLater(function () {
                window.showConnectedDevice(id, next)
            })
    }

    function silentDiscovery() {
        startupDiscovery = false
        ComputerManager.addInvitedHost(TarnetTunnel.localServiceEndpoint, TarnetTunnel.expectedDevice())
    }

    // Route check and choice.

    function checkRoutes() {
        if (!offered)
            return
        problem = ""
        selected = 0
        result4 = null
        result6 = null
        step = "checking"
        open()
        TarnetTunnel.checkPaths(offered, savedEndpoint)
    }

    // 4, 6 or 0: a route in use wins, then a ready one, then more returned probes, and IPv6 unless its
    // median round trip is more than 3 ms longer.
    function bestRoute(a, b) {
        if (a && a.connected)
            return 4
        if (b && b.connected)
            return 6
        if (!b || !b.ready)
            return a && a.ready ? 4 : 0
        if (!a || !a.ready || !a.checked)
            return 6
        if (a.received !== b.received)
            return a.received > b.received ? 4 : 6
        return b.ms <= a.ms + 3 ? 6 : 4
    }

    // The candidate of the chosen route: a copy of the offer with the route's address and ports.
    function useRoute() {
        const r = selected === 6 ? result6 : result4
        if (!offered || step !== "routes" || selected === 0 || !r || !r.ready)
            return
        const copy = {}
        for (const key of Object.keys(offered))
            copy[key] = offered[key]
        if (selected === 6) {
            if (offered.alt6) {
                copy.ip = offered.alt6.ip
                copy.tcp = offered.alt6.tcp
                copy.udp = offered.alt6.udp
            } else {
                copy.ip = offered.ip6 || offered.ip
            }
            copy.route = "public-ipv6"
        }
        delete copy.ip6
        delete copy.alt6
        delete copy.probe
        candidate = copy
        problem = ""
        chooseRoute(TarnetTunnel.matchesInvitation(copy), switchApproved)
    }

    function routeDetail(r) {
        if (!r)
            return "正在检查 TCP 握手和 UDP 回程…"
        if (r.credentialError)
            return "本机连接配置无法读取，请重新导入邀请"
        if (r.invalid)
            return "地址或端口无效，请重新生成邀请"
        if (r.connected)
            return r.udpOk ? "正在使用 · UDP 已连通" : "正在使用 · UDP 暂未确认"
        const hello = r.tcpOk ? "TCP 通过" : "TCP 未通过"
        if (!r.checked)
            return hello + "   ·   旧版邀请，连接后确认 UDP"
        // The round trip means something only when an echo came back.
        return hello + "   ·   UDP " + (r.received || 0) + "/3"
               + (r.udpOk ? "   ·   往返 " + r.ms + " ms" : "   ·   无回包")
    }

    function routeHelp() {
        if (step === "checking")
            return "正在检查连接，约需 3 秒。"
        const either = function (key) {
            return (!!result4 && !!result4[key]) || (!!result6 && !!result6[key])
        }
        if (recommended === 0) {
            if (either("credentialError"))
                return "本机保存的线路已变更或不可用，请重新导入邀请。"
            if (either("tcpOk"))
                return "TCP 已通，但 UDP 无应答。请核对 UDP 映射、防火墙和邀请是否已更新。"
            if (either("udpOk"))
                return "UDP 已通，请检查 TCP 端口，或确认被控端是否已连接其他设备。"
            if (have6 && !have4)
                return "请确认两端支持 IPv6，且被控端允许 TCP 和 UDP 入站。"
            return "请确认被控端在线并检查端口，或改用局域网或 FRP 邀请。"
        }
        const picked = selected === 6 ? result6 : result4
        if (picked && picked.connected)
            return "已连接这台设备，可以直接继续。"
        if (picked && !picked.checked)
            return "旧版邀请只验证了 TCP，UDP 将在连接后确认。"
        if (picked && picked.received < 3)
            return "部分探测包没有收到应答，建议重新检测或更换线路。"
        if (have4 && have6)
            return "已根据回包次数和延迟推荐线路。你也可以自行选择。"
        return "线路已通过检测。小包延迟仅供参考，实际流畅度以串流为准。"
    }

    Connections {
        target: TarnetTunnel

        function onStateChanged() {
            dialog.advance()
            if (dialog.startupDiscovery && TarnetTunnel.tunnelUp && !dialog.visible)
                dialog.silentDiscovery()
        }

        function onPathChecked(ipv6, result) {
            if (dialog.step !== "checking" || !dialog.offered)
                return
            if (ipv6)
                dialog.result6 = result
            else
                dialog.result4 = result
            if ((dialog.have4 && !dialog.result4) || (dialog.have6 && !dialog.result6))
                return
            dialog.selected = dialog.bestRoute(dialog.result4, dialog.result6)
            dialog.step = "routes"
        }
    }

    Connections {
        target: ComputerManager

        function onInvitedHostReady(endpoint, id, paired, error) {
            if (endpoint !== TarnetTunnel.localServiceEndpoint)
                return
            if (dialog.step !== "discovering") {
                // A silent discovery or a late answer: only the device id is remembered.
                if (id && !TarnetTunnel.expectedDevice())
                    TarnetTunnel.rememberDevice(id, {})
                return
            }
            if (error) {
                TarnetTunnel.disconnectTunnel()
                dialog.problem = error
                dialog.step = "failed"
                return
            }
            const saveError = TarnetTunnel.rememberDevice(id, dialog.offered || {})
            if (saveError)
                dialog.problem = saveError
            if (paired) {
                if (!saveError || dialog.action)
                    dialog.finish(id)
                else
                    dialog.step = "saved"
            } else if (dialog.candidate && dialog.candidate.pair) {
                // Set before the call, which may answer inside it.
                dialog.step = "pairing"
                dialog.pairingId = id
                ComputerManager.pairInvitedHost(id, endpoint, String(dialog.candidate.pair),
                                                dialog.candidate.cert ? String(dialog.candidate.cert) : "")
            } else if (dialog.action) {
                dialog.finish(id)
            } else {
                dialog.step = "manual"
            }
        }

        function onInvitationPairingFinished(id, error) {
            if (dialog.step !== "pairing" || id !== dialog.pairingId)
                return
            if (error) {
                dialog.problem = error
                dialog.step = "manual"
            } else if (dialog.problem) {
                dialog.step = "saved"
            } else {
                dialog.finish(id)
            }
        }
    }

    Component.onCompleted: {
        if (autoConnect && TarnetTunnel.tunnelUp)
            silentDiscovery()
    }

    onClosed: {
        link.clear()
        resetSelection()
        step = "import"
    }

    contentItem: ColumnLayout {
        spacing: 14

        Label {
            objectName: "messageLabel"
            Layout.fillWidth: true
            text: dialog.messageText()
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: theme.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.28
        }

        // A column of its own: the layout is not rearranged while the repeater makes or drops rows.
        Column {
            objectName: "routeRows"
            visible: dialog.choosing
            Layout.fillWidth: true
            spacing: 10

            Repeater {
                model: dialog.choosing ? [6, 4] : []

                delegate: AbstractButton {
                    id: line

                    required property int modelData
                    readonly property bool v6: modelData === 6
                    readonly property var result: v6 ? dialog.result6 : dialog.result4
                    readonly property bool chosen: dialog.selected === modelData
                    readonly property string routeName: v6 ? "IPv6 直连" : dialog.name4
                    readonly property bool ready: !!result && !!result.ready
                    readonly property string status: {
                        if (!result)
                            return "检测中"
                        if (!result.ready)
                            return "未通过"
                        if (result.connected)
                            return "已连接"
                        if (!result.checked)
                            return "仅 TCP"
                        if (dialog.step === "routes" && dialog.recommended === modelData && dialog.have4 && dialog.have6)
                            return "推荐"
                        return "可用"
                    }

                    objectName: v6 ? "route6" : "route4"
                    visible: v6 ? dialog.have6 : dialog.have4
                    enabled: ready && dialog.step === "routes"
                    width: parent ? parent.width : 0
                    implicitHeight: 75
                    padding: 14
                    hoverEnabled: true
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: routeName + " " + dialog.routeDetail(result)
                    onClicked: dialog.selected = modelData

                    background: Rectangle {
                        radius: 10
                        color: line.chosen ? theme.selected : (line.hovered ? theme.surfaceHover : theme.canvas)
                        border.color: line.activeFocus || line.chosen ? theme.primary : theme.border
                        border.width: line.activeFocus || line.chosen ? 2 : 1

                        Behavior on color {
                            enabled: theme.motion
                            ColorAnimation {
                                duration: 100
                            }
                        }
                    }

                    contentItem: RowLayout {
                        spacing: 12

                        Rectangle {
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            radius: 8
                            color: "transparent"
                            border.width: 1
                            border.color: line.chosen ? theme.primary : (line.ready ? theme.textSecondary : theme.borderStrong)

                            Rectangle {
                                visible: line.chosen
                                width: 8
                                height: 8
                                radius: 4
                                anchors.centerIn: parent
                                color: theme.primary
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6

                            RowLayout {
                                Layout.fillWidth: true

                                Label {
                                    text: line.routeName
                                    textFormat: Text.PlainText
                                    color: theme.text
                                    font.family: theme.fontFamily
                                    font.pixelSize: 15
                                    font.bold: true
                                }

                                Item {
                                    Layout.fillWidth: true
                                }

                                Label {
                                    objectName: "routeStatus"
                                    text: line.status
                                    textFormat: Text.PlainText
                                    font.family: theme.fontFamily
                                    font.pixelSize: 13
                                    color: !line.result ? theme.primary : (line.ready ? theme.success : theme.warning)
                                }
                            }

                            Label {
                                objectName: "routeDetail"
                                Layout.fillWidth: true
                                text: dialog.routeDetail(line.result)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: theme.textSecondary
                                font.family: theme.fontFamily
                                font.pixelSize: 13
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "importRow"
            visible: dialog.step === "import"
            Layout.fillWidth: true
            spacing: 10

            TextField {
                id: link
                objectName: "link"
                Layout.fillWidth: true
                implicitHeight: 40
                leftPadding: 12
                placeholderText: "粘贴邀请链接"
                placeholderTextColor: theme.textTertiary
                color: theme.text
                font.family: theme.fontFamily
                // The link carries the tunnel key.
                echoMode: TextInput.Password
                selectByMouse: true
                Accessible.name: "被控端邀请链接"
                onTextChanged: dialog.problem = ""
                onAccepted: {
                    if (text.trim().length > 0)
                        dialog.submit()
                }

                background: Rectangle {
                    radius: theme.radiusControl
                    color: theme.canvas
                    border.width: 1
                    border.color: link.activeFocus ? theme.primary : theme.border
                }
            }

            BrandButton {
                objectName: "pasteButton"
                quiet: true
                label: link.text.length > 0 ? "清空" : "粘贴"
                onClicked: {
                    link.forceActiveFocus()
                    if (link.text.length > 0)
                        link.clear()
                    else
                        link.paste()
                    dialog.problem = ""
                }
            }
        }

        BusyIndicator {
            objectName: "busyIndicator"
            visible: dialog.busy && !dialog.choosing
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }

        Label {
            objectName: "problemLabel"
            visible: dialog.problem.length > 0
            Layout.fillWidth: true
            text: dialog.problem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: theme.danger
            font.family: theme.fontFamily
            font.pixelSize: 14
        }

        RowLayout {
            objectName: "buttonRow"
            visible: !dialog.busy || dialog.choosing
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 10

            BrandButton {
                objectName: "recheckButton"
                visible: dialog.step === "routes" || (dialog.step === "failed" && (!!dialog.offered || dialog.canRecheck))
                quiet: true
                label: dialog.step === "failed" && dialog.canRecheck ? "重新选线" : "重新检测"
                onClicked: {
                    if (dialog.savedEndpoint)
                        dialog.recheckSaved()
                    else
                        dialog.checkRoutes()
                }
            }

            Item {
                Layout.fillWidth: true
            }

            BrandButton {
                id: closeButton
                objectName: "closeButton"
                label: {
                    if (dialog.step === "switch" || dialog.step === "recheck")
                        return "继续当前连接"
                    if (dialog.step === "checking")
                        return "取消检测"
                    return "关闭"
                }
                onClicked: dialog.close()
            }

            BrandButton {
                objectName: "connectRouteButton"
                visible: dialog.step === "routes"
                accent: true
                enabled: dialog.selected !== 0
                label: {
                    if (dialog.selected === 6)
                        return "连接 IPv6"
                    if (dialog.selected === 4)
                        return dialog.have4 && dialog.offered && dialog.offered.alt6 ? "连接 FRP" : "连接 IPv4"
                    return "连接"
                }
                onClicked: dialog.useRoute()
            }

            BrandButton {
                objectName: "confirmRecheckButton"
                visible: dialog.step === "recheck"
                label: "断开并检测"
                enabled: !window.activeStream
                onClicked: dialog.confirmRecheck()
            }

            BrandButton {
                id: primaryButton
                objectName: "primaryButton"
                visible: dialog.step === "import" || dialog.step === "switch" || dialog.step === "failed"
                         || dialog.step === "confirm"
                accent: true
                enabled: dialog.step !== "import" || link.text.trim().length > 0
                label: {
                    if (dialog.step === "import")
                        return "导入并连接"
                    if (dialog.step === "switch")
                        return "断开并连接"
                    if (dialog.step === "confirm")
                        return "连接"
                    return "重试"
                }
                onClicked: {
                    if (dialog.step === "import")
                        dialog.submit()
                    else if (dialog.step === "confirm")
                        dialog.acceptInvitation()
                    else
                        dialog.connectSelected()
                }
            }
        }
    }
}
