// A modal dialog in the theme's colours, centred in the window, that gives keyboard focus back to the
// page stack whenever it closes, so keyboard and gamepad navigation go on on the current page.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

Dialog {
    Theme {
        id: dialogTheme
    }

    modal: true
    parent: T.Overlay.overlay
    anchors.centerIn: parent

    // The window's palette does not reach the popup layer, so the dialog brings its own.
    palette.window: dialogTheme.surface
    palette.windowText: dialogTheme.text
    palette.base: dialogTheme.surfaceAlt
    palette.text: dialogTheme.text
    palette.button: dialogTheme.surfaceAlt
    palette.buttonText: dialogTheme.text
    palette.highlight: dialogTheme.primary
    palette.highlightedText: "#ffffff"

    background: Rectangle {
        color: dialogTheme.surface
        radius: dialogTheme.radiusCard
        border.width: 1
        border.color: dialogTheme.border
    }

    onClosed: stackView.forceActiveFocus()
}
