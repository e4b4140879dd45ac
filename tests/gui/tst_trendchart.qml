// The trend chart alone, on rows built here: the points, the window, the scale and the texts, and what
// it paints.
import QtQuick
import QtTest
import "qrc:/gui"

GuiTestCase {
    id: testCase
    name: "TrendChart"

    Theme {
        id: theme
    }

    Component {
        id: chartComponent
        TrendChart {
            x: 10
            y: 10
            width: 400
        }
    }

    property var window: null

    function prepare() {
        window = openWindow()
    }

    function createChart(properties) {
        const chart = createTemporaryObject(chartComponent, window.contentItem, properties || {})
        verify(chart)
        return chart
    }

    // A named item of the chart.
    function part(chart, name) {
        const item = findChild(chart, name)
        verify(item, name)
        return item
    }

    // Rows one second apart from t0, each with the given entries.
    readonly property real t0: 1767225600000

    function rowsOf(entries, spacing) {
        const rows = []
        for (let i = 0; i < entries.length; i++) {
            const row = { time_unix_ms: t0 + i * (spacing === undefined ? 1000 : spacing) }
            for (const key in entries[i])
                row[key] = entries[i][key]
            rows.push(row)
        }
        return rows
    }

    function rtt(values) {
        return rowsOf(values.map(function (v) { return { rtt_ms: v } }))
    }

    function pointsOf(chart) {
        const points = []
        for (let i = 0; i < chart.rows().length; i++)
            points.push(chart.pointAt(i))
        return points
    }

    // The Part's edge list: each case's rows and settings, the points of its rows, its value list, and
    // the texts.
    function test_values_data() {
        const twoAndHalf = 2500000
        const cumulativeRate = { valueKey: "udp_bytes_down", cumulative: true, rate: true }
        const counter = function (pairs) {
            return pairs.map(function (p) { return { time_unix_ms: t0 + p[0], udp_bytes_down: p[1] } })
        }
        return [
            { tag: "both lists empty", properties: {}, points: [], values: [], latest: "—", top: "1.1 ms",
              empty: true },
            { tag: "samples while history is empty", properties: { samples: rtt([3, 4]) }, points: [3, 4],
              values: [3, 4], latest: "4.0 ms", top: "4.5 ms", empty: false },
            { tag: "history wins over samples", properties: { samples: rtt([3, 4]), history: rtt([7]) },
              points: [7], values: [7], latest: "7.0 ms", top: "7.8 ms", empty: false },
            { tag: "one row of 42", properties: { history: rtt([42]) }, points: [42], values: [42],
              latest: "42 ms", top: "47 ms", empty: false },
            { tag: "cumulative rate over 1 s and 2 s",
              properties: Object.assign({ unit: "Mbps",
                                          history: counter([[0, 0], [1000, twoAndHalf], [3000, 2 * twoAndHalf]]) },
                                        cumulativeRate),
              points: [null, 20, 10], values: [20, 10], latest: "10 Mbps", top: "22 Mbps", empty: false },
            { tag: "cumulative at 5.000 s and 5.001 s",
              properties: Object.assign({ history: counter([[0, 0], [5000, 1000000], [10001, 2000000]]) },
                                        cumulativeRate),
              points: [1.6, null], skipFirst: true, values: [1.6], latest: "1.6 ms", top: "1.8 ms" },
            { tag: "falling counter, equal and earlier time",
              properties: Object.assign({ history: counter([[0, 100], [1000, 50], [1000, 60], [900, 70]]) },
                                        cumulativeRate),
              points: [null, null, null, null], values: [], latest: "—", top: "1.1 ms", empty: true },
            { tag: "cumulative without rate: bytes per second",
              properties: { valueKey: "udp_bytes_down", cumulative: true,
                            history: counter([[0, 0], [2000, 3000]]) },
              points: [null, 1500], values: [1500], latest: "1500 ms", top: "1680 ms" },
            { tag: "queued_kib", properties: { valueKey: "queued_kib", cumulative: true, rate: true,
                history: rowsOf([{ queued_bytes: 3072 }, {}, { queued_bytes: null }, { queued_bytes: "" },
                                 { queued_bytes: false }, { queued_bytes: NaN }, { queued_bytes: "many" }]) },
              points: [3, 0, 0, 0, 0, 0, null], values: [3, 0, 0, 0, 0, 0] },
            { tag: "tunnel down gives gaps, a row without it counts as up",
              properties: { history: rowsOf([{ rtt_ms: 5, tunnel_up: false }, { rtt_ms: 6 },
                                             { rtt_ms: 7, tunnel_up: true }]) },
              points: [null, 6, 7], values: [6, 7] },
            { tag: "tunnel down for queued_kib",
              properties: { valueKey: "queued_kib", history: rowsOf([{ queued_bytes: 2048, tunnel_up: false }]) },
              points: [null], values: [], latest: "—" },
            { tag: "plain entries that are no finite number",
              properties: { history: rowsOf([{ rtt_ms: "5" }, { rtt_ms: null }, { rtt_ms: true }, { rtt_ms: NaN },
                                             { rtt_ms: Infinity }, {}, { rtt_ms: 0.5 }]) },
              points: [null, null, null, null, null, null, 0.5], values: [0.5], latest: "0.5 ms", top: "1.1 ms" },
            { tag: "scale of 8", properties: { history: rtt([2, 8]) }, values: [2, 8], top: "9.0 ms" },
            { tag: "scale of 50", properties: { history: rtt([50]) }, values: [50], top: "56 ms" },
            { tag: "newest 9.96", properties: { history: rtt([9.96]) }, latest: "10.0 ms" },
            { tag: "newest 9.94", properties: { history: rtt([9.94]) }, latest: "9.9 ms" },
            { tag: "newest 10.4", properties: { history: rtt([10.4]) }, latest: "10 ms" },
            { tag: "newest 99.5", properties: { history: rtt([99.5]) }, latest: "100 ms" },
            { tag: "newest 0.25", properties: { history: rtt([0.25]) }, latest: "0.3 ms" },
            { tag: "newest row down: the last point", properties: {
                history: rowsOf([{ rtt_ms: 4 }, { rtt_ms: 6 }, { rtt_ms: 9, tunnel_up: false }]) },
              values: [4, 6], latest: "6.0 ms" },
            { tag: "a text as a time stamp",
              properties: { history: rowsOf([{ rtt_ms: 4 }, { rtt_ms: 5 }, { rtt_ms: 6 }]).map(function (r, i) {
                  if (i === 1)
                      r.time_unix_ms = "soon"
                  return r }) },
              points: [4, null, 6], values: [4, 6], latest: "6.0 ms" }
        ]
    }

    function test_values(data) {
        const chart = createChart(Object.assign({ unit: "ms" }, data.properties))
        if (data.points !== undefined) {
            const points = pointsOf(chart)
            compare(data.skipFirst ? points.slice(1) : points, data.points)
        }
        if (data.values !== undefined)
            compare(chart.valueList(), data.values)
        if (data.latest !== undefined) {
            compare(chart.latest(), data.latest)
            compare(part(chart, "latestText").text, data.latest)
        }
        if (data.top !== undefined)
            compare(part(chart, "topLabel").text, data.top)
        compare(part(chart, "bottomLabel").text, "0")
        if (data.empty !== undefined) {
            compare(part(chart, "emptyText").visible, data.empty)
            compare(part(chart, "emptyText").text, "建立连接后开始记录真实采样")
        }
        compare(Math.abs(chart.maximum() - Math.max(1, ...chart.valueList()) * 1.12) < 1e-9, true)
    }

    function test_scale_below_one() {
        const chart = createChart({ history: rtt([0.2, 0.9]) })
        compare(chart.maximum(), 1.12)
    }

    function test_window() {
        // 61 rows with a 60-s window: the oldest is out of the count window, yet the predecessor of the
        // first row inside it.
        const rows = []
        for (let i = 0; i < 61; i++)
            rows.push({ time_unix_ms: t0 + i * 1000, udp_bytes_down: i === 0 ? 0 : 125000 * i, rtt_ms: i })
        const chart = createChart({ history: rows })
        compare(chart.valueList().length, 60)
        compare(chart.valueList()[0], 1)
        chart.valueKey = "udp_bytes_down"
        chart.cumulative = true
        chart.rate = true
        compare(chart.valueList().length, 60)
        compare(chart.valueList()[0], 1)

        // The age limit: exactly 60000 ms older than the newest stays, 60001 ms does not.
        const aged = [{ time_unix_ms: t0, rtt_ms: 3 }, { time_unix_ms: t0 + 60000, rtt_ms: 4 }]
        const kept = createChart({ history: aged })
        compare(kept.valueList(), [3, 4])
        aged[1] = { time_unix_ms: t0 + 60001, rtt_ms: 4 }
        const dropped = createChart({ history: aged })
        compare(dropped.valueList(), [4])

        // The page's 300-s window takes them all.
        const wide = createChart({ history: rows, windowSeconds: 300 })
        compare(wide.valueList().length, 61)
        compare(part(wide, "windowNote").text, "最近 300 秒 · 1 秒采样")
        compare(part(kept, "windowNote").text, "最近 60 秒 · 1 秒采样")
    }

    function test_card_look() {
        const chart = createChart({ title: "<b>隧道 RTT</b>" })
        compare(chart.implicitHeight, 190)
        compare(chart.radius, theme.radiusCard)
        verify(sameColor(chart.color, theme.surface))
        verify(sameColor(chart.border.color, theme.borderSoft))
        const plot = part(chart, "plot")
        verify(plot.height >= 105, "plot " + plot.height)
        compare(plot.mapToItem(chart, 0, 0).x, 16)
        compare(plot.width, chart.width - 32)
        verify(sameColor(part(chart, "latestText").color, theme.primary))
        compare(part(chart, "latestText").font.family, "Segoe UI")
    }

    // Painting: the pixel at (x, y) of the canvas in the grab of the chart.
    function canvasPixel(chart, image, x, y) {
        const canvas = part(chart, "canvas")
        const point = canvas.mapToItem(chart, x, y)
        return image.pixel(Math.round(point.x), Math.round(point.y))
    }

    function lineNear(chart, image, x, y) {
        for (let dx = -1; dx <= 1; dx++) {
            for (let dy = -1; dy <= 1; dy++) {
                const pixel = canvasPixel(chart, image, x + dx, y + dy)
                if (Math.abs(pixel.r - chart.lineColor.r) + Math.abs(pixel.g - chart.lineColor.g)
                        + Math.abs(pixel.b - chart.lineColor.b) < 0.1)
                    return true
            }
        }
        return false
    }

    function test_paint() {
        // Rows 0..4: 10, 20, a gap, a lone 30, a gap; joined points only between rows 0 and 1.
        const rows = rowsOf([{ rtt_ms: 10 }, { rtt_ms: 20 }, { rtt_ms: null }, { rtt_ms: 30 }, { rtt_ms: "x" }])
        const chart = createChart({ history: rows, lineColor: "#ff0000" })
        const canvas = part(chart, "canvas")
        waitForRendering(chart)
        const image = grabImage(chart)
        const w = canvas.width
        const h = canvas.height
        const top = chart.maximum()
        const at = function (i, v) {
            return { x: i / 4 * w, y: h - Math.min(1, v / top) * (h - 5) - 2 }
        }
        const a = at(0, 10)
        const b = at(1, 20)
        const middle = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }
        verify(lineNear(chart, image, middle.x, middle.y), "the line between the joined points")
        verify(lineNear(chart, image, b.x - 2, b.y + (a.y - b.y) * 2 / (b.x - a.x)), "near the second point")
        const lone = at(3, 30)
        verify(!lineNear(chart, image, lone.x, lone.y), "no mark at the lone point")
        const gap = { x: (b.x + lone.x) / 2, y: (b.y + lone.y) / 2 }
        verify(!lineNear(chart, image, gap.x, gap.y), "nothing across the gap")
    }

    function test_no_line_without_rows() {
        const chart = createChart({ lineColor: "#ff0000" })
        waitForRendering(chart)
        const image = grabImage(chart)
        const canvas = part(chart, "canvas")
        for (let y = 0; y < canvas.height; y += 3) {
            for (let x = 0; x < canvas.width; x += 3)
                verify(!lineNear(chart, image, x, y), "no line at " + x + ", " + y)
        }
        // The grid's top line at y 0.5.
        const pixel = canvasPixel(chart, image, canvas.width / 2, 0)
        verify(!sameColor(pixel, theme.surface), "the grid line " + pixel)
    }

    function test_repaints() {
        const chart = createChart({ history: rtt([1, 2]) })
        waitForRendering(chart)
        const canvas = part(chart, "canvas")
        let paints = 0
        const count = function () { paints++ }
        canvas.paint.connect(count)
        chart.history = rtt([1, 2, 3])
        chart.history = rtt([1, 2, 3, 4])
        chart.history = rtt([1, 2, 3, 4, 5])
        tryVerify(function () { return paints > 0 })
        wait(100)
        compare(paints, 1, "three changes in one turn paint once")
        paints = 0
        chart.lineColor = "#00ff00"
        chart.valueKey = "queued_kib"
        wait(100)
        compare(paints, 0, "colour and key wait for the next repaint")
        chart.windowSeconds = 300
        tryVerify(function () { return paints === 1 })
        chart.width = 300
        tryVerify(function () { return paints >= 2 })
        canvas.paint.disconnect(count)
    }
}
