// A pop-up menu that, opened from a focused item, puts focus on its first usable entry.
import QtQuick
import QtQuick.Controls.Basic

Menu {
    // The item that opened the menu (a card or tile).
    property var initiator

    onOpened: {
        if (!initiator || !initiator.focus)
            return
        for (let i = 0; i < count; i++) {
            const entry = itemAt(i)
            if (entry && entry.visible && entry.enabled) {
                entry.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }
}
