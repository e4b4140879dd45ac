// The telemetry page over the product's own TarnetTunnel, idle on the test's settings, and the
// screenshots of the trend chart and the page in light and dark. Run by tw_gui_tests.screens.
import QtQuick
import QtTest
import "qrc:/gui"
import ".."
import "../fixtures/telemetry.js" as Telemetry

GuiTestCase {
    id: testCase
    name: "ExperienceScreens"

    readonly property string folder: testSupport.environment("TW_GUI_SCREENS")

    Theme {
        id: theme
    }

    Component {
        id: chartComponent
        TrendChart {
            width: 420
        }
    }

    Component {
        id: shotComponent
        Image {
            cache: false
        }
    }

    property var harness: null
    property var page: null

    function prepare() {
        failOnWarning(/^(?!\s*OpenType support missing|QSystemTrayIcon::setVisible: No Icon set)/)
        if (testSupport.environment("TW_GUI_XVFB") !== "1")
            skip("the product's tunnel and the screenshots are tw_gui_tests.screens'")
    }

    function openPage() {
        harness = openInMainWindow("qrc:/gui/ExperienceView.qml")
        page = stackOf(harness).currentItem
        verify(page)
        return page
    }

    function part(name, within) {
        const found = findChild(within || page, name)
        verify(found, name)
        return found
    }

    function figureValues(panelName) {
        const values = []
        const collect = function (item) {
            for (let i = 0; i < item.children.length; i++) {
                if (item.children[i].objectName === "figureValue")
                    values.push(item.children[i].text)
                collect(item.children[i])
            }
        }
        collect(part(panelName))
        return values
    }

    function test_idle_real_tunnel() {
        openPage()
        verify(String(testSupport.evaluate(page, "String(TarnetTunnel)")).startsWith("TarnetTunnel("),
               "the product's tunnel")
        compare(testSupport.evaluate(harness, "pageTitleLabel.text"), "体验监测")
        compare(testSupport.evaluate(page, "Object.keys(live).length"), 0)
        compare(testSupport.evaluate(page, "history.length"), 0)
        compare(testSupport.evaluate(page, "events.length"), 0)
        compare(part("label", part("transportBadge")).text, "等待隧道连接")
        verify(sameColor(part("transportBadge").tone, theme.textTertiary))
        compare(part("adviceText").text, "尚未建立认证会话。请导入被控端生成的连接链接。")
        for (const card of ["rttCard", "fpsCard", "bitrateCard", "queueCard"])
            compare(part("valueText", part(card)).text, "—", card)
        compare(figureValues("networkPanel"), ["0 / 0", "—", "0 / 0", "0 / 0"])
        compare(figureValues("videoPanel"), ["—", "—", "—", "—"])
        compare(figureValues("timingPanel"), ["—", "—", "—", "—"])
        verify(part("eventsHint").visible)
        for (const chart of ["rttChart", "throughputChart", "queueChart"])
            verify(part("emptyText", part(chart)).visible, chart)
    }

    function colourDistance(a, b) {
        return Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b)
    }

    // Whether the grab holds a pixel near the colour inside the item's area.
    function holdsColour(image, grabbed, item, colour) {
        const origin = item.mapToItem(grabbed, 0, 0)
        for (let y = Math.max(0, Math.floor(origin.y)); y < Math.min(image.height, origin.y + item.height); y++) {
            for (let x = Math.max(0, Math.floor(origin.x)); x < Math.min(image.width, origin.x + item.width); x++) {
                if (colourDistance(image.pixel(x, y), colour) < 0.08)
                    return true
            }
        }
        return false
    }

    // Saves the grab and checks that it is a picture of the item: its size, more than one colour.
    function save(image, item, name) {
        compare(image.width, Math.round(item.width), name + " width")
        compare(image.height, Math.round(item.height), name + " height")
        const path = folder + "/" + name + ".png"
        image.save(path)
        verify(testSupport.fileSize(path) > 2048, path + " holds a real picture")
        const corner = image.pixel(Math.floor(image.width / 2), 1)
        let differs = false
        for (let y = 0; y < image.height && !differs; y += 5) {
            for (let x = 0; x < image.width && !differs; x += 5)
                differs = !Qt.colorEqual(image.pixel(x, y), corner)
        }
        verify(differs, name + " is not one colour")
    }

    // Saves the page as the item renders alone (a grab of the window would crop at the page's local
    // position) and returns the saved picture, shown at the origin of a window of its own, for probes.
    function grabPage(name) {
        const path = folder + "/" + name + ".png"
        testSupport.evaluate(page, "grabToImage(function (result) { result.saveToFile(" + JSON.stringify(path)
                             + ") })")
        tryVerify(function () { return testSupport.fileSize(path) > 0 }, 10000, path + " written")
        const window = openWindow()
        // The page draws no background of its own; the stack's canvas shows behind it.
        window.color = theme.canvas
        window.width = page.width
        window.height = page.height
        const shot = createTemporaryObject(shotComponent, window.contentItem, { source: "file://" + path })
        tryCompare(shot, "status", Image.Ready)
        waitForRendering(shot)
        const image = grabImage(shot)
        save(image, page, name)
        return image
    }

    function test_charts_data() {
        return [
            { tag: "light-empty", window: lightWindow, rows: false },
            { tag: "light-full", window: lightWindow, rows: true },
            { tag: "dark-empty", window: darkWindow, rows: false },
            { tag: "dark-full", window: darkWindow, rows: true }
        ]
    }

    function test_charts(data) {
        testSupport.setWindowColor(data.window)
        const window = openWindow()
        const chart = createTemporaryObject(chartComponent, window.contentItem,
                                            { title: "隧道 RTT", unit: "ms", windowSeconds: 300,
                                              history: data.rows ? Telemetry.history() : [] })
        verify(chart)
        verify(sameColor(chart.color, theme.surface))
        waitForRendering(chart)
        const image = grabImage(chart)
        save(image, chart, "trend-chart-" + data.tag)
        compare(holdsColour(image, chart, part("canvas", chart), chart.lineColor), data.rows,
                "line pixels in the plot")
        if (data.rows)
            verify(holdsColour(image, chart, part("latestText", chart), chart.lineColor),
                   "the newest value in the line colour")
    }

    function test_page_data() {
        const rows = []
        for (const scheme of ["light", "dark"]) {
            rows.push({ tag: scheme + "-empty", scheme: scheme, width: 1078, full: false })
            for (const width of [719, 720, 900, 960])
                rows.push({ tag: scheme + "-full-" + width, scheme: scheme, width: width, full: true })
        }
        return rows
    }

    function test_page(data) {
        testSupport.setWindowColor(data.scheme === "dark" ? darkWindow : lightWindow)
        openPage()
        harness.width = data.width + (data.width + 68 < 820 ? 68 : 202)
        tryCompare(page, "width", data.width)
        if (data.full) {
            const assign = function (name, value) {
                testSupport.evaluate(page, name + " = " + JSON.stringify(value))
            }
            assign("live", Telemetry.live({ transport: "udp" }))
            assign("history", Telemetry.history())
            assign("events", Telemetry.events(9))
            testSupport.evaluate(page, "windowSeconds = 300")
        }
        // The whole content, not only what the window shows.
        const height = Math.min(1590, page.contentHeight + 76)
        harness.height = height
        tryVerify(function () { return page.height === height - 76 }, 10000, "the page grows with the window")
        waitForRendering(harness.contentItem)
        const image = grabPage("experience-" + data.tag)
        verify(holdsColour(image, page, part("headline"), theme.text), "the header's text")
        const badge = part("transportBadge")
        verify(holdsColour(image, page, part("label", badge), badge.tone), "the badge's text")
        for (const chart of ["rttChart", "throughputChart", "queueChart"]) {
            const item = part(chart)
            compare(holdsColour(image, page, part("canvas", item), item.lineColor), data.full,
                    chart + " line pixels")
        }
    }
}
