import QtQuick
import QtQuick.Controls.Basic
import QtTest
import "qrc:/gui"

GuiTestCase {
    id: testCase
    name: "BrandButton"

    readonly property bool motion: testSupport.environment("TW_REDUCE_UI_MOTION") !== "true"

    Theme {
        id: theme
    }

    Component {
        id: buttonComponent
        BrandButton {
            x: 100
            y: 100
        }
    }

    SignalSpy {
        id: clickSpy
        signalName: "clicked"
    }

    function colourOf(name) {
        return name.charAt(0) === "#" || name === "transparent" ? name : theme[name]
    }

    property var window: null

    function prepare() {
        window = openWindow()
    }

    function createButton(properties) {
        const button = createTemporaryObject(buttonComponent, window.contentItem, properties)
        verify(button)
        mouseMove(window.contentItem, 5, 5)
        tryVerify(function () { return !button.hovered })
        return button
    }

    function settle(button, expected) {
        tryVerify(function () { return Qt.colorEqual(button.background.color, expected) }, 5000,
                  "background " + button.background.color + ", expected " + expected)
    }

    // Look x state: background, label colour, DemiBold.
    function test_looks_data() {
        const looks = [
            { look: "default", properties: {}, rest: "surfaceAlt", hovered: "surfaceHover",
              pressed: "border", label: "text", bold: false },
            { look: "quiet", properties: { quiet: true }, rest: "transparent", hovered: "surfaceHover",
              pressed: "border", label: "primary", bold: false },
            { look: "navigation", properties: { navigation: true }, rest: "transparent",
              hovered: "surfaceHover", pressed: "border", label: "text", bold: false },
            { look: "selected", properties: { selected: true }, rest: "selected", hovered: "selected",
              pressed: "border", label: "primary", bold: true },
            { look: "accent", properties: { accent: true }, rest: "action", hovered: "#0056bc",
              pressed: "#004caa", label: "actionText", bold: true },
            { look: "accent selected", properties: { accent: true, selected: true }, rest: "action",
              hovered: "#0056bc", pressed: "#004caa", label: "actionText", bold: true }
        ]
        const rows = []
        for (const l of looks) {
            for (const state of ["rest", "hovered", "pressed", "disabled"]) {
                const disabled = state === "disabled"
                rows.push({ tag: l.look + " " + state, properties: l.properties, state: state,
                            background: disabled ? "surfaceAlt" : l[state],
                            label: disabled ? "textTertiary" : l.label, bold: l.bold })
            }
        }
        return rows
    }

    function test_looks(data) {
        const properties = Object.assign({ label: "连接", iconSource: "qrc:/res/baseline-help_outline-24px.svg" },
                                         data.properties)
        const button = createButton(properties)
        if (data.state === "disabled")
            button.enabled = false
        if (data.state === "hovered")
            mouseMove(button)
        if (data.state === "pressed")
            mousePress(button)
        settle(button, colourOf(data.background))
        const label = findChild(button, "label")
        verify(Qt.colorEqual(label.color, colourOf(data.label)), "label " + label.color)
        compare(label.font.weight, data.bold ? Font.DemiBold : Font.Normal)
        compare(label.font.family, "Microsoft YaHei UI")
        compare(findChild(button, "icon").opacity, data.state === "disabled" ? 0.5 : 1)
        if (data.state === "pressed")
            mouseRelease(button)
    }

    function test_sizes_data() {
        return [
            { tag: "empty", properties: {}, width: 38, height: 38 },
            { tag: "empty navigation", properties: { navigation: true }, width: 38, height: 42 },
            { tag: "icon only", properties: { iconSource: "qrc:/res/baseline-help_outline-24px.svg" },
              width: 38, height: 38 },
            { tag: "labelled", properties: { label: "偏好设置" }, extra: 26, height: 38 },
            { tag: "labelled accent", properties: { label: "导入邀请", accent: true }, extra: 36, height: 38 },
            { tag: "labelled navigation", properties: { label: "我的设备", navigation: true,
              iconSource: "qrc:/res/baseline-help_outline-24px.svg" }, extra: 26, height: 42 }
        ]
    }

    function test_sizes(data) {
        const button = createButton(data.properties)
        const row = findChild(button, "contentRow")
        compare(button.implicitWidth, data.width !== undefined ? data.width : row.width + data.extra)
        compare(button.implicitHeight, data.height)
        if (data.extra !== undefined)
            verify(row.width > 20, "the row has the label's width")
    }

    function test_placement() {
        const navigation = createButton({ label: "我的设备", navigation: true, width: 200 })
        compare(findChild(navigation, "contentRow").x, 14)

        const iconNavigation = createButton({ navigation: true, width: 200,
                                              iconSource: "qrc:/res/baseline-help_outline-24px.svg" })
        compare(findChild(iconNavigation, "contentRow").x, 90)

        compare(iconNavigation.contentItem.width, 200)

        const narrow = createButton({ label: "其他设备与平台选项", width: 20 })
        const row = findChild(narrow, "contentRow")
        verify(row.x < 0, "row at " + row.x)
        compare(row.x, Math.round((20 - row.width) / 2))
        verify(!narrow.clip && !narrow.contentItem.clip)
        compare(findChild(narrow, "label").truncated, false)
    }

    function test_focusLooks() {
        const before = createButton({ label: "前" })
        const button = createButton({ label: "导入邀请", accent: true, x: 300 })
        const ring = findChild(button, "focusRing")
        before.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(function () { return before.activeFocus })
        keyClick(Qt.Key_Tab)
        tryVerify(function () { return button.activeFocus })
        verify(button.visualFocus)
        compare(button.background.border.width, 2)
        verify(Qt.colorEqual(button.background.border.color, theme.actionText))
        verify(ring.visible)
        compare(ring.x, -3)
        compare(ring.width, button.background.width + 6)
        compare(ring.radius, 13)
        compare(ring.border.width, 2)
        verify(Qt.colorEqual(ring.border.color, theme.primary))

        before.forceActiveFocus(Qt.TabFocusReason)
        mouseClick(button)
        verify(button.activeFocus)
        verify(!button.visualFocus)
        compare(button.background.border.width, 0)
        verify(!ring.visible)

        const plain = createButton({ label: "关闭", x: 500 })
        plain.forceActiveFocus(Qt.TabFocusReason)
        verify(Qt.colorEqual(plain.background.border.color, theme.primary))
    }

    function test_keys_data() {
        return [
            { tag: "Space", key: Qt.Key_Space, clicks: 1 },
            { tag: "Return", key: Qt.Key_Return, clicks: 0 },
            { tag: "Enter", key: Qt.Key_Enter, clicks: 0 },
            { tag: "Left", key: Qt.Key_Left, clicks: 0 },
            { tag: "Right", key: Qt.Key_Right, clicks: 0 },
            { tag: "Up", key: Qt.Key_Up, clicks: 0 },
            { tag: "Down", key: Qt.Key_Down, clicks: 0 }
        ]
    }

    function test_keys(data) {
        const button = createButton({ label: "连接" })
        clickSpy.clear()
        clickSpy.target = button
        button.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(function () { return button.activeFocus })
        keyClick(data.key)
        compare(clickSpy.count, data.clicks)
        verify(button.activeFocus)
    }

    Component {
        id: tooltipButton
        BrandButton {
            ToolTip.text: "返回"
        }
    }

    function test_accessibleName_data() {
        return [
            { tag: "label", component: buttonComponent, properties: { label: "连接" }, name: "连接" },
            { tag: "tooltip only", component: tooltipButton, properties: {}, name: "返回" },
            { tag: "label and tooltip", component: tooltipButton, properties: { label: "连接" }, name: "连接" },
            { tag: "neither", component: buttonComponent, properties: {}, name: "" }
        ]
    }

    function test_accessibleName(data) {
        const button = createTemporaryObject(data.component, testCase, data.properties)
        compare(button.Accessible.name, data.name)
        compare(button.text, "")
    }

    function test_motion() {
        const button = createButton({ label: "连接" })
        settle(button, theme.surfaceAlt)
        mouseMove(button)
        verify(button.hovered)
        if (motion) {
            verify(Qt.colorEqual(button.background.color, theme.surfaceAlt),
                   "the fade has not begun: " + button.background.color)
            settle(button, theme.surfaceHover)
        } else {
            verify(Qt.colorEqual(button.background.color, theme.surfaceHover),
                   "no fade: " + button.background.color)
        }
    }
}
