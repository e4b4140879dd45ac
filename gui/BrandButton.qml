// The push button of the newer pages: an optional icon and a label over a rounded background whose
// colours follow the default, accent, quiet or navigation look and the selected state.
import QtQuick
import QtQuick.Controls.Basic

Button {
    id: control

    property string label: ""
    property string iconSource: ""
    property int fontSize: 14
    property bool accent: false
    property bool navigation: false
    property bool selected: false
    property bool quiet: false

    readonly property color backgroundColor: {
        if (!enabled)
            return theme.surfaceAlt
        if (accent)
            return down ? "#004caa" : (hovered ? "#0056bc" : theme.action)
        if (down)
            return theme.border
        if (selected)
            return theme.selected
        if (hovered)
            return theme.surfaceHover
        if (navigation || quiet)
            return "transparent"
        return theme.surfaceAlt
    }
    readonly property color labelColor: {
        if (!enabled)
            return theme.textTertiary
        if (accent)
            return theme.actionText
        if (selected || quiet)
            return theme.primary
        return theme.text
    }

    Theme {
        id: theme
    }

    // The basic style derives the horizontal padding from padding on its own: both go to 0.
    padding: 0
    horizontalPadding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: ""

    implicitHeight: navigation ? 42 : 38
    implicitWidth: label.length > 0 ? contentRow.width + (accent ? 36 : 26) : 38

    Accessible.name: label.length > 0 ? label : (ToolTip.text.length > 0 ? ToolTip.text : "")

    contentItem: Item {
        Row {
            id: contentRow
            objectName: "contentRow"
            spacing: 10
            anchors.verticalCenter: parent.verticalCenter
            x: control.navigation && control.label.length > 0 ? 14 : Math.round((parent.width - width) / 2)

            Image {
                objectName: "icon"
                visible: control.iconSource.length > 0
                source: control.iconSource
                sourceSize: Qt.size(20, 20)
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                opacity: control.enabled ? 1 : 0.5
            }

            Text {
                objectName: "label"
                visible: control.label.length > 0
                text: control.label
                textFormat: Text.PlainText
                elide: Text.ElideNone
                anchors.verticalCenter: parent.verticalCenter
                color: control.labelColor
                font.family: theme.fontFamily
                font.pixelSize: control.fontSize
                font.weight: control.accent || control.selected ? Font.DemiBold : Font.Normal
            }
        }
    }

    background: Rectangle {
        radius: theme.radiusControl
        color: control.backgroundColor
        border.width: control.visualFocus ? 2 : 0
        border.color: control.accent ? theme.actionText : theme.primary

        Behavior on color {
            enabled: theme.motion
            ColorAnimation {
                duration: 110
                easing.type: Easing.Linear
            }
        }

        Rectangle {
            objectName: "focusRing"
            visible: control.visualFocus
            x: -3
            y: -3
            width: parent.width + 6
            height: parent.height + 6
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: theme.primary
        }
    }
}
