// The first page of the pair action: follows the launcher while it finds and pairs the host, showing
// the PIN to type at the host. The completion dialog ends the run with exit code 0; a failure's dialog,
// and leaving the page with Escape, Back or Cancel at any stage, end it with 1.
import QtQuick
import QtQuick.Controls.Basic
import ComputerManager 1.0

Item {
    id: page

    function onSearchingComputer() {
        stageLabel.text = qsTr("Establishing connection to PC...")
    }

    function onPairing(pcName, pin) {
        stageLabel.text = qsTr("Pairing... Please enter '%1' on %2.").arg(pin).arg(pcName)
    }

    function onFailed(message) {
        stageIndicator.visible = false
        errorDialog.text = message
        errorDialog.open()
    }

    function onSuccess() {
        stageIndicator.visible = false
        pairCompleteDialog.open()
    }

    StackView.onActivated: {
        if (launcher.isExecuted())
            return
        toolBar.visible = false
        launcher.searchingComputer.connect(onSearchingComputer)
        launcher.pairing.connect(onPairing)
        launcher.failed.connect(onFailed)
        launcher.success.connect(onSuccess)
        launcher.execute(ComputerManager)
    }

    Keys.onEscapePressed: Qt.exit(1)
    Keys.onBackPressed: Qt.exit(1)
    Keys.onCancelPressed: Qt.exit(1)

    Row {
        id: stageIndicator
        objectName: "stageIndicator"
        anchors.centerIn: parent
        spacing: 5

        BusyIndicator {
            id: stageSpinner
            objectName: "stageSpinner"
            running: visible
        }

        Label {
            id: stageLabel
            objectName: "stageLabel"
            width: Math.min(implicitWidth, page.width - stageSpinner.width - 5)
            height: stageSpinner.height
            font.pointSize: 20
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            // It carries the host's name.
            textFormat: Text.PlainText
        }
    }

    ErrorMessageDialog {
        id: errorDialog
        objectName: "errorDialog"
        onClosed: Qt.exit(1)
    }

    NavigableMessageDialog {
        id: pairCompleteDialog
        objectName: "pairCompleteDialog"
        standardButtons: Dialog.Ok
        text: qsTr("Pairing completed successfully")
        // Only Ok and Escape close it: a stray click must not hide the confirmation.
        closePolicy: Popup.CloseOnEscape
        onClosed: Qt.quit()
    }
}
