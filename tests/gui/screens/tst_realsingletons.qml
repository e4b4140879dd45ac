// The pages on the product's own singletons, registered as the program registers them: SystemProperties
// on SDL's x11 driver and the Xvfb screen of 2560 x 1600, the real gamepad navigation driven by a
// virtual Xbox 360 pad, and the real ComputerManager without hosts. Run by tw_gui_tests.screens.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import ComputerManager 1.0
import StreamingPreferences 1.0
import SystemProperties 1.0
import "qrc:/gui"
import ".."

GuiTestCase {
    id: testCase
    name: "RealSingletons"

    property var harness: null
    property var page: null

    function prepare() {
        // Qt's notice about fonts it cannot shape a script with is not the documents' doing, nor is the
        // labs tray's notice, from its own order of showing the tray icon and setting its picture.
        failOnWarning(/^(?!\s*OpenType support missing|QSystemTrayIcon::setVisible: No Icon set)/)
    }

    // The settings page as a user reaches it: the preferences page, then its button.
    function openSettings() {
        if (testSupport.environment("TW_GUI_REAL_SINGLETONS") !== "1")
            skip("the product's singletons are registered by tw_gui_tests.screens")
        testSupport.resetPreferences()
        harness = openInMainWindow()
        harness.openPreferences()
        tryVerify(function () { return currentPageIs(harness, "ClientPreferences") && !stackOf(harness).busy })
        findChild(stackOf(harness).currentItem.contentItem, "settingsButton").clicked()
        tryVerify(function () { return currentPageIs(harness, "SettingsView") && !stackOf(harness).busy })
        page = stackOf(harness).currentItem
        return page
    }

    function control(name) {
        const found = findChild(page, name)
        verify(found, name)
        return found
    }

    // Presses and releases a button of the virtual pad, each state waited for until the navigation's
    // poll has taken it (and sent its key).
    function clickPad(button) {
        for (const down of [true, false]) {
            verify(testSupport.setGamepadButton(button, down), button)
            tryVerify(function () { return testSupport.gamepadButtonState(button) === (down ? 1 : 0) }, 10000,
                      button + (down ? " pressed" : " released"))
        }
    }

    function test_native_resolution_from_sdl() {
        openSettings()
        const box = control("resolutionComboBox")
        const entries = []
        for (let i = 0; i < box.count; i++)
            entries.push(box.textAt(i))
        const nativeIndex = entries.indexOf("Native (2560x1600)")
        verify(nativeIndex > 0, entries.join(", "))
        compare(entries[nativeIndex - 1], "1440p")
        compare(entries[nativeIndex + 1], "4K")
    }

    function test_pad_moves_focus() {
        openSettings()
        const resolution = control("resolutionComboBox")
        const fps = control("fpsComboBox")
        tryVerify(function () { return resolution.activeFocus }, 10000, "the attached pad puts focus on the list")
        clickPad("dpdown")
        tryVerify(function () { return fps.activeFocus })
        clickPad("dpup")
        tryVerify(function () { return resolution.activeFocus })
    }

    function test_pad_in_the_open_list() {
        openSettings()
        const resolution = control("resolutionComboBox")
        tryVerify(function () { return resolution.activeFocus }, 10000)
        clickPad("a")
        tryVerify(function () { return resolution.popup.opened })
        const highlighted = resolution.highlightedIndex
        clickPad("dpdown")
        tryCompare(resolution, "highlightedIndex", highlighted + 1)
        verify(resolution.activeFocus)
        clickPad("b")
        tryVerify(function () { return !resolution.popup.visible })
        clickPad("dpdown")
        tryVerify(function () { return control("fpsComboBox").activeFocus })
    }

    function test_stored_renderer_replaced() {
        StreamingPreferences.rendererSelection = 9
        openSettings()
        verify(!SystemProperties.isDarwin)
        verify(!control("rendererComboBox").visible)
        compare(StreamingPreferences.rendererSelection, StreamingPreferences.RS_AUTO)
    }

    function test_discovery_restarts_real_polling() {
        openSettings()
        verify(String(ComputerManager).startsWith("ComputerManager("), String(ComputerManager))
        ComputerManager.startPolling()
        harness.pollingActive = true
        const box = control("enableMdns")
        const stored = StreamingPreferences.enableMdns
        box.forceActiveFocus()
        keyClick(Qt.Key_Space)
        tryCompare(StreamingPreferences, "enableMdns", !stored)
        keyClick(Qt.Key_Space)
        tryCompare(StreamingPreferences, "enableMdns", stored)
        harness.pollingActive = false
        ComputerManager.stopPollingAsync()
    }
}
