// The quit page: a spinner while the app that runs on a host is being quit, and afterwards the stream
// of the app chosen next, or back. Put in the stream start page's place while an ending session quits
// the app itself, it only waits until that page pops it.
import QtQuick
import QtQuick.Controls.Basic
import ComputerManager 1.0

Item {
    id: quitSegue

    property string appName: ""
    property var quitRunningAppFn
    property var nextSession: null
    property string nextAppName: ""
    property string stageText: qsTr("Quitting %1...").arg(appName)
    property bool quitConnected: false
    property bool quitRequested: false

    focus: true

    function quitAppCompleted(error) {
        if (error !== undefined && error !== null) {
            errorDialog.text = error
            errorDialog.open()
            console.error("Quitting the app failed: " + error)
            stackView.pop()
        } else if (nextSession !== null) {
            const component = Qt.createComponent("StreamSegue.qml")
            const page = component.createObject(stackView, {
                                                    "appName": nextAppName,
                                                    "session": nextSession
                                                })
            if (page)
                stackView.replace(page)
            else
                console.warn("Cannot open StreamSegue.qml: " + component.errorString())
        } else {
            stackView.pop()
        }
    }

    StackView.onActivated: {
        toolBar.visible = false
        if (!quitConnected) {
            ComputerManager.quitAppCompleted.connect(quitAppCompleted)
            quitConnected = true
        }
        // Once: coming back from a page above does not ask the host again.
        if (quitRunningAppFn && !quitRequested) {
            quitRequested = true
            quitRunningAppFn()
        }
    }

    StackView.onDeactivating: {
        toolBar.visible = true
        if (quitConnected) {
            ComputerManager.quitAppCompleted.disconnect(quitAppCompleted)
            quitConnected = false
        }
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
            width: Math.min(implicitWidth, Math.max(0, quitSegue.width - stageSpinner.width - 45))
            height: stageSpinner.height
            text: quitSegue.stageText
            textFormat: Text.PlainText
            font.pointSize: 20
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
    }

    ErrorMessageDialog {
        id: errorDialog
        objectName: "errorDialog"
    }
}
