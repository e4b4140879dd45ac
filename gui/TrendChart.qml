// A line chart of one figure of once-a-second telemetry rows on a card: the caption, the newest value,
// the plot with its scale and two footer notes. Only measured points are drawn: a row that gives no
// value breaks the line, and nothing is filled in. Nothing is kept between updates; every paint and
// every text walks the current rows again.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: chart

    property string title: ""
    property string unit: ""
    property var samples: []
    property var history: []
    property string valueKey: "rtt_ms"
    property bool cumulative: false
    property bool rate: false
    property int windowSeconds: 60
    property color lineColor: theme.primary
    property string emptyText: "建立连接后开始记录真实采样"

    Theme {
        id: theme
    }

    implicitHeight: 190
    Layout.fillWidth: true
    radius: theme.radiusCard
    color: theme.surface
    border.width: 1
    border.color: theme.borderSoft

    function finite(value) {
        return typeof value === "number" && isFinite(value)
    }

    // `history` while it holds a row, else `samples`.
    function rows() {
        return history && history.length > 0 ? history : samples
    }

    // The point of row i, or null. A time stamp that is present but not a number gives no point, and
    // neither does a present queue size or counter that is not one.
    function pointAt(i) {
        const list = rows()
        if (!list || list.length === 0)
            return null
        const row = list[i]
        if (!row || row.tunnel_up === false)
            return null
        if (row.time_unix_ms !== undefined && !finite(row.time_unix_ms))
            return null
        if (valueKey === "queued_kib") {
            const queued = row.queued_bytes
            if (!queued)
                return 0
            return finite(queued) ? queued / 1024 : null
        }
        const value = row[valueKey]
        if (!cumulative)
            return finite(value) ? value : null
        if (i === 0)
            return null
        const previous = list[i - 1]
        if (!previous || !finite(value) || !finite(previous[valueKey]) || !finite(row.time_unix_ms)
                || !finite(previous.time_unix_ms))
            return null
        const elapsed = (row.time_unix_ms - previous.time_unix_ms) / 1000
        const delta = value - previous[valueKey]
        if (elapsed <= 0 || elapsed > 5 || delta < 0)
            return null
        return rate ? delta * 8 / elapsed / 1000000 : delta / elapsed
    }

    // The time of the newest row that carries a numeric one, or null.
    function newestTime(list) {
        for (let i = list.length - 1; i >= 0; i--) {
            if (list[i] && finite(list[i].time_unix_ms))
                return list[i].time_unix_ms
        }
        return null
    }

    // Whether the age limit leaves row i out; a row without a numeric time is not left out by it.
    function tooOld(list, i, newest) {
        const row = list[i]
        return newest !== null && !!row && finite(row.time_unix_ms)
                && newest - row.time_unix_ms > windowSeconds * 1000
    }

    // The points of the window, oldest first.
    function valueList() {
        const list = rows()
        const values = []
        if (!list || list.length === 0)
            return values
        const newest = newestTime(list)
        for (let i = Math.max(0, list.length - windowSeconds); i < list.length; i++) {
            if (tooOld(list, i, newest))
                continue
            const value = pointAt(i)
            if (value !== null)
                values.push(value)
        }
        return values
    }

    function maximum() {
        return Math.max(1, ...valueList()) * 1.12
    }

    // One decimal below 10, none from 10 on; toFixed rounds an exact half away from zero.
    function formatNumber(value) {
        return value.toFixed(Math.abs(value) < 10 ? 1 : 0)
    }

    function latest() {
        const values = valueList()
        return values.length === 0 ? "—" : formatNumber(values[values.length - 1]) + " " + unit
    }

    onHistoryChanged: canvas.requestPaint()
    onSamplesChanged: canvas.requestPaint()
    onWindowSecondsChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 9

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: chart.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: theme.textSecondary
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "latestText"
                text: chart.latest()
                textFormat: Text.PlainText
                color: chart.lineColor
                font.pixelSize: 12
                font.family: "Segoe UI"
            }
        }

        Item {
            id: plot
            objectName: "plot"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 105

            Canvas {
                id: canvas
                objectName: "canvas"
                anchors.fill: parent

                onPaint: {
                    const ctx = getContext("2d")
                    const w = width
                    const h = height
                    ctx.clearRect(0, 0, w, h)
                    ctx.strokeStyle = theme.borderSoft
                    ctx.lineWidth = 1
                    for (let k = 0; k < 4; k++) {
                        const y = Math.round(k * h / 3) + 0.5
                        ctx.beginPath()
                        ctx.moveTo(0, y)
                        ctx.lineTo(w, y)
                        ctx.stroke()
                    }
                    const list = chart.rows()
                    if (!list || list.length === 0)
                        return
                    const n = list.length
                    const start = Math.max(0, n - chart.windowSeconds)
                    const newest = chart.newestTime(list)
                    const top = chart.maximum()
                    ctx.strokeStyle = chart.lineColor
                    ctx.lineWidth = 2
                    ctx.lineJoin = "round"
                    ctx.beginPath()
                    let began = false
                    for (let i = start; i < n; i++) {
                        if (chart.tooOld(list, i, newest))
                            continue
                        const v = chart.pointAt(i)
                        if (v === null) {
                            began = false
                            continue
                        }
                        const x = (i - start) / Math.max(1, n - start - 1) * w
                        const y = h - Math.min(1, v / top) * (h - 5) - 2
                        if (began) {
                            ctx.lineTo(x, y)
                        } else {
                            ctx.moveTo(x, y)
                            began = true
                        }
                    }
                    ctx.stroke()
                }
            }

            Text {
                objectName: "emptyText"
                anchors.centerIn: parent
                visible: chart.valueList().length === 0
                text: chart.emptyText
                textFormat: Text.PlainText
                color: theme.textTertiary
                font.pixelSize: 11
            }
            Text {
                objectName: "bottomLabel"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                text: "0"
                color: theme.textTertiary
                font.pixelSize: 9
            }
            Text {
                objectName: "topLabel"
                anchors.right: parent.right
                anchors.top: parent.top
                text: chart.formatNumber(chart.maximum()) + " " + chart.unit
                textFormat: Text.PlainText
                color: theme.textTertiary
                font.pixelSize: 9
            }
        }

        RowLayout {
            Layout.fillWidth: true

            Text {
                objectName: "windowNote"
                Layout.fillWidth: true
                text: "最近 " + chart.windowSeconds.toFixed(0) + " 秒 · 1 秒采样"
                elide: Text.ElideRight
                color: theme.textTertiary
                font.pixelSize: 9
            }
            Text {
                text: "无数据时断线，不补演示曲线"
                color: theme.textTertiary
                font.pixelSize: 9
            }
        }
    }
}
