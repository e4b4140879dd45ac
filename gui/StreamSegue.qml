// The stream start page: runs one Session from its start to its end. It shows the connection stages
// and the launch warnings, hides the main window while the stream plays, hands the session to the
// in-stream menu, gathers the session's errors into the stream error dialog's text and shows it once
// the stream has ended, and starts the replacement session on the same page after a quality change.
// The page stays alive after the stack has let go of it, so that its handlers finish the session.
import QtQuick
import QtQuick.Controls.Basic
import StreamMenu 1.0
import SystemProperties 1.0
import StreamingPreferences 1.0
import SdlGamepadKeyNavigation 1.0

Item {
    id: segue

    property var session: null
    property string appName: ""
    property string stageText: isResume ? qsTr("Resuming %1...").arg(appName) : qsTr("Starting %1...").arg(appName)
    property bool isResume: false
    property bool quitAfter: false
    property bool diagnostic: false
    property bool resumingQuality: false
    property bool waitingForCleanup: false
    // The session could not be initialised: nothing streamed, even when no error text came with it.
    property bool initializeFailed: false

    // The stream is begun once per session: a page pushed above this one and popped again must not
    // start it a second time; the replacement after a quality change begins itself.
    property bool streamBegun: false
    // The session has finished and the page has given the stack back (or will when it is current).
    property bool finished: false
    // The quit page that stands in this page's place while the host's app is quit.
    property var quitPage: null
    // What the end shows once the window is active.
    property var endDialog: null

    focus: true

    // Nothing cancels a start: the keys that would pop the page or open the preferences over it do
    // nothing while the stream runs.
    Keys.onPressed: function (event) {
        if (finished)
            return
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || event.key === Qt.Key_Menu
                || event.key === Qt.Key_Hangup)
            event.accepted = true
    }

    function errorText() {
        return streamSegueErrorDialog.text
    }

    function setErrorText(text) {
        streamSegueErrorDialog.text = text
    }

    // Pops only this page or the quit page that stands in for it, never a page the user went to.
    function popIfCurrent() {
        const current = stackView.currentItem
        if (current === segue || (quitPage !== null && current === quitPage))
            stackView.pop()
    }

    function stageStarting(stage) {
        if (!resumingQuality)
            stageText = qsTr("Starting %1...").arg(stage)
    }

    function stageFailed(stage, errorCode, failingPorts) {
        let text = qsTr("Starting %1 failed: Error %2").arg(stage).arg(errorCode)
        if (failingPorts)
            text += "\n\n" + qsTr("Check your firewall and port forwarding rules for port(s): %1").arg(failingPorts)
        setErrorText(text)
    }

    function connectionStarted() {
        resumingQuality = false
        stageSpinner.visible = false
        stageLabel.visible = false
        hintText.visible = false
        window.visible = false
    }

    function displayLaunchError(text) {
        console.error(text)
        setErrorText(text)
    }

    function quitStarting() {
        if (stackView.currentItem === segue) {
            const component = Qt.createComponent("QuitSegue.qml")
            quitPage = component.createObject(stackView, {
                                                  "appName": appName
                                              })
            if (quitPage)
                stackView.replace(stackView.currentItem, quitPage, StackView.Immediate)
            else
                console.warn("Cannot open QuitSegue.qml: " + component.errorString())
        }
        window.visible = true
    }

    function sessionFinished(portTestResult) {
        let error = errorText()
        if (portTestResult !== 0 && portTestResult !== -1 && error.length > 0) {
            error += "\n\n" + qsTr("This PC's Internet connection is blocking Tidewatch. Streaming over the Internet may not work while connected to this network.")
            setErrorText(error)
        }
        if (session && session.qualityPending() && !window.pendingInvitation && error.length === 0) {
            waitingForCleanup = true
            stageText = "正在应用画质并重新连接…"
            stageSpinner.visible = true
            stageLabel.visible = true
            hintText.visible = false
            window.visible = true
            return
        }
        if (resumingQuality && !window.pendingInvitation) {
            error = "未能恢复串流，已保留原画质设置。请重新连接。" + (error.length > 0 ? "\n\n" + error : "")
            setErrorText(error)
        }
        finished = true
        SdlGamepadKeyNavigation.enable()
        if (!quitAfter)
            popIfCurrent()
        if (quitAfter && error.length === 0) {
            // A command-line stream ends with 0 only when it streamed and ended without an error.
            Qt.exit(initializeFailed ? 1 : 0)
            return
        }
        window.visible = true
        if (diagnostic) {
            const name = appName
            const report = session ? session.diagnosticReport() : ({})
            setErrorText("")
            openOnceWindowShows(function () {
                window.showDiagnostic(name, report, error)
            })
        } else if (error.length > 0) {
            const closingQuits = quitAfter
            openOnceWindowShows(function () {
                streamSegueErrorDialog.quitAfter = closingQuits
                streamSegueErrorDialog.open()
            })
        }
    }

    function sessionReadyForDeletion() {
        StreamMenu.detachSession()
        if (waitingForCleanup) {
            waitingForCleanup = false
            const replacement = window.pendingInvitation ? null : session.takeQualitySession()
            if (replacement) {
                resumingQuality = true
                streamLoader.active = false
                stageSpinner.visible = false
                session = replacement
                window.activeStream = replacement
                beginStream()
                return
            }
            finished = true
            SdlGamepadKeyNavigation.enable()
            if (!quitAfter)
                popIfCurrent()
            window.visible = true
        }
        window.releaseStream()
        session = null
        gc()
    }

    function beginStream() {
        streamBegun = true
        toolBar.visible = false
        session.stageStarting.connect(stageStarting)
        session.stageFailed.connect(stageFailed)
        session.connectionStarted.connect(connectionStarted)
        session.displayLaunchError.connect(displayLaunchError)
        session.quitStarting.connect(quitStarting)
        session.sessionFinished.connect(sessionFinished)
        session.readyForDeletion.connect(sessionReadyForDeletion)
        StreamMenu.attachSession(session)
        window.activeStream = session
        const device = stackView.depth >= 2 ? stackView.get(stackView.depth - 2) : null
        if (diagnostic)
            window.activeDeviceName = appName
        else
            window.activeDeviceName = device && device.objectName ? device.objectName : ""
        SystemProperties.waitForAsyncLoad()
        streamLoader.active = true
    }

    // A dialog opened while the window is not yet active would not get the keyboard focus, which
    // gamepad users need: it opens when the window becomes active, and after a short wait in any case,
    // since a window manager may give the window no focus at all.
    function openOnceWindowShows(action) {
        endDialog = action
        if (window.active)
            showEndDialog()
        else
            endDialogTimer.restart()
    }

    function showEndDialog() {
        endDialogTimer.stop()
        const action = endDialog
        endDialog = null
        if (action)
            action()
    }

    StackView.onActivated: {
        if (!streamBegun)
            beginStream()
        else if (finished)
            Qt.callLater(popIfCurrent)
        else
            toolBar.visible = false
    }

    StackView.onDeactivating: {
        toolBar.visible = true
        // The stream needs the gamepads until it has ended, even when the user left the page.
        if (!streamBegun || finished)
            SdlGamepadKeyNavigation.enable()
    }

    Connections {
        target: window
        enabled: segue.endDialog !== null

        function onActiveChanged() {
            if (window.active)
                segue.showEndDialog()
        }
    }

    Timer {
        id: endDialogTimer
        interval: 500
        onTriggered: segue.showEndDialog()
    }

    Row {
        anchors.centerIn: parent
        spacing: 5

        BusyIndicator {
            id: stageSpinner
            objectName: "stageSpinner"
            visible: false
            running: visible
        }

        Label {
            id: stageLabel
            objectName: "stageLabel"
            width: Math.min(implicitWidth, Math.max(0, segue.width - stageSpinner.width - 45))
            height: stageSpinner.height
            text: segue.stageText
            textFormat: Text.PlainText
            font.pointSize: 20
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
    }

    Label {
        id: hintText
        objectName: "hintText"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 50
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, segue.width - 40)
        textFormat: Text.PlainText
        font.pointSize: 18
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    Loader {
        id: streamLoader
        active: false
        asynchronous: true

        sourceComponent: Item {
        }

        onLoaded: {
            if (StreamingPreferences.streamingMenuEnabled) {
                hintText.text = "串流菜单  ·  " + StreamingPreferences.menuShortcut
            } else {
                const combination = SdlGamepadKeyNavigation.getConnectedGamepads() > 0 ? "Start+Select+L1+R1"
                                                                                         : "Ctrl+Alt+Shift+Q"
                hintText.text = qsTr("Tip:") + " " + qsTr("Press %1 to disconnect your session").arg(combination)
            }
            if (!segue.resumingQuality)
                SdlGamepadKeyNavigation.disable()
            if (!segue.session.initialize(window)) {
                segue.initializeFailed = true
                segue.sessionFinished(0)
                segue.sessionReadyForDeletion()
                return
            }
            stageSpinner.visible = true
            startSessionTimer.interval = 0
            let yOffset = 0
            const warnings = segue.session.launchWarnings
            for (let i = 0; i < warnings.length; i++) {
                const warning = warnings[i]
                console.warn(warning)
                const tip = Qt.createQmlObject("import QtQuick.Controls 2.2; ToolTip {}", segue, "LaunchWarning")
                tip.objectName = "launchWarning" + i
                if (tip.contentItem && tip.contentItem.textFormat !== undefined)
                    tip.contentItem.textFormat = Text.PlainText
                tip.timeout = 3000
                tip.text = warning
                tip.y += yOffset
                tip.visible = true
                yOffset = tip.y + tip.padding + tip.height
                startSessionTimer.interval = tip.timeout + 500
            }
            startSessionTimer.start()
        }
    }

    Timer {
        id: startSessionTimer
        objectName: "startSessionTimer"
        repeat: false

        onTriggered: {
            gc()
            segue.session.start()
        }
    }
}
