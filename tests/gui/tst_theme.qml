import QtQuick
import QtTest
import "qrc:/gui"

GuiTestCase {
    name: "Theme"

    Component {
        id: themeComponent
        Theme {}
    }


    // The palette: name, dark value, light value.
    readonly property var palette: [
        ["canvas", "#17181b", "#f6f7fa"],
        ["toolbar", "#212226", "#eceef3"],
        ["surface", "#25262a", "#ffffff"],
        ["surfaceAlt", "#33353a", "#eef0f5"],
        ["surfaceHover", "#3a3d44", "#e4e8ef"],
        ["selected", "#1c395a", "#dceaff"],
        ["border", "#484b52", "#d8dce4"],
        ["borderSoft", "#37393e", "#dfe2e9"],
        ["borderStrong", "#828994", "#818999"],
        ["text", "#f5f5f7", "#1d1d1f"],
        ["textSecondary", "#c4c6cc", "#494d56"],
        ["textTertiary", "#b3b7c2", "#575e69"],
        ["primary", "#84bfff", "#005bbc"],
        ["action", "#0068d6", "#0062cc"],
        ["actionText", "#ffffff", "#ffffff"],
        ["accent", "#c6afff", "#6744b7"],
        ["success", "#79e2a4", "#17663c"],
        ["warning", "#ffc269", "#884700"],
        ["danger", "#ff9c9a", "#ae2723"],
        ["dangerSoft", "#492a2e", "#ffefef"]
    ]

    function test_colours_data() {
        const rows = []
        for (const entry of palette) {
            rows.push({ tag: entry[0] + " dark", window: darkWindow, name: entry[0], expected: entry[1] })
            rows.push({ tag: entry[0] + " light", window: lightWindow, name: entry[0], expected: entry[2] })
        }
        return rows
    }

    function test_colours(data) {
        testSupport.setWindowColor(data.window)
        const theme = createTemporaryObject(themeComponent, this)
        verify(Qt.colorEqual(theme[data.name], data.expected),
               data.name + " is " + theme[data.name] + ", not " + data.expected)
    }

    function test_constants() {
        const theme = createTemporaryObject(themeComponent, this)
        compare(theme.radiusCard, 17)
        compare(theme.radiusControl, 10)
        compare(theme.fontFamily, "Microsoft YaHei UI")
        compare(theme.monoFamily, "Cascadia Mono")
    }

    function test_lightnessThreshold_data() {
        return [
            { tag: "#7d7d7d (lightness 0.49)", window: "#7d7d7d", dark: true },
            { tag: "#ff0000 (lightness 0.5)", window: "#ff0000", dark: false },
            { tag: "black", window: "#000000", dark: true },
            { tag: "white", window: "#ffffff", dark: false }
        ]
    }

    function test_lightnessThreshold(data) {
        testSupport.setWindowColor(data.window)
        const theme = createTemporaryObject(themeComponent, this)
        compare(theme.dark, data.dark)
    }

    // A change of the system palette switches the window, every button and an open dialog together.
    function test_paletteSwitchReachesEveryInstance() {
        testSupport.setWindowColor(darkWindow)
        const harness = openInMainWindow(Qt.resolvedUrl("fixtures/ThemeSwitchPage.qml"))
        const page = stackOf(harness).currentItem
        page.dialog.open()
        tryVerify(function () { return page.dialog.opened })
        verify(Qt.colorEqual(harness.color, "#17181b"))

        testSupport.setWindowColor(lightWindow)
        verify(Qt.colorEqual(harness.color, "#f6f7fa"), "window " + harness.color)
        verify(Qt.colorEqual(page.first.labelColor, "#1d1d1f"), "first button " + page.first.labelColor)
        verify(Qt.colorEqual(page.second.labelColor, "#005bbc"), "second button " + page.second.labelColor)
        verify(Qt.colorEqual(page.dialog.background.color, "#ffffff"), "dialog " + page.dialog.background.color)
        verify(Qt.colorEqual(page.dialog.palette.windowText, "#1d1d1f"))
    }

    function test_motion() {
        const setting = testSupport.environment("TW_REDUCE_UI_MOTION")
        const theme = createTemporaryObject(themeComponent, this)
        compare(theme.motion, setting !== "true", "reduceUiMotion " + (setting === "" ? "not set" : setting))
    }
}
