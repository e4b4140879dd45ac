// The start-up benchmark's baseline window: one rectangle, in the Basic style.
import QtQuick
import QtQuick.Controls.Basic

ApplicationWindow {
    width: 1280
    height: 800
    visible: true

    Rectangle {
        anchors.fill: parent
        anchors.margins: 22
        color: "#3f51b5"
    }
}
