// A pill with a dot and a short status text, both in the tone colour, on a fill and border of the
// tone's colour at fixed opacities.
import QtQuick

Rectangle {
    id: badge

    property string text: "等待连接"
    property color tone: theme.textTertiary

    Theme {
        id: theme
    }

    implicitHeight: 28
    implicitWidth: row.width + 20
    radius: 14
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.10)
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)

    // An item rather than a Row: a Row would drop an empty text and the space before it.
    Item {
        id: row
        objectName: "row"
        anchors.centerIn: parent
        width: dot.width + 7 + label.implicitWidth
        height: Math.max(dot.height, label.implicitHeight)

        Rectangle {
            id: dot
            objectName: "dot"
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: badge.tone
        }
        Text {
            id: label
            objectName: "label"
            x: dot.width + 7
            anchors.verticalCenter: parent.verticalCenter
            text: badge.text
            textFormat: Text.PlainText
            color: badge.tone
            font.pixelSize: 11
        }
    }
}
