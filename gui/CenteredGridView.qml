// A grid view whose left and right margins share out the width that whole columns leave over.
import QtQuick

GridView {
    property int minMargin: 10
    property real availableWidth: parent.width - 2 * minMargin
    property int itemsPerRow: Math.trunc(availableWidth / cellWidth)
    property real horizontalMargin: itemsPerRow < count && availableWidth >= cellWidth
                                    ? (availableWidth % cellWidth) / 2 : minMargin

    function updateMargins() {
        leftMargin = horizontalMargin
        rightMargin = horizontalMargin
    }

    boundsBehavior: Flickable.OvershootBounds

    onHorizontalMarginChanged: updateMargins()
    Component.onCompleted: updateMargins()
}
