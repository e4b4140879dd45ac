import QtQuick
import QtQuick.Controls.Basic
import QtTest
import StreamingPreferences 1.0
import "qrc:/gui"

GuiTestCase {
    id: testCase
    name: "SettingsView"

    property var harness: null
    property var page: null

    function prepare() {
        testSupport.resetPreferences()
        testSupport.setDisplays([], [])
        testSupport.setConnectedGamepads(0)
        testSupport.setSystemProperty("maximumResolution", Qt.size(0, 0))
        testSupport.setSystemProperty("hasDesktopEnvironment", true)
        testSupport.setSystemProperty("rendererAlwaysFullScreen", false)
        testSupport.setSystemProperty("supportsHdr", true)
        testSupport.setSystemProperty("isDarwin", false)
    }

    // Pushes the settings page over a first page once the test has set what the page reads.
    function openPage() {
        harness = openInMainWindow("qrc:/gui/SettingsView.qml")
        tryVerify(function () { return currentPageIs(harness, "SettingsView") && !stackOf(harness).busy })
        page = stackOf(harness).currentItem
        return page
    }

    function control(name) {
        const found = findChild(page, name)
        verify(found, name)
        return found
    }

    function texts(box) {
        const list = []
        for (let i = 0; i < box.count; i++)
            list.push(box.textAt(i))
        return list
    }

    function rect(w, h) {
        return Qt.rect(0, 0, w, h)
    }

    function test_resolution_list_data() {
        return [
            { tag: "1080p display", displays: [rect(1920, 1080)], maximum: Qt.size(0, 0), stored: [1280, 720],
              entries: ["720p", "1080p", "1440p", "4K", "Custom"], selected: "720p" },
            { tag: "2560x1600 display", displays: [rect(2560, 1600)], maximum: Qt.size(0, 0), stored: [1920, 1080],
              entries: ["720p", "1080p", "1440p", "Native (2560x1600)", "4K", "Custom"], selected: "1080p" },
            { tag: "notch", displays: [rect(3024, 1964)], safeAreas: [rect(3024, 1890)], maximum: Qt.size(0, 0),
              stored: [1280, 720],
              entries: ["720p", "1080p", "1440p", "Native (Excluding Notch) (3024x1890)", "Native (3024x1964)", "4K",
                        "Custom"], selected: "720p" },
            { tag: "decoder maximum", displays: [rect(2560, 1440)], maximum: Qt.size(1920, 1080), stored: [2560, 1440],
              entries: ["720p", "1080p", "Custom (2560x1440)"], selected: "Custom (2560x1440)" },
            { tag: "no display", displays: [], maximum: Qt.size(0, 0), stored: [1600, 900],
              entries: ["720p", "1080p", "1440p", "4K", "Custom (1600x900)"], selected: "Custom (1600x900)" }
        ]
    }

    function test_resolution_list(data) {
        testSupport.setDisplays(data.displays, [])
        if (data.safeAreas)
            testSupport.setSafeAreas(data.safeAreas)
        testSupport.setSystemProperty("maximumResolution", data.maximum)
        StreamingPreferences.width = data.stored[0]
        StreamingPreferences.height = data.stored[1]
        StreamingPreferences.save()
        const before = testSupport.storedSettings()
        openPage()
        const box = control("resolutionComboBox")
        compare(texts(box), data.entries)
        compare(box.currentText, data.selected)
        verify(testSupport.systemPropertiesCalls.indexOf("refreshDisplays()") >= 0)
        wait(50)
        compare(testSupport.storedSettings(), before, "building stores nothing")
    }

    function openCustomResolution() {
        const box = control("resolutionComboBox")
        box.currentIndex = box.count - 1
        box.activated(box.currentIndex)
        const dialog = control("customResolutionDialog")
        tryVerify(function () { return dialog.opened })
        return dialog
    }

    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Backspace)
        for (const character of text)
            keyClick(character)
    }

    function test_custom_resolution_ok_data() {
        return [
            { tag: "empty on the blank entry", width: "", height: "", enabled: false },
            { tag: "1600 and 900", width: "1600", height: "900", enabled: true },
            { tag: "255 width", width: "255", height: "900", enabled: false },
            { tag: "8193 height", width: "1600", height: "8193", enabled: false },
            { tag: "group separator", width: "1,600", height: "900", enabled: false },
            { tag: "empty on 1600x900", stored: [1600, 900], width: "", height: "", enabled: true }
        ]
    }

    function test_custom_resolution_ok(data) {
        if (data.stored) {
            StreamingPreferences.width = data.stored[0]
            StreamingPreferences.height = data.stored[1]
        }
        openPage()
        const dialog = openCustomResolution()
        const widthField = control("widthField")
        const heightField = control("heightField")
        tryVerify(function () { return widthField.activeFocus })
        widthField.text = data.width
        heightField.text = data.height
        compare(dialog.standardButton(Dialog.Ok).enabled, data.enabled)
        if (data.stored) {
            compare(widthField.placeholderText, "1600")
            dialog.accept()
            tryVerify(function () { return !dialog.visible })
            compare(StreamingPreferences.width, 1600)
            compare(StreamingPreferences.height, 900)
            compare(control("resolutionComboBox").currentText, "Custom (1600x900)")
        }
    }

    function test_custom_resolution_accept() {
        StreamingPreferences.autoAdjustBitrate = true
        openPage()
        const dialog = openCustomResolution()
        const widthField = control("widthField")
        tryVerify(function () { return widthField.activeFocus })
        typeInto(widthField, "1600")
        typeInto(control("heightField"), "900")
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !dialog.visible })
        const box = control("resolutionComboBox")
        compare(box.currentText, "Custom (1600x900)")
        compare(StreamingPreferences.width, 1600)
        compare(StreamingPreferences.height, 900)
        tryCompare(StreamingPreferences, "bitrateKbps", 15000)
        compare(control("slider").value, 15000)

        openCustomResolution()
        compare(widthField.text, "")
        compare(control("heightField").text, "")
    }

    function test_custom_resolution_return_cancels() {
        openPage()
        const box = control("resolutionComboBox")
        const dialog = openCustomResolution()
        const widthField = control("widthField")
        tryVerify(function () { return widthField.activeFocus })
        typeInto(widthField, "16")
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !dialog.visible })
        compare(box.currentText, "1080p")
        compare(StreamingPreferences.width, 1920)
        compare(StreamingPreferences.height, 1080)
        openCustomResolution()
        compare(widthField.text, "")
    }

    function test_frame_rates_data() {
        return [
            { tag: "144 Hz", rates: [144], stored: 60, entries: ["30 FPS", "60 FPS", "144 FPS", "Custom"],
              selected: "60 FPS" },
            { tag: "50 Hz", rates: [50], stored: 30, entries: ["30 FPS", "50 FPS", "60 FPS", "Custom"],
              selected: "30 FPS" },
            { tag: "90 stored", rates: [60], stored: 90, entries: ["30 FPS", "60 FPS", "Custom (90 FPS)"],
              selected: "Custom (90 FPS)" },
            { tag: "languageChanged twice", rates: [144], stored: 60, entries: ["30 FPS", "60 FPS", "144 FPS", "Custom"],
              selected: "60 FPS", languageChanges: 2 }
        ]
    }

    function test_frame_rates(data) {
        testSupport.setDisplays([rect(1920, 1080)], data.rates)
        StreamingPreferences.fps = data.stored
        openPage()
        for (let i = 0; i < (data.languageChanges || 0); i++)
            page.languageChanged()
        const box = control("fpsComboBox")
        compare(texts(box), data.entries)
        compare(box.currentText, data.selected)
    }

    function test_custom_frame_rate() {
        openPage()
        const box = control("fpsComboBox")
        box.currentIndex = box.count - 1
        box.activated(box.currentIndex)
        const dialog = control("customFpsDialog")
        tryVerify(function () { return dialog.opened })
        const field = control("fpsField")
        tryVerify(function () { return field.activeFocus })
        const ok = dialog.standardButton(Dialog.Ok)
        typeInto(field, "5")
        verify(!ok.enabled)
        typeInto(field, "99999")
        compare(field.text, "9999")
        verify(ok.enabled)
        typeInto(field, "10")
        verify(ok.enabled)
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !dialog.visible })
        compare(box.currentText, "Custom (10 FPS)")
        compare(StreamingPreferences.fps, 10)
    }

    function test_same_choice_stores_nothing() {
        StreamingPreferences.autoAdjustBitrate = true
        StreamingPreferences.bitrateKbps = 12345 - 345
        openPage()
        for (const name of ["resolutionComboBox", "fpsComboBox"]) {
            const box = control(name)
            box.activated(box.currentIndex)
        }
        wait(50)
        compare(StreamingPreferences.bitrateKbps, 12000)
        compare(StreamingPreferences.width, 1920)
        compare(StreamingPreferences.fps, 60)
    }

    function test_bitrate_clamp_data() {
        return [
            { tag: "200000 locked", stored: 200000, unlock: false, shown: 150000 },
            { tag: "200000 unlocked", stored: 200000, unlock: true, shown: 200000 },
            { tag: "300", stored: 300, unlock: false, shown: 500 }
        ]
    }

    function test_bitrate_clamp(data) {
        StreamingPreferences.bitrateKbps = data.stored
        StreamingPreferences.unlockBitrate = data.unlock
        openPage()
        compare(control("slider").value, data.shown)
        tryCompare(StreamingPreferences, "bitrateKbps", data.shown)
    }

    function test_bitrate_title() {
        openPage()
        const title = control("bitrateTitle")
        StreamingPreferences.bitrateKbps = 20000
        compare(title.text, "Video bitrate: 20 Mbps")
        StreamingPreferences.bitrateKbps = 20500
        compare(title.text, "Video bitrate: 20.5 Mbps")
    }

    function test_bitrate_drag_keeps_bitrate() {
        StreamingPreferences.autoAdjustBitrate = true
        const window = openPage()
        const slider = control("slider")
        const before = slider.value
        mouseDrag(slider.handle, slider.handle.width / 2, slider.handle.height / 2, slider.availableWidth / 4, 0)
        tryVerify(function () { return slider.value !== before })
        compare(StreamingPreferences.autoAdjustBitrate, false)
        tryCompare(StreamingPreferences, "bitrateKbps", slider.value)
        const dragged = slider.value
        const box = control("resolutionComboBox")
        box.currentIndex = 0
        box.activated(0)
        compare(StreamingPreferences.width, 1280)
        wait(50)
        compare(StreamingPreferences.bitrateKbps, dragged)
    }

    function test_reset_bitrate() {
        StreamingPreferences.bitrateKbps = 5000
        openPage()
        const button = control("resetBitrateButton")
        verify(button.visible)
        button.clicked()
        verify(StreamingPreferences.autoAdjustBitrate)
        const expected = StreamingPreferences.getDefaultBitrate(1920, 1080, 60, false)
        tryCompare(StreamingPreferences, "bitrateKbps", expected)
        verify(!button.visible)
    }

    function test_reset_bitrate_above_maximum() {
        StreamingPreferences.width = 3840
        StreamingPreferences.height = 2160
        StreamingPreferences.enableYUV444 = true
        StreamingPreferences.bitrateKbps = 20000
        compare(StreamingPreferences.getDefaultBitrate(3840, 2160, 60, true), 160000)
        openPage()
        const button = control("resetBitrateButton")
        button.clicked()
        tryCompare(StreamingPreferences, "bitrateKbps", 150000)
        compare(control("slider").value, 150000)
        verify(button.visible)
        button.clicked()
        tryCompare(StreamingPreferences, "bitrateKbps", 150000)
    }

    function test_window_mode() {
        StreamingPreferences.windowMode = StreamingPreferences.WM_WINDOWED
        openPage()
        const box = control("windowModeComboBox")
        compare(texts(box), ["Borderless windowed (Recommended)", "Fullscreen", "Windowed"])
        compare(box.currentIndex, 2)
        page.languageChanged()
        compare(texts(box), ["Borderless windowed (Recommended)", "Fullscreen", "Windowed"])
        compare(box.currentIndex, 2)
        verify(box.enabled)
    }

    function test_window_mode_without_desktop() {
        testSupport.setSystemProperty("hasDesktopEnvironment", false)
        StreamingPreferences.windowMode = 7
        openPage()
        verify(!control("windowModeComboBox").visible)
        verify(!control("windowModeTitle").visible)
        page.languageChanged()
        compare(StreamingPreferences.windowMode, 7)
    }

    function test_window_mode_always_full_screen() {
        testSupport.setSystemProperty("rendererAlwaysFullScreen", true)
        openPage()
        const box = control("windowModeComboBox")
        verify(box.visible)
        verify(!box.enabled)
    }

    function test_vsync_and_pacing() {
        StreamingPreferences.framePacing = true
        openPage()
        const vsync = control("vsyncCheck")
        const pacing = control("framePacingCheck")
        verify(pacing.checked)
        vsync.forceActiveFocus()
        keyClick(Qt.Key_Space)
        tryCompare(StreamingPreferences, "enableVsync", false)
        verify(!pacing.enabled)
        verify(!pacing.checked)
        tryCompare(StreamingPreferences, "framePacing", false)
        keyClick(Qt.Key_Space)
        tryCompare(StreamingPreferences, "enableVsync", true)
        verify(!pacing.checked)
        compare(StreamingPreferences.framePacing, false)
    }

    function test_pacing_with_vsync_off_stores_nothing() {
        StreamingPreferences.enableVsync = false
        StreamingPreferences.framePacing = true
        openPage()
        const pacing = control("framePacingCheck")
        verify(!pacing.checked)
        verify(!pacing.enabled)
        wait(50)
        compare(StreamingPreferences.framePacing, true)
    }

    function test_hdr() {
        StreamingPreferences.enableHdr = true
        openPage()
        const hdr = control("enableHdr")
        verify(hdr.checked)
        testSupport.setSystemProperty("supportsHdr", false)
        verify(!hdr.enabled)
        verify(!hdr.checked)
        compare(hdr.ToolTip.text, "HDR streaming is not supported on this PC.")
        tryCompare(StreamingPreferences, "enableHdr", false)
    }

    function test_activation_data() {
        return [
            { tag: "one gamepad", gamepads: 1, focusOnList: true },
            { tag: "no gamepad", gamepads: 0, focusOnList: false }
        ]
    }

    function test_activation(data) {
        testSupport.setConnectedGamepads(data.gamepads)
        openPage()
        verify(testSupport.gamepadCalls.indexOf("setUiNavMode(true)") >= 0)
        if (data.focusOnList) {
            tryVerify(function () { return control("resolutionComboBox").activeFocus })
        } else {
            verify(page.activeFocus, "the page keeps the window's focus")
        }
    }

    function test_leaving_saves() {
        openPage()
        StreamingPreferences.enableHdr = true
        compare(testSupport.storedSettings()["hdr"], "false")
        testSupport.clearCalls()
        harness.goBack()
        tryVerify(function () { return stackOf(harness).depth === 1 && !stackOf(harness).busy })
        compare(testSupport.gamepadCalls[0], "setUiNavMode(false)")
        compare(testSupport.storedSettings()["hdr"], "true")
    }

    function test_destroyed_saves() {
        openPage()
        StreamingPreferences.swapMouseButtons = true
        compare(testSupport.storedSettings()["swapmousebuttons"], "false")
        testSupport.closeMainWindow()
        harness = null
        tryVerify(function () { return testSupport.storedSettings()["swapmousebuttons"] === "true" })
    }

    function test_scrolling() {
        openPage()
        // Pages shorter than the window's own minimum allows.
        harness.minimumHeight = 0
        harness.height = 200 + (harness.height - page.height)
        tryCompare(page, "height", 200)
        const slider = control("slider")
        const sliderPos = slider.mapToItem(page.contentItem, 0, 0).y
        const below = sliderPos + slider.height + 50 - page.height
        verify(below > 0 && below < page.contentHeight - page.height, "the slider starts below the view")
        slider.forceActiveFocus()
        tryCompare(page, "contentY", below)
        const list = control("resolutionComboBox")
        list.forceActiveFocus()
        tryCompare(page, "contentY", Math.max(list.mapToItem(page.contentItem, 0, 0).y - 50, 0))
        page.contentY = 40
        findChild(testSupport.evaluate(harness, "workspaceNav"), "devicesEntry").forceActiveFocus()
        wait(150)
        compare(page.contentY, 40)

        harness.height = 100 + (harness.height - page.height)
        tryCompare(page, "height", 100)
        page.contentY = 0
        slider.forceActiveFocus()
        tryCompare(page, "contentY", sliderPos + slider.height - 100)
    }

    function test_layout() {
        openPage()
        compare(page.objectName, "Settings")
        const half = page.width / 2
        const columns = []
        for (let i = 0; i < page.contentItem.children.length; i++) {
            if (page.contentItem.children[i].spacing === 15)
                columns.push(page.contentItem.children[i])
        }
        compare(columns.length, 2)
        for (const column of columns)
            compare(column.width, half)
        compare(columns[1].x, half)
    }


    // Clicks a check box of the page through the keyboard, as a user on the page would.
    function toggle(name) {
        const box = control(name)
        box.forceActiveFocus()
        keyClick(Qt.Key_Space)
        return box
    }

    function test_inverted_boxes_data() {
        return [
            { tag: "host audio", name: "audioPcCheck", preference: "playAudioOnHost" },
            { tag: "touch", name: "absoluteTouchCheck", preference: "absoluteTouchMode" },
            { tag: "gamepad #1", name: "singleControllerCheck", preference: "multiController" }
        ]
    }

    function test_inverted_boxes(data) {
        StreamingPreferences[data.preference] = true
        openPage()
        const box = control(data.name)
        verify(!box.checked)
        toggle(data.name)
        tryCompare(StreamingPreferences, data.preference, false)
        verify(box.checked)
        toggle(data.name)
        tryCompare(StreamingPreferences, data.preference, true)
        verify(!box.checked)
    }

    function test_without_desktop() {
        testSupport.setSystemProperty("hasDesktopEnvironment", false)
        StreamingPreferences.uiDisplayMode = StreamingPreferences.UI_MAXIMIZED
        openPage()
        for (const name of ["muteOnFocusLossCheck", "uiDisplayModeTitle", "uiDisplayModeComboBox",
                            "backgroundGamepadCheck"])
            verify(!control(name).visible, name)
        verify(control("discordPresenceCheck").visible)
        wait(50)
        compare(StreamingPreferences.uiDisplayMode, StreamingPreferences.UI_MAXIMIZED)
    }

    function test_unknown_values_become_first_entries() {
        StreamingPreferences.audioConfig = 7
        StreamingPreferences.videoDecoderSelection = 7
        StreamingPreferences.videoCodecConfig = 3
        StreamingPreferences.rendererSelection = 9
        openPage()
        verify(!control("rendererComboBox").visible)
        compare(StreamingPreferences.audioConfig, StreamingPreferences.AC_STEREO)
        compare(StreamingPreferences.videoDecoderSelection, StreamingPreferences.VDS_AUTO)
        compare(StreamingPreferences.videoCodecConfig, StreamingPreferences.VCC_AUTO)
        compare(StreamingPreferences.rendererSelection, StreamingPreferences.RS_AUTO)
    }

    function test_renderer_list_data() {
        return [
            { tag: "macOS", darwin: true },
            { tag: "elsewhere", darwin: false }
        ]
    }

    function test_renderer_list(data) {
        testSupport.setSystemProperty("isDarwin", data.darwin)
        StreamingPreferences.rendererSelection = StreamingPreferences.RS_VULKAN
        openPage()
        compare(control("rendererTitle").visible, data.darwin)
        const list = control("rendererComboBox")
        compare(list.visible, data.darwin)
        compare(list.currentText, "Vulkan")
        compare(StreamingPreferences.rendererSelection, StreamingPreferences.RS_VULKAN)
    }

    function test_decoder_choice_data() {
        return [
            { tag: "hardware", text: "Force hardware decoding", stored: 1 },
            { tag: "software", text: "Force software decoding", stored: 2 }
        ]
    }

    function test_decoder_choice(data) {
        openPage()
        const list = control("decoderComboBox")
        const index = texts(list).indexOf(data.text)
        verify(index > 0)
        list.currentIndex = index
        list.activated(index)
        compare(StreamingPreferences.videoDecoderSelection, data.stored)
    }

    // stored mode and desktop, what the row shows, then an action (a list of "toggle" or an entry's
    // text) and what is stored after each step.
    function test_capture_sys_keys_data() {
        return [
            { tag: "always", stored: "CSK_ALWAYS", desktop: true, checked: true, enabled: true, listEnabled: true,
              entry: "always", actions: [], after: ["CSK_ALWAYS"] },
            { tag: "off, then checked", stored: "CSK_OFF", desktop: true, checked: false, enabled: true,
              listEnabled: false, entry: "in fullscreen", actions: ["toggle"], after: ["CSK_FULLSCREEN"] },
            { tag: "always, unchecked and checked", stored: "CSK_ALWAYS", desktop: true, checked: true,
              enabled: true, listEnabled: true, entry: "always", actions: ["toggle", "toggle"],
              after: ["CSK_OFF", "CSK_ALWAYS"] },
            { tag: "fullscreen, always chosen", stored: "CSK_FULLSCREEN", desktop: true, checked: true,
              enabled: true, listEnabled: true, entry: "in fullscreen", actions: ["always"], after: ["CSK_ALWAYS"] },
            { tag: "no desktop", stored: "CSK_ALWAYS", desktop: false, checked: true, enabled: false,
              listEnabled: false, entry: "in fullscreen", actions: [], after: ["CSK_OFF"] }
        ]
    }

    function test_capture_sys_keys(data) {
        testSupport.setSystemProperty("hasDesktopEnvironment", data.desktop)
        StreamingPreferences.captureSysKeysMode = StreamingPreferences[data.stored]
        openPage()
        const box = control("captureSysKeysCheck")
        const list = control("captureSysKeysModeComboBox")
        compare(box.checked, data.checked)
        compare(box.enabled, data.enabled)
        compare(list.enabled, data.listEnabled)
        compare(list.currentText, data.entry)
        if (data.actions.length === 0)
            compare(StreamingPreferences.captureSysKeysMode, StreamingPreferences[data.after[0]])
        for (let i = 0; i < data.actions.length; i++) {
            if (data.actions[i] === "toggle") {
                toggle("captureSysKeysCheck")
            } else {
                const index = texts(list).indexOf(data.actions[i])
                list.currentIndex = index
                list.activated(index)
            }
            tryCompare(StreamingPreferences, "captureSysKeysMode", StreamingPreferences[data.after[i]])
            compare(box.checked, StreamingPreferences.captureSysKeysMode !== StreamingPreferences.CSK_OFF)
        }
    }

    function test_yuv444_bitrate_data() {
        return [
            { tag: "automatic bitrate", automatic: true, after: 40000 },
            { tag: "fixed bitrate", automatic: false, after: 25000 }
        ]
    }

    function test_yuv444_bitrate(data) {
        StreamingPreferences.width = 1920
        StreamingPreferences.height = 1080
        StreamingPreferences.fps = 60
        StreamingPreferences.bitrateKbps = 25000
        StreamingPreferences.autoAdjustBitrate = data.automatic
        openPage()
        compare(StreamingPreferences.getDefaultBitrate(1920, 1080, 60, false), 20000)
        toggle("enableYUV444")
        tryCompare(StreamingPreferences, "enableYUV444", true)
        tryCompare(StreamingPreferences, "bitrateKbps", data.after)
        tryCompare(control("slider"), "value", data.after)
    }

    function test_unlock_bitrate() {
        StreamingPreferences.unlockBitrate = true
        StreamingPreferences.bitrateKbps = 300000
        openPage()
        const slider = control("slider")
        compare(slider.value, 300000)
        toggle("unlockBitrate")
        tryCompare(StreamingPreferences, "unlockBitrate", false)
        tryCompare(StreamingPreferences, "bitrateKbps", 150000)
        tryCompare(slider, "value", 150000)
        toggle("unlockBitrate")
        tryCompare(StreamingPreferences, "unlockBitrate", true)
        wait(50)
        compare(StreamingPreferences.bitrateKbps, 150000)
        compare(slider.value, 150000)
        compare(slider.to, 500000)
    }

    function test_unlocked_bitrate_kept_when_built() {
        StreamingPreferences.unlockBitrate = true
        StreamingPreferences.bitrateKbps = 200000
        openPage()
        wait(50)
        compare(StreamingPreferences.bitrateKbps, 200000)
        compare(control("slider").value, 200000)
    }

    function test_discovery_restarts_polling_data() {
        return [
            { tag: "polling", polling: true, calls: ["stopPollingAsync()", "startPolling()"] },
            { tag: "not polling", polling: false, calls: [] }
        ]
    }

    function test_discovery_restarts_polling(data) {
        openPage()
        harness.pollingActive = data.polling
        testSupport.clearCalls()
        toggle("enableMdns")
        tryCompare(StreamingPreferences, "enableMdns", true)
        wait(50)
        compare(testSupport.computerManagerCalls, data.calls)
        toggle("enableMdns")
        tryCompare(StreamingPreferences, "enableMdns", false)
        wait(50)
        compare(testSupport.computerManagerCalls, data.calls.concat(data.calls))
    }

    function test_options_saved_when_leaving() {
        openPage()
        toggle("audioPcCheck")
        toggle("quitAppAfter")
        toggle("keepAwakeCheck")
        toggle("swapMouseButtonsCheck")
        toggle("swapFaceButtonsCheck")
        toggle("detectNetworkBlocking")
        tryCompare(StreamingPreferences, "detectNetworkBlocking", true)
        harness.goBack()
        tryVerify(function () { return stackOf(harness).depth === 1 && !stackOf(harness).busy })
        const stored = testSupport.storedSettings()
        compare(stored["hostaudio"], "true")
        compare(stored["quitAppAfter"], "true")
        compare(stored["keepawake"], "false")
        compare(stored["swapmousebuttons"], "true")
        compare(stored["swapfacebuttons"], "true")
        compare(stored["detectnetblocking"], "true")
    }


    SignalSpy {
        id: languageSpy
        signalName: "languageChanged"
    }

    // The settings page over the given number of pages below it.
    function openPageAbove(pagesBelow) {
        harness = openInMainWindow()
        for (let i = 1; i < pagesBelow; i++)
            pushPage(harness, Qt.resolvedUrl("fixtures/FirstPage.qml"))
        pushPage(harness, "qrc:/gui/SettingsView.qml")
        verify(currentPageIs(harness, "SettingsView"))
        page = stackOf(harness).currentItem
        return page
    }

    function test_language_step_switches() {
        openPageAbove(2)
        compare(stackOf(harness).depth, 3)
        languageSpy.target = page
        languageSpy.clear()
        const fpsBefore = texts(control("fpsComboBox"))
        const list = control("languageComboBox")
        compare(list.currentText, "Automatic")
        list.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(StreamingPreferences.language, StreamingPreferences.LANG_DE)
        compare(list.currentText, "Deutsch")
        compare(control("bitrateTitle").text, "Video-Bitrate: 25 Mbit/s")
        compare(control("windowModeComboBox").textAt(0), "Randloses Fenster (empfohlen)")
        compare(page.objectName, "Einstellungen")
        compare(languageSpy.count, 1)
        compare(texts(control("fpsComboBox")), fpsBefore)
        verify(harness.clearOnBack)
        harness.goBack()
        tryVerify(function () { return stackOf(harness).depth === 1 && !stackOf(harness).busy })
        verify(!harness.clearOnBack)
    }

    // The group titles of the page, top to bottom in the left column, then in the right one.
    function groupHeadings() {
        const headings = []
        for (const name of ["settingsColumn1", "settingsColumn2"]) {
            const column = control(name)
            for (let i = 0; i < column.children.length; i++) {
                if (column.children[i].heading !== undefined)
                    headings.push(column.children[i].heading)
            }
        }
        return headings
    }

    function test_language_chinese_data() {
        return [
            { tag: "简体中文", headings: ["基本设置", "音频设置", "主机设置", "界面设置", "输入设置", "手柄设置", "高级设置"],
              checks: { audioPcCheck: "串流时将主机电脑的扬声器静音", enableYUV444: "启用 YUV 4:4:4",
                        captureSysKeysCheck: "捕获系统键盘快捷键" }, settings: "设置" },
            { tag: "繁體中文", headings: ["基本設定", "音訊設定", "主機設定", "介面設定", "輸入設定", "控制器設定", "進階設定"],
              checks: { audioPcCheck: "串流時將主機電腦的喇叭靜音", enableYUV444: "啟用 YUV 4:4:4",
                        captureSysKeysCheck: "擷取系統鍵盤快速鍵" }, settings: "設定" }
        ]
    }

    function test_language_chinese(data) {
        openPage()
        compare(groupHeadings(), ["Basic Settings", "Audio Settings", "Host Settings", "UI Settings", "Input Settings",
                                  "Gamepad Settings", "Advanced Settings"])
        const list = control("languageComboBox")
        const index = texts(list).indexOf(data.tag)
        verify(index > 0)
        list.currentIndex = index
        list.activated(index)
        compare(page.objectName, data.settings)
        compare(groupHeadings(), data.headings)
        for (const name in data.checks)
            compare(control(name).text, data.checks[name], name)
    }

    function test_language_without_catalog_texts_shows_english() {
        // Every warning but the tray icon's own, which the main window's labs tray gives where the
        // platform has no tray or shows the icon before its picture is set, and Qt's notice, given once
        // per process, about fonts it cannot shape a script of the language list with.
        failOnWarning(/^(?!QSystemTrayIcon::setVisible: No Icon set|QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged|\s*OpenType support missing)/)
        StreamingPreferences.language = StreamingPreferences.LANG_FR
        StreamingPreferences.retranslate()
        openPage()
        compare(control("languageComboBox").currentText, "Français")
        compare(page.objectName, "Settings")
        compare(groupHeadings()[0], "Basic Settings")
        compare(control("resetBitrateButton").text, "Use Default (20 Mbps)")
        verify(!harness.clearOnBack)
    }

    function test_language_same_choice_does_nothing() {
        StreamingPreferences.language = StreamingPreferences.LANG_EN
        openPage()
        languageSpy.target = page
        languageSpy.clear()
        const list = control("languageComboBox")
        compare(list.currentText, "English")
        list.activated(list.currentIndex)
        compare(languageSpy.count, 0)
        verify(!harness.clearOnBack)
    }

    // The stored language's (empty) catalog is installed as start-up installs it; building the page
    // switches to the system locale's, here the C locale's, which has none.
    function test_language_not_offered_becomes_automatic() {
        StreamingPreferences.language = StreamingPreferences.LANG_UK
        StreamingPreferences.retranslate()
        openPage()
        compare(control("languageComboBox").currentText, "Automatic")
        compare(StreamingPreferences.language, StreamingPreferences.LANG_AUTO)
        verify(harness.clearOnBack)
    }

    // Lists whose entries are re-translated keep showing the stored values, and the capture list its
    // entry for the next check of its box.
    function test_language_switch_keeps_selections() {
        StreamingPreferences.audioConfig = StreamingPreferences.AC_51_SURROUND
        StreamingPreferences.captureSysKeysMode = StreamingPreferences.CSK_ALWAYS
        openPage()
        const list = control("languageComboBox")
        list.currentIndex = texts(list).indexOf("Deutsch")
        list.activated(list.currentIndex)
        compare(control("audioComboBox").currentText, "5.1-Raumklang")
        compare(control("decoderComboBox").currentText, "Automatisch (empfohlen)")
        compare(control("captureSysKeysModeComboBox").currentText, "immer")
        toggle("captureSysKeysCheck")
        tryCompare(StreamingPreferences, "captureSysKeysMode", StreamingPreferences.CSK_OFF)
        toggle("captureSysKeysCheck")
        tryCompare(StreamingPreferences, "captureSysKeysMode", StreamingPreferences.CSK_ALWAYS)
        compare(StreamingPreferences.audioConfig, StreamingPreferences.AC_51_SURROUND)
    }
}
