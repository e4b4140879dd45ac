import QtQuick
import QtQuick.Controls.Basic
import QtTest
import StreamingPreferences 1.0
import "qrc:/gui"

GuiTestCase {
    id: testCase
    name: "ClientPreferences"

    Theme {
        id: theme
    }

    property var harness: null
    property var page: null

    function prepare() {
        testSupport.resetPreferences()
    }

    // Opens the preferences page in the main window once the test has set what it reads.
    function openPage() {
        harness = openInMainWindow()
        harness.openPreferences()
        tryVerify(function () { return currentPageIs(harness, "ClientPreferences") && !stackOf(harness).busy })
        page = stackOf(harness).currentItem
        return page
    }

    function findByTitle(item, title) {
        if (item.title === title && item.implicitHeight !== undefined && item.radius === 11)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; i++) {
            const found = findByTitle(children[i], title)
            if (found)
                return found
        }
        return null
    }

    function findItem(item, predicate) {
        if (predicate(item))
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; i++) {
            const found = findItem(children[i], predicate)
            if (found)
                return found
        }
        return null
    }

    function row(title) {
        const found = findByTitle(page.contentItem, title)
        verify(found, "the row " + title)
        return found
    }

    function editor(title, typeCheck) {
        return findItem(row(title), typeCheck)
    }

    function comboOf(title) {
        return editor(title, function (item) { return testSupport.isInstance(item, "ComboBox") })
    }

    function switchOf(title) {
        return editor(title, function (item) { return testSupport.isInstance(item, "Switch") })
    }

    // Picks an entry of a combo box as a user does: the list opened by a click, the entry clicked.
    function choose(box, text) {
        box.forceActiveFocus()
        page.contentItem.contentY = 0
        box.popup.open()
        tryVerify(function () { return box.popup.opened })
        const index = box.find(text)
        verify(index >= 0, text + " is offered")
        const delegate = box.popup.contentItem.itemAtIndex(index)
        verify(delegate, "the entry " + text + " is drawn")
        mouseClick(delegate)
        tryVerify(function () { return !box.popup.visible })
    }

    function toggle(control) {
        control.forceActiveFocus()
        keyClick(Qt.Key_Space)
    }

    function changedKeys(before, after) {
        const keys = []
        for (const key of Object.keys(after)) {
            if (before[key] !== after[key])
                keys.push(key)
        }
        for (const key of Object.keys(before)) {
            if (!(key in after))
                keys.push(key)
        }
        return keys
    }

    function test_shortcut_data() {
        return [
            { tag: "default", stored: "F12", modifier: "无修饰键", key: "F12", pick: "Ctrl + Alt", box: "modifier",
              after: "Ctrl+Alt+F12" },
            { tag: "Ctrl+Alt+F5", stored: "Ctrl+Alt+F5", modifier: "Ctrl + Alt", key: "F5", pick: "F7", box: "key",
              after: "Ctrl+Alt+F7" },
            { tag: "Alt+F4", stored: "Alt+F4", modifier: "无修饰键", key: "F4", pick: "", after: "Alt+F4" },
            { tag: "Ctrl+Shift+F13", stored: "Ctrl+Shift+F13", modifier: "Ctrl + Shift", key: "F1", pick: "无修饰键",
              box: "modifier", after: "F1" }
        ]
    }

    function test_shortcut(data) {
        StreamingPreferences.menuShortcut = data.stored
        StreamingPreferences.save()
        openPage()
        const modifierBox = findChild(page.contentItem, "modifierBox")
        const keyBox = findChild(page.contentItem, "keyBox")
        compare(modifierBox.currentText, data.modifier)
        compare(keyBox.currentText, data.key)
        if (data.pick.length > 0)
            choose(data.box === "modifier" ? modifierBox : keyBox, data.pick)
        compare(testSupport.storedSettings()["pebblecast/menuShortcut"], data.after)
        compare(StreamingPreferences.menuShortcut, data.after)
    }

    function test_one_key_per_change_data() {
        return [
            { tag: "声道 5.1", title: "声道", pick: "5.1 环绕声", key: "audiocfg", value: "1" },
            { tag: "显示模式 窗口", title: "显示模式", pick: "窗口", key: "windowmode", value: "2" },
            { tag: "鼠标输入 relative", title: "鼠标输入", pick: "游戏 · 相对位移", key: "mouseacceleration",
              value: "false" },
            { tag: "视频编码 AV1", title: "视频编码", pick: "AV1", key: "videocfg", value: "4", advanced: true },
            { tag: "解码器 软件", title: "解码器", pick: "软件", key: "videodec", value: "2", advanced: true },
            { tag: "YUV 4:4:4", title: "YUV 4:4:4", key: "yuv444", value: "true", advanced: true },
            { tag: "发现局域网电脑", title: "发现局域网电脑", key: "mdns", value: "true", advanced: true },
            { tag: "垂直同步", title: "垂直同步", key: "vsync", value: "false", advanced: true },
            { tag: "HDR", title: "HDR", key: "hdr", value: "true", advanced: true }
        ]
    }

    function test_one_key_per_change(data) {
        openPage()
        page.advanced = data.advanced === true
        const before = testSupport.storedSettings()
        if (data.pick)
            choose(comboOf(data.title), data.pick)
        else
            toggle(switchOf(data.title))
        const after = testSupport.storedSettings()
        compare(changedKeys(before, after), [data.key])
        compare(after[data.key], data.value)
        compare(after["bitrate"], before["bitrate"])
        compare(after["framepacing"], before["framepacing"])
        if (data.title === "鼠标输入") {
            choose(comboOf(data.title), "桌面 · 绝对坐标")
            const back = testSupport.storedSettings()
            compare(changedKeys(after, back), ["mouseacceleration"])
            compare(back["mouseacceleration"], "true")
        }
    }

    function test_menu_notes() {
        StreamingPreferences.streamingMenuEnabled = false
        openPage()
        const note = findChild(page.contentItem, "menuNote")
        compare(note.text, "开启下方的串流菜单，即可在连接时调整画质和帧率。")
        for (const title of ["显示侧边菜单按钮", "菜单快捷键"]) {
            const disabled = row(title)
            verify(!disabled.enabled, title + " is disabled")
            const label = findChild(disabled, "rowTitle")
            verify(sameColor(label.color, theme.textTertiary), title + " in textTertiary")
        }
        verify(sameColor(findChild(row("串流菜单"), "rowTitle").color, theme.text))

        StreamingPreferences.menuShortcut = "Ctrl+Alt+F5"
        StreamingPreferences.showMenuTab = false
        StreamingPreferences.streamingMenuEnabled = true
        compare(note.text, "串流时按 Ctrl+Alt+F5，可调整分辨率、帧率和码率，查看连接信息。")
        StreamingPreferences.showMenuTab = true
        verify(note.text.indexOf("点左侧悬浮按钮或") > 0)
        compare(findChild(page.contentItem, "pointerNote").text,
                "指针锁定时可按 Ctrl+Alt+F5 打开菜单。画面设置在下次串流时生效。")
        verify(row("菜单快捷键").enabled)
    }

    function test_changes_elsewhere_follow() {
        openPage()
        page.advanced = true
        const hdr = switchOf("HDR")
        toggle(hdr)
        verify(hdr.checked)
        compare(StreamingPreferences.enableHdr, true)
        StreamingPreferences.enableHdr = false
        verify(!hdr.checked, "the switch follows a change made elsewhere after the user's toggle")
        StreamingPreferences.enableHdr = true
        verify(hdr.checked)

        const audio = comboOf("声道")
        choose(audio, "7.1 环绕声")
        compare(StreamingPreferences.audioConfig, StreamingPreferences.AC_71_SURROUND)
        StreamingPreferences.audioConfig = StreamingPreferences.AC_STEREO
        compare(audio.currentText, "立体声")
    }

    function test_unknown_codec_shows_nothing() {
        StreamingPreferences.videoCodecConfig = 3
        StreamingPreferences.save()
        const before = testSupport.storedSettings()
        compare(before["videocfg"], "3")
        openPage()
        page.advanced = true
        compare(comboOf("视频编码").currentIndex, -1)
        compare(testSupport.storedSettings(), before)
    }

    function test_knob() {
        openPage()
        const control = switchOf("串流菜单")
        const knob = findChild(control, "knob")
        compare(knob.x, 20)
        toggle(control)
        toggle(control)
        if (theme.motion) {
            verify(knob.x > 3, "right after the toggle the knob is still near its old place")
            tryCompare(knob, "x", 20)
        } else {
            compare(knob.x, 20)
        }
    }

    function test_advanced_block() {
        openPage()
        const block = findChild(page.contentItem, "advancedBlock")
        const button = findChild(page.contentItem, "advancedButton")
        verify(!block.visible)
        compare(button.label, "展开高级选项")
        button.forceActiveFocus()
        keyClick(Qt.Key_Space)
        verify(block.visible)
        compare(button.label, "收起高级选项")
        harness.goBack()
        tryVerify(function () { return stackOf(harness).depth === 1 && !stackOf(harness).busy })
        harness.openPreferences()
        tryVerify(function () { return currentPageIs(harness, "ClientPreferences") && !stackOf(harness).busy })
        page = stackOf(harness).currentItem
        verify(!findChild(page.contentItem, "advancedBlock").visible)
    }

    function test_settings_button() {
        openPage()
        page.advanced = true
        const button = findChild(page.contentItem, "settingsButton")
        button.clicked()
        tryVerify(function () { return currentPageIs(harness, "SettingsView") && !stackOf(harness).busy })
        compare(stackOf(harness).depth, 3)
        harness.goBack()
        tryVerify(function () { return stackOf(harness).currentItem === page && !stackOf(harness).busy })
        button.clicked()
        tryVerify(function () { return currentPageIs(harness, "SettingsView") && !stackOf(harness).busy })
        compare(stackOf(harness).depth, 3)
        harness.openPreferences()
        tryVerify(function () { return stackOf(harness).currentItem === page && !stackOf(harness).busy })
        compare(stackOf(harness).depth, 2)
    }

    function test_both_pages_show_one_object() {
        openPage()
        page.advanced = true
        findChild(page.contentItem, "settingsButton").clicked()
        tryVerify(function () { return currentPageIs(harness, "SettingsView") && !stackOf(harness).busy })
        const settings = stackOf(harness).currentItem
        const vsync = findChild(settings, "vsyncCheck")
        verify(vsync.checked)
        toggle(switchOf("垂直同步"))
        verify(!vsync.checked, "the settings page shows the compact page's change at once")
        vsync.forceActiveFocus()
        keyClick(Qt.Key_Space)
        tryCompare(StreamingPreferences, "enableVsync", true)
        verify(switchOf("垂直同步").checked, "and the compact page the settings page's")
    }

    function test_layout() {
        openPage()
        const column = findItem(page.contentItem, function (item) { return item.spacing === 5 && item.y === 2 })
        verify(column)
        compare(column.width, Math.min(760, page.availableWidth - 48))
        compare(column.x, Math.max(24, (page.availableWidth - column.width) / 2))
        compare(page.objectName, "偏好设置")
        verify(page.clip)
    }
}
