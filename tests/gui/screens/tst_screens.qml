import QtQuick
import QtQuick.Controls.Basic
import QtTest
import StreamingPreferences 1.0
import "qrc:/gui"
import ".."

GuiTestCase {
    id: testCase
    name: "Screens"

    readonly property string folder: testSupport.environment("TW_GUI_SCREENS")


    Theme {
        id: theme
    }

    function colourDistance(a, b) {
        return Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b)
    }

    // Saves the grab and checks that it is a real picture: a file of some size, not one colour.
    function save(image, name) {
        const path = folder + "/" + name + ".png"
        image.save(path)
        verify(testSupport.fileSize(path) > 4096, path + " holds a real picture")
        const corner = image.pixel(1, 1)
        let differs = false
        for (let y = 0; y < image.height && !differs; y += 7) {
            for (let x = 0; x < image.width && !differs; x += 7)
                differs = !Qt.colorEqual(image.pixel(x, y), corner)
        }
        verify(differs, name + " is not one colour")
    }

    // Whether the grab of the grabbed item holds a pixel close to the colour inside the item's area.
    function holdsColour(image, grabbed, item, colour, tolerance) {
        const limit = tolerance === undefined ? 0.08 : tolerance
        const origin = item.mapToItem(grabbed, 0, 0)
        for (let y = Math.floor(origin.y); y < origin.y + item.height; y++) {
            for (let x = Math.floor(origin.x); x < origin.x + item.width; x++) {
                if (colourDistance(image.pixel(x, y), colour) < limit)
                    return true
            }
        }
        return false
    }

    function test_screens_data() {
        return [
            { tag: "light", window: lightWindow, canvas: "#f6f7fa", surface: "#ffffff" },
            { tag: "dark", window: darkWindow, canvas: "#17181b", surface: "#25262a" }
        ]
    }

    function test_screens(data) {
        // The offscreen runs scan this folder too; only the ctest entry under Xvfb draws the screens.
        if (testSupport.environment("TW_GUI_XVFB") !== "1")
            skip("the screenshots are drawn under Xvfb by tw_gui_tests.screens")
        verify(folder.length > 0, "TW_GUI_SCREENS names the folder")
        compare(testSupport.resolvedFamily("Microsoft YaHei UI"), "Noto Sans CJK SC")
        testSupport.setWindowColor(data.window)
        const harness = openInMainWindow(Qt.resolvedUrl("../fixtures/ScreensPage.qml"))
        const page = stackOf(harness).currentItem
        page.before.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(function () { return page.before.activeFocus })
        keyClick(Qt.Key_Tab)
        verify(page.accentButton.visualFocus)
        waitForRendering(harness.contentItem)

        const buttons = grabImage(harness.contentItem)
        save(buttons, "buttons-" + data.tag)
        verify(Qt.colorEqual(buttons.pixel(harness.contentItem.width - 10, harness.contentItem.height - 10),
                             data.canvas), "the empty canvas")
        const accent = page.accentButton.mapToItem(harness.contentItem, 6, page.accentButton.height - 6)
        verify(colourDistance(buttons.pixel(accent.x, accent.y), theme.action) < 0.02,
               "the accent fill " + buttons.pixel(accent.x, accent.y))
        verify(holdsColour(buttons, harness.contentItem, page.firstText, theme.text), "the label's text is drawn")
        verify(!grabImage(page.firstText).equals(grabImage(page.secondText)),
               "different Chinese texts draw different glyphs")

        page.dialog.open()
        tryVerify(function () { return page.dialog.opened })
        waitForRendering(harness.contentItem)
        const dialogGrab = grabImage(harness.contentItem)
        save(dialogGrab, "dialog-" + data.tag)
        const inside = page.dialog.contentItem.mapToItem(harness.contentItem, -4, -4)
        const surface = dialogGrab.pixel(inside.x, inside.y)
        verify(Qt.colorEqual(surface, data.surface), "the dialog's background " + surface)
        const label = findChild(page.dialog.contentItem, "message")
        verify(holdsColour(dialogGrab, harness.contentItem, label, theme.text), "the message is drawn")
        page.dialog.close()
        tryVerify(function () { return !page.dialog.visible })
    }

    // The error dialog asks the program's own SystemProperties of this machine, a desktop with a browser.
    function test_errorDialogOffersHelp() {
        if (testSupport.environment("TW_GUI_XVFB") !== "1")
            skip("the real singletons answer only under Xvfb in tw_gui_tests.screens")
        const harness = openInMainWindow(Qt.resolvedUrl("../fixtures/ScreensPage.qml"))
        const dialog = stackOf(harness).currentItem.errorDialog
        dialog.open()
        tryVerify(function () { return dialog.opened })
        const box = dialog.footer
        const texts = []
        for (let i = 0; i < box.count; i++)
            texts.push(box.itemAt(i).text)
        compare(texts.sort(), ["Help", "OK"])
        dialog.close()
        tryVerify(function () { return !dialog.visible })
    }

    function findLabel(item, text) {
        if (item.text === text && item.objectName === "rowTitle")
            return item
        for (let i = 0; i < item.children.length; i++) {
            const found = findLabel(item.children[i], text)
            if (found)
                return found
        }
        return null
    }

    function test_settings_pages_data() {
        return test_screens_data()
    }

    function test_settings_pages(data) {
        if (testSupport.environment("TW_GUI_XVFB") !== "1")
            skip("the screenshots are drawn under Xvfb by tw_gui_tests.screens")
        testSupport.resetPreferences()
        testSupport.setWindowColor(data.window)
        const harness = openInMainWindow()
        harness.openPreferences()
        tryVerify(function () { return currentPageIs(harness, "ClientPreferences") && !stackOf(harness).busy })
        const preferences = stackOf(harness).currentItem
        preferences.advanced = true
        waitForRendering(harness.contentItem)
        const preferencesGrab = grabImage(harness.contentItem)
        save(preferencesGrab, "preferences-" + data.tag)
        const column = findChild(preferences.contentItem, "advancedBlock").parent
        compare(column.width, Math.min(760, preferences.availableWidth - 48))
        compare(column.x, Math.max(24, (preferences.availableWidth - column.width) / 2))
        // The page's own lower left corner, right of the rail.
        const corner = preferences.mapToItem(harness.contentItem, 5, preferences.height - 5)
        verify(Qt.colorEqual(preferencesGrab.pixel(corner.x, corner.y), data.canvas), "the canvas")
        const titles = ["声道", "显示模式"].map(function (title) {
            const label = findLabel(preferences.contentItem, title)
            verify(label, title)
            return label
        })
        const firstRow = titles[0].parent.parent
        const rowInside = firstRow.mapToItem(harness.contentItem, 4, firstRow.height / 2)
        verify(Qt.colorEqual(preferencesGrab.pixel(rowInside.x, rowInside.y), data.surface), "the row's fill")
        verify(holdsColour(preferencesGrab, harness.contentItem, titles[0], theme.text, 0.3),
               "the row title is drawn")

        findChild(preferences.contentItem, "settingsButton").clicked()
        tryVerify(function () { return currentPageIs(harness, "SettingsView") && !stackOf(harness).busy })
        const settings = stackOf(harness).currentItem
        waitForRendering(harness.contentItem)
        save(grabImage(harness.contentItem), "settings-" + data.tag)
        let columns = 0
        for (let i = 0; i < settings.contentItem.children.length; i++) {
            const child = settings.contentItem.children[i]
            if (child.spacing === 15) {
                compare(child.width, settings.width / 2)
                columns++
            }
        }
        compare(columns, 2)

        const box = findChild(settings, "resolutionComboBox")
        box.currentIndex = box.count - 1
        box.activated(box.currentIndex)
        const dialog = findChild(settings, "customResolutionDialog")
        tryVerify(function () { return dialog.opened })
        waitForRendering(harness.contentItem)
        save(grabImage(harness.contentItem), "custom-resolution-" + data.tag)
        dialog.reject()
        tryVerify(function () { return !dialog.visible })
    }

    // The pixels of a text item's drawn text within the grab of the grabbed item, as one string.
    function regionPixels(image, grabbed, label) {
        const origin = label.mapToItem(grabbed, 0, 0)
        const pixels = []
        for (let y = Math.floor(origin.y); y < origin.y + label.height; y++) {
            for (let x = Math.floor(origin.x); x < origin.x + label.contentWidth; x++)
                pixels.push(image.pixel(x, y).toString())
        }
        return pixels.join(",")
    }

    function test_whole_settings_page_data() {
        return [
            { tag: "en-light", window: lightWindow, language: "LANG_AUTO", chinese: false },
            { tag: "en-dark", window: darkWindow, language: "LANG_AUTO", chinese: false },
            { tag: "zh_CN-dark", window: darkWindow, language: "LANG_ZH_CN", chinese: true }
        ]
    }

    // The whole settings page as laid out in a 1280 x 800 window: the window then grows to the page's
    // content height, which leaves the columns as they were, so that one grab holds every group box.
    function test_whole_settings_page(data) {
        if (testSupport.environment("TW_GUI_XVFB") !== "1")
            skip("the screenshots are drawn under Xvfb by tw_gui_tests.screens")
        testSupport.resetPreferences()
        StreamingPreferences.language = StreamingPreferences[data.language]
        StreamingPreferences.retranslate()
        testSupport.setWindowColor(data.window)
        const harness = openInMainWindow()
        compare(harness.width, 1280)
        compare(harness.height, 800)
        pushPage(harness, "qrc:/gui/SettingsView.qml")
        verify(currentPageIs(harness, "SettingsView"))
        const settings = stackOf(harness).currentItem
        const columnWidth = settings.width / 2
        const skyblue = Qt.rgba(135 / 255, 206 / 255, 235 / 255, 1)
        harness.height += Math.ceil(settings.contentHeight - settings.height)
        tryCompare(settings, "height", settings.contentHeight)
        waitForRendering(harness.contentItem)
        const grab = grabImage(harness.contentItem)
        save(grab, "settings-full-" + data.tag)

        const columns = ["settingsColumn1", "settingsColumn2"].map(function (name) {
            return findChild(settings, name)
        })
        const groups = []
        for (let c = 0; c < columns.length; c++) {
            compare(columns[c].width, columnWidth)
            compare(columns[c].x, c * columnWidth)
            let count = 0
            for (let i = 0; i < columns[c].children.length; i++) {
                const group = columns[c].children[i]
                if (group.heading === undefined)
                    continue
                verify(group.visible, group.heading)
                verify(group.mapToItem(settings, 0, 0).x >= c * columnWidth, group.heading)
                verify(group.mapToItem(settings, group.width, 0).x <= (c + 1) * columnWidth, group.heading)
                verify(holdsColour(grab, harness.contentItem, group.label, skyblue, 0.2),
                       "the title " + group.heading + " is drawn in skyblue")
                groups.push(group)
                count++
            }
            compare(count, c === 0 ? 4 : 3)
        }
        compare(groups[0].heading, data.chinese ? "基本设置" : "Basic Settings")
        if (data.chinese) {
            // Glyphs missing from the font would draw the same boxes for every title of four characters.
            const first = regionPixels(grab, harness.contentItem, groups[1].label)
            for (const other of [groups[2], groups[4]])
                verify(first !== regionPixels(grab, harness.contentItem, other.label),
                       groups[1].heading + " and " + other.heading + " differ")
        }
    }

    Component {
        id: streamMenuComponent
        StreamMenuWindow {}
    }

    // The first item under root (depth first) for which the predicate holds, or null.
    function findItem(root, predicate) {
        if (predicate(root))
            return root
        for (let i = 0; i < root.children.length; i++) {
            const found = findItem(root.children[i], predicate)
            if (found)
                return found
        }
        return null
    }

    function test_streamMenu_data() {
        const stream = { device: "Living room", route: "IPv4 · 直接连接", rtt: 12, width: 1920, height: 1080,
            fpsTarget: 60, kbps: 25000, diagnostic: false, codec: "H.264",
            video: { fps: 59.9, received_fps: 60, width: 1920, height: 1080, network_frame_drop_percent: 0.5,
                decode_ms: 1.2, queue_ms: 2.5, host_processing_ms: 3.8, video_mbps: 24.3 } }
        const rows = []
        const views = [
            { view: "quality", page: 0 },
            { view: "details", page: 1 },
            { view: "actions", page: 2 },
            { view: "quit", page: 2, confirm: true },
            { view: "refusal", page: 0, refuse: true },
            { view: "diagnostic", diagnostic: true }
        ]
        for (const scheme of [{ tag: "light", window: lightWindow }, { tag: "dark", window: darkWindow }]) {
            for (const view of views)
                rows.push(Object.assign({ tag: view.view + "-" + scheme.tag, window: scheme.window,
                                          snapshot: Object.assign({}, stream, { diagnostic: !!view.diagnostic }) },
                                        view))
        }
        return rows
    }

    // The panel shown by assignment over a fixture snapshot: the controller stays closed.
    function test_streamMenu(data) {
        if (testSupport.environment("TW_GUI_XVFB") !== "1")
            skip("the screenshots are drawn under Xvfb by tw_gui_tests.screens")
        testSupport.setWindowColor(data.window)
        const panel = createTemporaryObject(streamMenuComponent, testCase)
        verify(panel)
        panel.visible = true
        // The panel's own opening, with the closed controller's empty snapshot, comes first.
        tryVerify(function () { return panel.active }, 10000, "the panel is shown and active")
        panel.openPanel(data.snapshot)
        if (data.page !== undefined)
            panel.page = data.page
        if (data.refuse) {
            panel.draftFps = 120
            panel.rejected = true
        }
        if (data.confirm)
            panel.confirmQuit = true
        const apply = findItem(panel.contentItem, item => item.objectName === "applyStreamQuality")
        // The button's colour fades into the accent.
        tryVerify(function () { return Qt.colorEqual(apply.background.color, apply.backgroundColor) })
        waitForRendering(panel.contentItem)
        const image = grabImage(panel.contentItem)
        save(image, "stream-menu-" + data.tag)
        compare([image.width, image.height], [424, 484])
        compare(image.pixel(0, 0).a, 0, "the corner outside the rounded panel is transparent")
        verify(colourDistance(image.pixel(212, 72), theme.surface) < 0.02, "the panel's surface")
        const title = findItem(panel.contentItem, item => item.font !== undefined && item.font.pixelSize === 19
                               && item.text === "Living room")
        verify(holdsColour(image, panel.contentItem, title, theme.text, 0.3), "the title is drawn")
        const tabs = findItem(panel.contentItem, item => item.category === "页面")
        verify(holdsColour(image, panel.contentItem, tabs, theme.primary, 0.3), "the current tab's label")
        verify(holdsColour(image, panel.contentItem, tabs, theme.textSecondary, 0.3), "the other tabs' labels")
        const left = findItem(panel.contentItem, item => item !== apply && item.parent === apply.parent)
        verify(holdsColour(image, panel.contentItem, left, theme.text, 0.3), "the left footer label")
        if (apply.enabled) {
            const inside = apply.mapToItem(panel.contentItem, 8, 8)
            verify(colourDistance(image.pixel(inside.x, inside.y), theme.action) < 0.05, "the accented button")
        }
        if (apply.visible)
            verify(holdsColour(image, panel.contentItem, apply, apply.enabled ? theme.actionText : theme.textTertiary,
                               0.3), "the right footer label")
    }
}
