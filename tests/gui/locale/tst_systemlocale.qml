// Run by its own ctest entry with the system locale zh_CN: the automatic language shows the settings
// page in Simplified Chinese through the program's own catalog.
import QtQuick
import QtQuick.Controls.Basic
import QtTest
import StreamingPreferences 1.0
import "qrc:/gui"
import ".."

GuiTestCase {
    name: "SystemLocale"

    function test_automatic_language_follows_the_system_locale() {
        // The other entries scan this folder too; only tw_gui_tests.locale_zh_CN runs under zh_CN.
        if (Qt.locale().name !== "zh_CN")
            skip("runs under the system locale zh_CN in tw_gui_tests.locale_zh_CN")
        testSupport.resetPreferences()
        compare(StreamingPreferences.language, StreamingPreferences.LANG_AUTO)
        const window = openInMainWindow("qrc:/gui/SettingsView.qml")
        verify(currentPageIs(window, "SettingsView"))
        const page = stackOf(window).currentItem
        compare(page.objectName, "设置")
        compare(findChild(page, "languageComboBox").currentText, "自动")
        compare(findChild(page, "audioPcCheck").text, "串流时将主机电脑的扬声器静音")
        compare(StreamingPreferences.language, StreamingPreferences.LANG_AUTO)
        verify(!window.clearOnBack)
    }
}
