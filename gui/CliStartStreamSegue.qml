// The first page of the stream action: follows the launcher while it finds the host and the app, asks
// before the host's running app is quit, and hands the stream to the stream start page. A run that ends
// here, failed or declined, ends with exit code 1; the stream start page ends a run that streamed.
import QtQuick
import QtQuick.Controls.Basic
import ComputerManager 1.0

Item {
    id: page

    function onSearchingComputer() {
        stageLabel.text = qsTr("Establishing connection to PC...")
    }

    function onSearchingApp() {
        stageLabel.text = qsTr("Loading app list...")
    }

    function onSessionCreated(appName, session) {
        const component = Qt.createComponent("StreamSegue.qml")
        const segue = component.createObject(stackView, {
            "appName": appName,
            "session": session,
            "quitAfter": true
        })
        stackView.push(segue)
    }

    function onLaunchFailed(message) {
        console.error(message)
        errorDialog.text = message
        errorDialog.open()
    }

    function onAppQuitRequired(appName) {
        quitAppDialog.appName = appName
        quitAppDialog.open()
    }

    StackView.onActivated: {
        if (launcher.isExecuted())
            return
        toolBar.visible = false
        launcher.searchingComputer.connect(onSearchingComputer)
        launcher.searchingApp.connect(onSearchingApp)
        launcher.sessionCreated.connect(onSessionCreated)
        launcher.failed.connect(onLaunchFailed)
        launcher.appQuitRequired.connect(onAppQuitRequired)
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
            // The host's and the app's names come from the command line and the host.
            textFormat: Text.PlainText
        }
    }

    ErrorMessageDialog {
        id: errorDialog
        objectName: "errorDialog"
        onClosed: Qt.exit(1)
    }

    NavigableMessageDialog {
        id: quitAppDialog
        objectName: "quitAppDialog"

        property string appName: ""

        standardButtons: Dialog.Yes | Dialog.No
        text: qsTr("Are you sure you want to quit %1? Any unsaved progress will be lost.").arg(appName)

        function quitApp() {
            const component = Qt.createComponent("QuitSegue.qml")
            const segue = component.createObject(stackView, {
                "appName": appName,
                "quitRunningAppFn": function () {
                    launcher.quitRunningApp()
                }
            })
            stackView.push(segue)
        }

        onAccepted: quitApp()
        onRejected: Qt.exit(1)
    }
}
