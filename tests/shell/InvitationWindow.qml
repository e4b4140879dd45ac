// The main window as the single-instance guard sees it: openInvitation records what it is given.
import QtQuick
import QtQuick.Window

Window {
    width: 320
    height: 240
    visible: false
    property var calls: []

    function openInvitation(data) {
        calls = calls.concat([data])
    }
}
