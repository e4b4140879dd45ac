// A message box: an icon or a busy indicator, the message as plain text and a row of standard buttons
// that Return, Enter and the arrow keys drive. The last button takes focus when it opens.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

NavigableDialog {
    id: dialog

    property alias text: messageLabel.message
    property bool showSpinner: false
    property url imageSrc: (standardButtons & Dialog.Yes) ? "qrc:/res/baseline-help_outline-24px.svg"
                                                          : "qrc:/res/baseline-error_outline-24px.svg"
    property string helpText: ""
    property string helpUrl: "https://tidewatch.example/troubleshooting"
    property string helpTextSeparator: " "

    RowLayout {
        spacing: 10

        BusyIndicator {
            objectName: "spinner"
            visible: dialog.showSpinner
            running: visible
        }

        Image {
            objectName: "icon"
            visible: !dialog.showSpinner
            source: dialog.imageSrc
            sourceSize: Qt.size(50, 50)
        }

        Label {
            id: messageLabel
            objectName: "message"

            property string message: ""

            // Messages carry host, app and device names and the host's own error texts: never markup.
            textFormat: Text.PlainText
            text: message + (dialog.helpText.length > 0 && (dialog.standardButtons & Dialog.Help)
                             ? dialog.helpTextSeparator + dialog.helpText : "")
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            Layout.maximumWidth: 400
            Layout.maximumHeight: 400
        }
    }

    footer: DialogButtonBox {
        id: buttonBox
        objectName: "buttonBox"
        standardButtons: dialog.standardButtons

        delegate: Button {
            flat: true

            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onRightPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onLeftPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
        }

        onHelpRequested: {
            Qt.openUrlExternally(dialog.helpUrl)
            dialog.close()
        }
    }

    onOpened: {
        if (buttonBox.count > 0)
            buttonBox.itemAt(buttonBox.count - 1).forceActiveFocus(Qt.TabFocusReason)
    }
}
