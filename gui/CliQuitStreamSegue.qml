// The first page of the quit action: follows the launcher while it finds the host and quits its app.
// The launcher ends a successful run itself (exit code 0); a failure's dialog ends the run with 1.
import QtQuick
import QtQuick.Controls.Basic
import ComputerManager 1.0

Item {
    id: page

    function onSearchingComputer() {
        stageLabel.text = qsTr("Establishing connection to PC...")
    }

    function onQuittingApp() {
        stageLabel.text = qsTr("Quitting app...")
    }

    function onFailure(message) {
        errorDialog.text = message
        errorDialog.open()
    }

    StackView.onActivated: {
        if (launcher.isExecuted())
            return
        toolBar.visible = false
        launcher.searchingComputer.connect(onSearchingComputer)
        launcher.quittingApp.connect(onQuittingApp)
        launcher.failed.connect(onFailure)
        launcher.execute(ComputerManager)
    }

    Row {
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
            textFormat: Text.PlainText
        }
    }

    ErrorMessageDialog {
        id: errorDialog
        objectName: "errorDialog"
        onClosed: Qt.exit(1)
    }
}
