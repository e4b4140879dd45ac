// The main window as the interface's documents expect it, for tests: the window "window" with its
// Theme and palette, the header "toolBar" with one focusable button, and the page stack "stackView"
// with navigateTo, openPreferences, goBack, pollingActive and clearOnBack. Pages pushed by URL on "stack" find window
// and stackView by id through their creation context, as they do in the main window. Like the main
// window it enables the gamepad navigation and reports its focus (shown and active) to it.
import QtQuick
import QtQuick.Controls.Basic
import SdlGamepadKeyNavigation 1.0
import "qrc:/gui"

ApplicationWindow {
    id: window

    property alias stack: stackView
    property alias headerButton: headerButton
    property bool pollingActive: false
    property bool clearOnBack: false

    function navigateTo(url, objectType) {
        const page = stackView.find(function (item) {
            return item instanceof objectType
        })
        if (page === null)
            stackView.push(url)
        else if (page !== stackView.currentItem)
            stackView.pop(page)
    }

    function openPreferences() {
        navigateTo("qrc:/gui/ClientPreferences.qml", ClientPreferences)
    }

    function goBack() {
        if (clearOnBack) {
            stackView.pop(null)
            clearOnBack = false
        } else if (stackView.depth > 1) {
            stackView.pop()
        }
    }

    function reportFocus() {
        SdlGamepadKeyNavigation.notifyWindowFocus(visible && active)
    }

    Component.onCompleted: SdlGamepadKeyNavigation.enable()
    Component.onDestruction: SdlGamepadKeyNavigation.notifyWindowFocus(false)
    onVisibleChanged: reportFocus()
    onActiveChanged: reportFocus()

    Theme {
        id: theme
    }

    width: 1280
    height: 800
    visible: true
    color: theme.canvas
    font.family: theme.fontFamily
    font.pixelSize: 14
    palette.window: theme.canvas
    palette.windowText: theme.text
    palette.base: theme.surface
    palette.text: theme.text
    palette.button: theme.surfaceAlt
    palette.buttonText: theme.text
    palette.highlight: theme.action
    palette.highlightedText: "#ffffff"

    background: Rectangle {
        color: theme.canvas
    }

    header: ToolBar {
        id: toolBar
        height: 76

        background: Rectangle {
            color: theme.canvas
        }

        Button {
            id: headerButton
            objectName: "headerButton"
            text: "header"
            focusPolicy: Qt.StrongFocus
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    StackView {
        id: stackView
        anchors.fill: parent
        focus: visible

        palette.window: theme.canvas
        palette.windowText: theme.text
        palette.base: theme.surface
        palette.text: theme.text
        palette.button: theme.surfaceAlt
        palette.buttonText: theme.text
        palette.highlight: theme.action
        palette.highlightedText: "#ffffff"

        background: Rectangle {
            color: theme.canvas
        }

        onCurrentItemChanged: {
            if (currentItem)
                currentItem.forceActiveFocus()
        }

        Keys.onEscapePressed: window.goBack()
        Keys.onBackPressed: window.goBack()
    }
}
