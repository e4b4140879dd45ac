// The metric card and the signal badge alone: layouts, the tone bar, elision, and the badge's colours
// and width.
import QtQuick
import QtQuick.Layouts
import QtTest
import "qrc:/gui"

GuiTestCase {
    id: testCase
    name: "MetricCard"

    Theme {
        id: theme
    }

    Component {
        id: cardComponent
        MetricCard {
            x: 10
            y: 10
            width: 240
        }
    }

    Component {
        id: badgeComponent
        SignalBadge {
            x: 10
            y: 200
        }
    }

    Component {
        id: stretchedComponent
        ColumnLayout {
            width: 200
            height: 300
            property alias card: stretched
            MetricCard {
                id: stretched
                Layout.fillHeight: true
                title: "x"
            }
        }
    }

    property var window: null

    function prepare() {
        window = openWindow()
    }

    function part(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    function test_detail_data() {
        return [
            { tag: "compact with a detail", compact: true, detail: "抖动 3 ms", shown: false, height: 76 },
            { tag: "normal without a detail", compact: false, detail: "", shown: false, height: 108 },
            { tag: "normal with a detail", compact: false, detail: "抖动 3 ms", shown: true, height: 108 }
        ]
    }

    function test_detail(data) {
        const card = createTemporaryObject(cardComponent, window.contentItem,
                                           { title: "隧道 RTT / 抖动", value: "12 ms", compact: data.compact,
                                             detail: data.detail })
        verify(card)
        compare(card.implicitHeight, data.height)
        compare(part(card, "detailText").visible, data.shown)
        verify(part(card, "titleText").visible)
        compare(part(card, "valueText").text, "12 ms")
        compare(part(card, "valueText").font.pixelSize, data.compact ? 20 : 26)
        compare(part(card, "valueText").font.family, "Segoe UI")
        compare(part(card, "valueText").font.weight, Font.DemiBold)
        // The bar: 28 px shorter than the card, 14 px in, centred.
        const bar = part(card, "toneBar")
        compare(bar.height, data.compact ? 48 : 80)
        compare(bar.x, 14)
        compare(bar.width, 3)
        compare(bar.y, 14)
        verify(sameColor(bar.color, theme.primary))
        compare(part(card, "titleText").mapToItem(card, 0, 0).x, 28)
        compare(part(card, "titleText").mapToItem(card, 0, 0).y, data.compact ? 11 : 15)
    }

    function test_defaults_and_elision() {
        const card = createTemporaryObject(cardComponent, window.contentItem, { width: 60,
            title: "一个很长很长很长很长的标题 <b>bold</b>", tone: "#ff0000" })
        verify(card)
        compare(card.value, "—")
        compare(part(card, "valueText").text, "—")
        const title = part(card, "titleText")
        compare(title.width, 60 - 28 - 14)
        verify(title.truncated, "the long title ends in an ellipsis")
        compare(title.textFormat, Text.PlainText)
        verify(sameColor(part(card, "toneBar").color, "#ff0000"))
        card.width = 0
        compare(card.width, 0)
        compare(card.Layout.minimumWidth, 0)
    }

    function test_stretched_bar() {
        const layout = createTemporaryObject(stretchedComponent, window.contentItem)
        verify(layout)
        tryCompare(layout.card, "height", 300)
        compare(part(layout.card, "toneBar").height, 272)
        compare(part(layout.card, "toneBar").y, 14)
    }

    function test_badge_defaults() {
        const badge = createTemporaryObject(badgeComponent, window.contentItem)
        verify(badge)
        compare(part(badge, "label").text, "等待连接")
        verify(sameColor(part(badge, "label").color, theme.textTertiary))
        verify(sameColor(part(badge, "dot").color, theme.textTertiary))
        const fill = badge.color
        const tertiary = theme.textTertiary
        verify(Math.abs(fill.r - tertiary.r) < 0.01 && Math.abs(fill.g - tertiary.g) < 0.01
               && Math.abs(fill.b - tertiary.b) < 0.01 && Math.abs(fill.a - 0.10) < 0.01, "fill " + fill)
        compare(badge.implicitHeight, 28)
        compare(badge.radius, 14)
        compare(part(badge, "label").font.pixelSize, 11)
        compare(part(badge, "dot").width, 6)
    }

    function test_badge_tone_with_opacity() {
        const badge = createTemporaryObject(badgeComponent, window.contentItem,
                                            { tone: Qt.rgba(0.2, 0.4, 0.6, 0.5), text: "TCP · 兼容通道" })
        verify(badge)
        const dot = part(badge, "dot").color
        const label = part(badge, "label").color
        verify(Math.abs(dot.a - 0.5) < 0.01 && Math.abs(label.a - 0.5) < 0.01, "dot and text keep 0.5")
        verify(Math.abs(badge.color.a - 0.10) < 0.01 && Math.abs(badge.color.b - 0.6) < 0.01, "fill " + badge.color)
        verify(Math.abs(badge.border.color.a - 0.35) < 0.01 && Math.abs(badge.border.color.r - 0.2) < 0.01,
               "border " + badge.border.color)
    }

    function test_badge_width() {
        const empty = createTemporaryObject(badgeComponent, window.contentItem, { text: "" })
        verify(empty)
        compare(empty.implicitWidth, 33)
        const badge = createTemporaryObject(badgeComponent, window.contentItem, { text: "<b>UDP</b> · 低延迟通道" })
        verify(badge)
        const label = part(badge, "label")
        compare(label.textFormat, Text.PlainText)
        compare(badge.implicitWidth, label.implicitWidth + 33)
        const row = part(badge, "row")
        compare(badge.implicitWidth, row.width + 20)
        compare(label.x - part(badge, "dot").x, 13)
    }
}
