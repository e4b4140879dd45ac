// A tile of the telemetry page: a caption, a large figure, a detail line in the normal layout, and a
// bar in the tone colour along the left edge. It shows what it is handed and nothing else.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: card

    property string title: ""
    property string value: "—"
    property string detail: ""
    property color tone: theme.primary
    property bool compact: false

    Theme {
        id: theme
    }

    implicitHeight: compact ? 76 : 108
    Layout.fillWidth: true
    Layout.minimumWidth: 0
    radius: theme.radiusCard
    color: theme.surface
    border.width: 1
    border.color: theme.borderSoft

    Rectangle {
        objectName: "toneBar"
        x: 14
        width: 3
        height: card.height - 28
        anchors.verticalCenter: parent.verticalCenter
        radius: 2
        color: card.tone
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 14
        anchors.topMargin: card.compact ? 11 : 15
        anchors.bottomMargin: card.compact ? 10 : 14
        spacing: card.compact ? 3 : 5

        Text {
            objectName: "titleText"
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: theme.textTertiary
            font.pixelSize: 10
            font.letterSpacing: 0.8
        }
        Text {
            objectName: "valueText"
            Layout.fillWidth: true
            text: card.value
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: theme.text
            font.family: "Segoe UI"
            font.weight: Font.DemiBold
            font.pixelSize: card.compact ? 20 : 26
        }
        Text {
            objectName: "detailText"
            Layout.fillWidth: true
            visible: !card.compact && card.detail !== ""
            text: card.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: theme.textTertiary
            font.pixelSize: 10
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
