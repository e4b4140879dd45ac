// A grid cell that moves the grid's current index with the arrow keys and leaves the grid upwards from
// its top row.
import QtQuick
import QtQuick.Controls.Basic

ItemDelegate {
    id: cell

    // The grid view that holds the cell.
    property GridView grid

    highlighted: grid.activeFocus && grid.currentItem === cell

    Keys.onLeftPressed: grid.moveCurrentIndexLeft()
    Keys.onRightPressed: grid.moveCurrentIndexRight()
    Keys.onDownPressed: grid.moveCurrentIndexDown()
    Keys.onUpPressed: {
        const before = grid.currentItem
        grid.moveCurrentIndexUp()
        if (grid.currentItem === before)
            nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
