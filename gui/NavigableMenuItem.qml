// A menu entry that takes no room and no focus while hidden, triggers on Return and Enter, and closes
// its menu before the action a page attaches to it runs.
import QtQuick
import QtQuick.Controls.Basic

MenuItem {
    enabled: visible
    height: visible ? implicitHeight : 0
    focusPolicy: visible ? Qt.TabFocus : Qt.NoFocus

    Keys.onReturnPressed: triggered()
    Keys.onEnterPressed: triggered()
    Keys.onEscapePressed: menu.close()

    onTriggered: menu.close()
}
