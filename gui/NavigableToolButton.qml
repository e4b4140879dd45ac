// A tool button whose icon fills it, clicked by Return and Enter, with arrow-key focus movement.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

ToolButton {
    property string iconSource

    activeFocusOnTab: true
    // The icon fills the background, so the button's own size comes from the background alone.
    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
    implicitHeight: implicitBackgroundHeight + topInset + bottomInset
    icon.source: iconSource
    icon.width: background.width
    icon.height: background.height
    Layout.preferredHeight: parent.height

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onRightPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onLeftPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
}
