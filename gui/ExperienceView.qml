// The telemetry page: the tunnel's transport, one piece of advice, headline figures, trend charts over
// the last 60 or 300 seconds, media, timing and network figures, the newest tunnel events and the
// redacted diagnostics export. Every figure reads live, media, history or events, each bound once to
// the tunnel, so that one refresh converts the tunnel's telemetry once and takes one metrics snapshot.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarnetTunnel 1.0

Flickable {
    id: page

    objectName: "体验监测"

    property var live: TarnetTunnel.telemetry
    property var media: live && live.media ? live.media : ({})
    property var history: TarnetTunnel.history
    property var events: TarnetTunnel.events
    property int windowSeconds: 60
    property string exportResult: ""
    property bool hasMedia: numberOr(media.received_fps) > 0 && numberOr(media.fps) > 0

    readonly property bool narrow: width < 720

    Theme {
        id: theme
    }

    contentWidth: width
    contentHeight: column.height + 32
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {
        policy: page.contentHeight > page.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    function finite(value) {
        return typeof value === "number" && isFinite(value)
    }

    // The value when it is a finite number, else NaN, so that a comparison with it fails.
    function numberOr(value) {
        return finite(value) ? value : NaN
    }

    // A count written as a whole number; a missing or non-numeric one counts as 0.
    function count(value) {
        return finite(value) ? value.toFixed(0) : "0"
    }

    function metric(value, suffix, digits) {
        return finite(value) ? value.toFixed(digits) + suffix : "—"
    }

    function mediaMetric(value, suffix, digits) {
        return hasMedia ? metric(value, suffix, digits) : "—"
    }

    function transport() {
        if (live.transport === "udp")
            return "UDP · 低延迟通道"
        if (live.transport === "tcp_fallback")
            return "TCP · 兼容通道"
        if (live.tunnel_up === true)
            return "正在探测 UDP"
        return "等待隧道连接"
    }

    function transportTone() {
        if (live.transport === "udp")
            return theme.success
        return live.tunnel_up === true ? theme.warning : theme.textTertiary
    }

    function advice() {
        if (live.tunnel_up !== true)
            return "尚未建立认证会话。请导入被控端生成的连接链接。"
        if (live.transport === "tcp_fallback")
            return "UDP 探测尚未确认，实时数据正在走 TCP 兼容通道。检查 UDP 转发与回包源地址。"
        if (numberOr(live.queued_bytes) > 1048576)
            return "发送队列已偏高，可能存在带宽不足或突发拥塞。观察吞吐和重连变化。"
        if (hasMedia && numberOr(media.network_frame_drop_percent) > 2)
            return "媒体网络丢帧偏高。优先检查链路质量，不等同于物理 UDP 丢包率。"
        if (hasMedia && numberOr(media.queue_ms) > 30)
            return "解码不是主要瓶颈，帧排队耗时偏高。检查主控端呈现节奏与显示刷新率。"
        if (hasMedia && numberOr(media.decode_ms) > 16)
            return "解码耗时偏高。检查硬件解码器是否真正启用，以及主控端 GPU 负载。"
        return "当前采样未触发提示阈值。指标仅用于定位问题，不代表完整体验评分。"
    }

    function resolution() {
        if (!hasMedia || !finite(media.width) || media.width === 0 || !finite(media.height))
            return "—"
        return media.width.toFixed(0) + " × " + media.height.toFixed(0)
    }

    // The six newest events, newest first.
    function recentEvents() {
        return events && events.length ? events.slice(-6).reverse() : []
    }

    component Figure: ColumnLayout {
        id: figure
        property string name
        property string value
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        Layout.minimumWidth: 0
        spacing: 3

        Text {
            Layout.fillWidth: true
            text: figure.name
            elide: Text.ElideRight
            color: theme.textTertiary
            font.pixelSize: 10
        }
        Text {
            objectName: "figureValue"
            Layout.fillWidth: true
            text: figure.value
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: theme.text
            font.pixelSize: 19
            font.family: "Segoe UI"
        }
    }

    component Panel: Rectangle {
        id: panel
        default property alias content: inner.data
        property int margin: 18
        property int innerSpacing: 0
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        Layout.minimumWidth: 0
        Layout.alignment: Qt.AlignTop
        implicitHeight: inner.implicitHeight + 2 * margin
        radius: theme.radiusCard
        color: theme.surface
        border.width: 1
        border.color: theme.borderSoft

        ColumnLayout {
            id: inner
            anchors.fill: parent
            anchors.margins: panel.margin
            spacing: panel.innerSpacing
        }
    }

    component FigurePanel: Panel {
        id: figurePanel
        property string title
        property var figures: []
        innerSpacing: 11

        Text {
            Layout.fillWidth: true
            text: figurePanel.title
            elide: Text.ElideRight
            color: theme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 18
            rowSpacing: 11

            Repeater {
                model: figurePanel.figures
                Figure {
                    name: modelData[0]
                    value: modelData[1]
                }
            }
        }
    }

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: page.width - 40
        spacing: 16

        // 1. Header with the transport badge.
        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5

                Text {
                    objectName: "kicker"
                    text: "EXPERIENCE / 体验监测"
                    color: theme.primary
                    font.pixelSize: 10
                    font.letterSpacing: 1.7
                }
                Text {
                    objectName: "headline"
                    Layout.fillWidth: true
                    text: "连接质量，逐层看清。"
                    elide: Text.ElideRight
                    color: theme.text
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: "真实隧道与媒体采样 · 1 秒刷新 · 最近 300 点仅保存在内存"
                    elide: Text.ElideRight
                    color: theme.textTertiary
                    font.pixelSize: 11
                }
            }
            SignalBadge {
                objectName: "transportBadge"
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                text: page.transport()
                tone: page.transportTone()
            }
        }

        // 2. Advice.
        Rectangle {
            objectName: "advicePanel"
            Layout.fillWidth: true
            implicitHeight: adviceRow.implicitHeight + 28
            radius: theme.radiusCard
            color: Qt.rgba(theme.primary.r, theme.primary.g, theme.primary.b, 0.06)
            border.width: 1
            border.color: Qt.rgba(theme.primary.r, theme.primary.g, theme.primary.b, 0.25)

            RowLayout {
                id: adviceRow
                anchors.fill: parent
                anchors.margins: 14
                spacing: 12

                Text {
                    Layout.alignment: Qt.AlignTop
                    text: "i"
                    color: theme.primary
                    font.pixelSize: 20
                    font.family: "Georgia"
                }
                Text {
                    objectName: "adviceText"
                    Layout.fillWidth: true
                    text: page.advice()
                    wrapMode: Text.WordWrap
                    color: theme.textSecondary
                    font.pixelSize: 11
                }
            }
        }

        // 3. Headline figures.
        GridLayout {
            objectName: "cardGrid"
            Layout.fillWidth: true
            columns: page.narrow ? 2 : 4
            columnSpacing: 12
            rowSpacing: 12

            MetricCard {
                objectName: "rttCard"
                Layout.preferredWidth: 0
                compact: true
                title: "隧道 RTT / 抖动"
                value: page.metric(page.live.rtt_ms, " ms", 0)
                detail: "抖动 " + page.metric(page.live.rtt_jitter_ms, " ms", 0) + " · 非端到端操作延迟"
                tone: theme.primary
            }
            MetricCard {
                objectName: "fpsCard"
                Layout.preferredWidth: 0
                compact: true
                title: "实际渲染帧率"
                value: page.mediaMetric(page.media.fps, " FPS", 1)
                detail: "接收 " + page.mediaMetric(page.media.received_fps, " FPS", 1) + " · 媒体过期显示 —"
                tone: theme.accent
            }
            MetricCard {
                objectName: "bitrateCard"
                Layout.preferredWidth: 0
                compact: true
                title: "视频码率"
                value: page.mediaMetric(page.media.video_mbps, " Mbps", 1)
                detail: "Sunshine 编码媒体，不是重压缩"
                tone: theme.success
            }
            MetricCard {
                objectName: "queueCard"
                Layout.preferredWidth: 0
                compact: true
                title: "发送队列"
                value: page.finite(page.live.queued_bytes) ? TarnetTunnel.formatBytes(page.live.queued_bytes) : "—"
                detail: "上限 4 MiB · 重连 " + page.count(page.live.reconnects) + " 次"
                tone: page.numberOr(page.live.queued_bytes) > 1048576 ? theme.warning : theme.primary
            }
        }

        // 4. Signals and the chart window.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                Layout.fillWidth: true
                text: "SIGNALS / 实时趋势"
                color: theme.textTertiary
                font.pixelSize: 10
                font.letterSpacing: 1.2
            }
            BrandButton {
                objectName: "window60"
                label: "60 秒"
                accent: page.windowSeconds === 60
                onClicked: page.windowSeconds = 60
            }
            BrandButton {
                objectName: "window300"
                label: "300 秒"
                accent: page.windowSeconds === 300
                onClicked: page.windowSeconds = 300
            }
        }

        // 5. Trend charts.
        GridLayout {
            objectName: "chartGrid"
            Layout.fillWidth: true
            columns: page.width < 960 ? 1 : 3
            columnSpacing: 12
            rowSpacing: 12

            TrendChart {
                objectName: "rttChart"
                Layout.preferredWidth: 0
                title: "隧道 RTT"
                unit: "ms"
                valueKey: "rtt_ms"
                lineColor: theme.primary
                history: page.history
                windowSeconds: page.windowSeconds
            }
            TrendChart {
                objectName: "throughputChart"
                Layout.preferredWidth: 0
                title: "下行吞吐"
                unit: "Mbps"
                valueKey: "udp_bytes_down"
                cumulative: true
                rate: true
                lineColor: theme.success
                emptyText: "真实 UDP 媒体到达后显示"
                history: page.history
                windowSeconds: page.windowSeconds
            }
            TrendChart {
                objectName: "queueChart"
                Layout.preferredWidth: 0
                title: "发送队列"
                unit: "KiB"
                valueKey: "queued_kib"
                lineColor: theme.accent
                history: page.history
                windowSeconds: page.windowSeconds
            }
        }

        // 6. Video and timing.
        GridLayout {
            objectName: "panelGrid"
            Layout.fillWidth: true
            columns: page.width < 900 ? 1 : 2
            columnSpacing: 14
            rowSpacing: 14

            FigurePanel {
                objectName: "videoPanel"
                title: "视频体验 / 来自主控端实际媒体窗口"
                figures: [
                    ["网络丢帧", page.mediaMetric(page.media.network_frame_drop_percent, " %", 2)],
                    ["呈现丢帧", page.mediaMetric(page.media.pacing_frame_drop_percent, " %", 2)],
                    ["分辨率", page.resolution()],
                    ["媒体流 RTT", page.mediaMetric(page.media.stream_rtt_ms, " ms", 0)]
                ]
            }
            FigurePanel {
                objectName: "timingPanel"
                title: "客户端耗时 / 分环节定位"
                figures: [
                    ["解码", page.mediaMetric(page.media.decode_ms, " ms", 2)],
                    ["帧排队", page.mediaMetric(page.media.queue_ms, " ms", 2)],
                    ["渲染", page.mediaMetric(page.media.render_ms, " ms", 2)],
                    ["主机处理", page.mediaMetric(page.media.host_processing_ms, " ms", 2)]
                ]
            }
        }

        // 7. Network.
        Panel {
            objectName: "networkPanel"

            GridLayout {
                objectName: "networkGrid"
                Layout.fillWidth: true
                columns: page.narrow ? 2 : 4
                columnSpacing: 16
                rowSpacing: 13

                Repeater {
                    model: [
                        ["活动 TCP / UDP 流", page.count(page.live.active_tcp_streams) + " / "
                         + page.count(page.live.active_udp_flows)],
                        ["本地丢弃", page.metric(page.live.udp_local_dropped, "", 0)],
                        ["UDP 探测 / 应答", page.count(page.live.udp_probe_sent) + " / "
                         + page.count(page.live.udp_probe_ack)],
                        ["认证拒绝 / 回包错误", page.count(page.live.udp_auth_rejected) + " / "
                         + page.count(page.live.udp_reply_errors)]
                    ]
                    Figure {
                        name: modelData[0]
                        value: modelData[1]
                    }
                }
            }
        }

        // 8. Events.
        Panel {
            objectName: "eventsPanel"
            margin: 17
            innerSpacing: 10

            Text {
                text: "EVENTS / 连接事件"
                color: theme.textSecondary
                font.pixelSize: 11
                font.letterSpacing: 1
            }
            Text {
                objectName: "eventsHint"
                Layout.fillWidth: true
                visible: !page.events || page.events.length === 0
                text: "等待真实连接事件。事件只保存在内存，最多 100 条。"
                wrapMode: Text.WordWrap
                color: theme.textTertiary
                font.pixelSize: 11
            }
            Repeater {
                objectName: "eventRows"
                model: page.recentEvents()

                RowLayout {
                    objectName: "eventRow"
                    Layout.fillWidth: true
                    spacing: 12

                    Rectangle {
                        objectName: "eventDot"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 5
                        implicitWidth: 6
                        implicitHeight: 6
                        radius: 3
                        color: modelData.level === "warn" ? theme.warning : theme.primary
                    }
                    Text {
                        objectName: "eventTime"
                        Layout.alignment: Qt.AlignTop
                        text: page.finite(modelData.time_unix_ms)
                              ? Qt.formatDateTime(new Date(modelData.time_unix_ms), "HH:mm:ss") : "—"
                        color: theme.textTertiary
                        font.pixelSize: 10
                        font.family: "Cascadia Mono"
                    }
                    Text {
                        objectName: "eventMessage"
                        Layout.fillWidth: true
                        text: modelData.message === undefined || modelData.message === null
                              ? "" : String(modelData.message)
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: theme.textSecondary
                        font.pixelSize: 11
                    }
                }
            }
        }

        // 9. Footer and the export.
        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: "RTT 不是端到端操作延迟；媒体丢帧不是 IP 丢包率。媒体采样停止 5 秒后失效。"
                wrapMode: Text.WordWrap
                color: theme.textTertiary
                font.pixelSize: 10
            }
            BrandButton {
                objectName: "exportButton"
                accent: true
                label: "导出脱敏诊断"
                onClicked: page.exportResult = TarnetTunnel.exportDiagnostics()
            }
        }

        // 10. The export's result.
        Text {
            objectName: "exportResultText"
            Layout.fillWidth: true
            visible: page.exportResult !== ""
            text: page.exportResult
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: theme.textTertiary
            font.pixelSize: 10
        }
    }
}
