// The app grid of one paired host: a box-art tile per app, where launching, resuming and quitting an
// app and marking it hidden or for direct launch start. Launches push the stream start page, quits the
// quit page; both are made here and outlive their removal from the stack.
import QtQuick
import QtQuick.Controls.Basic
import AppModel 1.0
import ComputerManager 1.0
import SdlGamepadKeyNavigation 1.0

CenteredGridView {
    id: appGrid

    property int computerIndex: 0
    property AppModel appModel: createModel()
    property bool showHiddenGames: false
    property bool showGames: false
    property bool computerLostConnected: false

    focus: true
    activeFocusOnTab: true
    topMargin: 20
    bottomMargin: 5
    cellWidth: 230
    cellHeight: 297
    model: appModel

    ScrollBar.vertical: ScrollBar {
    }

    function createModel() {
        const created = Qt.createQmlObject("import AppModel 1.0; AppModel {}", parent || appGrid, "AppModel")
        created.initialize(ComputerManager, computerIndex, showHiddenGames)
        return created
    }

    function computerLost() {
        stackView.pop()
    }

    function createPage(document, properties) {
        const component = Qt.createComponent(document)
        const page = component.createObject(stackView, properties)
        if (!page)
            console.warn("Cannot open " + document + ": " + component.errorString())
        return page
    }

    function pushPage(document, properties) {
        const page = createPage(document, properties)
        if (page)
            stackView.push(page)
    }

    function quitApp() {
        const properties = {
            "appName": quitAppDialog.appName,
            "quitRunningAppFn": function () {
                appModel.quitRunningApp()
            }
        }
        if (quitAppDialog.segueToStream) {
            properties.nextAppName = quitAppDialog.nextAppName
            properties.nextSession = appModel.createSessionForApp(quitAppDialog.nextAppIndex)
        } else {
            properties.nextAppName = null
            properties.nextSession = null
        }
        pushPage("QuitSegue.qml", properties)
    }

    // Once at creation, so that the current tile stays current when the user comes back to the page.
    Component.onCompleted: currentIndex = -1

    StackView.onActivated: {
        if (!computerLostConnected) {
            appModel.computerLost.connect(computerLost)
            computerLostConnected = true
        }
        if (currentIndex === -1 && SdlGamepadKeyNavigation.getConnectedGamepads() > 0)
            currentIndex = 0
        if (!showGames && !showHiddenGames) {
            const directLaunch = appModel.getDirectLaunchAppIndex()
            if (directLaunch >= 0) {
                currentIndex = directLaunch
                currentItem.launchOrResumeSelectedApp(false)
                showGames = true
            }
        }
    }

    StackView.onDeactivating: {
        if (computerLostConnected) {
            appModel.computerLost.disconnect(computerLost)
            computerLostConnected = false
        }
    }

    delegate: NavigableItemDelegate {
        id: tile

        grid: appGrid
        width: 220
        height: 287
        opacity: model.hidden ? 0.4 : 1.0
        hoverEnabled: true
        Accessible.name: model.name

        function launchOrResumeSelectedApp(quitExistingApp) {
            const runningId = appModel.getRunningAppId()
            if (runningId !== 0 && runningId !== model.appid) {
                if (quitExistingApp) {
                    quitAppDialog.appName = appModel.getRunningAppName()
                    quitAppDialog.segueToStream = true
                    quitAppDialog.nextAppName = model.name
                    quitAppDialog.nextAppIndex = index
                    quitAppDialog.open()
                }
                return
            }
            appGrid.pushPage("StreamSegue.qml", {
                                 "appName": model.name,
                                 "session": appModel.createSessionForApp(index),
                                 "isResume": runningId === model.appid
                             })
        }

        function doQuitGame() {
            quitAppDialog.appName = appModel.getRunningAppName()
            quitAppDialog.segueToStream = false
            quitAppDialog.open()
        }

        function openContextMenu(underPointer) {
            const menu = appContextMenuLoader.item
            if (!menu)
                return
            if (underPointer)
                menu.popup()
            else
                menu.open()
        }

        onClicked: {
            if (!model.running)
                launchOrResumeSelectedApp(true)
        }
        onPressAndHold: openContextMenu(true)
        // The delegate's own Return clicks the tile, which launches any app but the running one.
        Keys.onReturnPressed: {
            if (model.running)
                openContextMenu(false)
        }
        Keys.onEnterPressed: {
            if (model.running)
                openContextMenu(false)
        }
        Keys.onMenuPressed: openContextMenu(false)

        contentItem: Item {
        }

        Image {
            id: appIcon
            objectName: "appIcon"

            property bool isPlaceholder: false

            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 200
            height: 267
            source: model.boxart

            // The placeholder art of older hosts and our own; an app-collector app never counts.
            onSourceSizeChanged: {
                const w = sourceSize.width
                const h = sourceSize.height
                isPlaceholder = !model.appCollectorGame
                        && ((w === 130 && h === 180) || (w === 628 && h === 888) || (w === 200 && h === 266))
            }

            // The tile's own tool tip rather than the shared attached one, so that the name shows as
            // plain text.
            ToolTip {
                id: nameToolTip
                objectName: "appIconToolTip"
                text: model.name
                delay: 1000
                timeout: 5000
                visible: (tile.hovered || tile.highlighted)
                         && (!appNameTextLoader.item || appNameTextLoader.item.truncated)

                contentItem: Text {
                    text: nameToolTip.text
                    textFormat: Text.PlainText
                    font: nameToolTip.font
                    wrapMode: Text.Wrap
                    color: nameToolTip.palette.toolTipText
                }
            }
        }

        Loader {
            objectName: "runningOverlay"
            active: model.running
            asynchronous: true
            anchors.fill: appIcon

            sourceComponent: Item {
                RoundButton {
                    objectName: "resumeButton"
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: appIcon.isPlaceholder ? -47 : 0
                    anchors.verticalCenterOffset: appIcon.isPlaceholder ? -75 : -60
                    width: 85
                    height: 85
                    focusPolicy: Qt.NoFocus
                    icon.source: "qrc:/res/play_arrow_FILL1_wght700_GRAD200_opsz48.svg"
                    icon.width: 75
                    icon.height: 75
                    Accessible.name: qsTr("Resume Game")
                    ToolTip.text: qsTr("Resume Game")
                    ToolTip.delay: 1000
                    ToolTip.timeout: 3000
                    ToolTip.visible: hovered
                    onClicked: tile.launchOrResumeSelectedApp(true)
                }

                RoundButton {
                    objectName: "quitButton"
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: appIcon.isPlaceholder ? 47 : 0
                    anchors.verticalCenterOffset: appIcon.isPlaceholder ? -75 : 60
                    width: 85
                    height: 85
                    focusPolicy: Qt.NoFocus
                    icon.source: "qrc:/res/stop_FILL1_wght700_GRAD200_opsz48.svg"
                    icon.width: 75
                    icon.height: 75
                    Accessible.name: qsTr("Quit Game")
                    ToolTip.text: qsTr("Quit Game")
                    ToolTip.delay: 1000
                    ToolTip.timeout: 3000
                    ToolTip.visible: hovered
                    onClicked: tile.doQuitGame()
                }
            }
        }

        // Synchronous, so that the names of all tiles appear at the same moment.
        Loader {
            id: appNameTextLoader
            objectName: "appNameTextLoader"
            active: appIcon.isPlaceholder
            width: appIcon.width
            height: model.running ? 175 : appIcon.height
            anchors.left: appIcon.left
            anchors.right: appIcon.right
            anchors.bottom: appIcon.bottom

            sourceComponent: Label {
                id: appNameText
                objectName: "appNameText"
                text: model.name
                textFormat: Text.PlainText
                font.pointSize: 22
                leftPadding: 20
                rightPadding: 20
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
        }

        Loader {
            id: appContextMenuLoader
            objectName: "appContextMenuLoader"
            asynchronous: true

            sourceComponent: NavigableMenu {
                id: appContextMenu
                objectName: "appContextMenu"
                initiator: tile

                NavigableMenuItem {
                    objectName: "launchEntry"
                    text: model.running ? qsTr("Resume Game") : qsTr("Launch Game")
                    onTriggered: tile.launchOrResumeSelectedApp(true)
                }

                NavigableMenuItem {
                    objectName: "quitEntry"
                    text: qsTr("Quit Game")
                    visible: model.running
                    onTriggered: tile.doQuitGame()
                }

                // The checkable entries follow the model: a click's own toggle is replaced by the
                // binding again once the model has the change.
                NavigableMenuItem {
                    objectName: "directLaunchEntry"
                    text: qsTr("Direct Launch")
                    checkable: true
                    checked: model.directLaunch
                    enabled: !model.hidden
                    ToolTip.text: qsTr("Launch this app immediately when the host is selected, bypassing the app selection grid.")
                    ToolTip.delay: 1000
                    ToolTip.timeout: 3000
                    ToolTip.visible: hovered
                    onTriggered: {
                        appModel.setAppDirectLaunch(model.index, !model.directLaunch)
                        checked = Qt.binding(function () {
                            return model.directLaunch
                        })
                    }
                }

                NavigableMenuItem {
                    objectName: "hideEntry"
                    text: qsTr("Hide Game")
                    checkable: true
                    checked: model.hidden
                    enabled: model.hidden || (!model.running && !model.directLaunch)
                    ToolTip.text: qsTr("Hide this game from the app grid. To access hidden games, right-click on the host and choose %1.").arg(qsTr("View All Apps"))
                    ToolTip.delay: 1000
                    ToolTip.timeout: 5000
                    ToolTip.visible: hovered
                    onTriggered: {
                        appModel.setAppHidden(model.index, !model.hidden)
                        checked = Qt.binding(function () {
                            return model.hidden
                        })
                    }
                }
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: tile.openContextMenu(true)
        }
    }

    Row {
        objectName: "emptyState"
        parent: appGrid
        anchors.centerIn: parent
        visible: appGrid.count === 0

        Label {
            width: Math.min(appGrid.width - 40, 600)
            text: qsTr("This computer doesn't seem to have any applications or some applications are hidden")
            textFormat: Text.PlainText
            font.pointSize: 20
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    NavigableMessageDialog {
        id: quitAppDialog
        objectName: "quitAppDialog"

        property string appName: ""
        property bool segueToStream: false
        property string nextAppName: ""
        property int nextAppIndex: 0

        text: qsTr("Are you sure you want to quit %1? Any unsaved progress will be lost.").arg(appName)
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: appGrid.quitApp()
    }
}
