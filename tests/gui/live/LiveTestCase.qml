// The test case of the live tests: the real main window on the device list, its set-up dialog found by
// its id and its buttons by their labels, a record of the steps the dialog passes, and a skip outside
// the namespace with the peers' addresses.
import QtQuick
import QtTest
import ".."

GuiTestCase {
    property var window: null
    // The steps the dialog passed since the window opened, in order.
    property var steps: []

    // Each test starts without a tunnel: the tunnel is process-wide, the window is not.
    function cleanup() {
        if (window)
            ev("TarnetTunnel.disconnectTunnel()")
        testSupport.closeMainWindow()
        window = null
    }

    // Skips outside the namespace, else starts peer `index` and returns its invitation.
    function startPeer(index, options) {
        if (!peers.available)
            skip("needs root for a network namespace with public-looking loopback addresses")
        const invitation = peers.start(index, options || {})
        verify(invitation.ip !== undefined, "peer " + index + " starts: " + peers.error())
        return invitation
    }

    function openDevices() {
        window = openMainWindow({ "initialView": "qrc:/gui/PcView.qml" })
        steps = []
        const dialog = ev("tarnetSetupDialog")
        dialog.stepChanged.connect(function () { steps = steps.concat([dialog.step]) })
        return window
    }

    function ev(expression) {
        return testSupport.evaluate(window, expression)
    }

    function d(expression) {
        return ev("tarnetSetupDialog." + expression)
    }

    // An expression in the dialog's own document, where its controls have their ids.
    function inner(expression) {
        return testSupport.evaluate(d("contentItem"), expression)
    }

    function invite(invitation, confirmed) {
        ev("tarnetSetupDialog.openInvitation(" + JSON.stringify(invitation) + ", " + confirmed + ")")
    }

    // Pastes `text` into the import step's link field and submits it with "导入并连接".
    function paste(text) {
        ev("tarnetSetupDialog.beginImport()")
        inner("link.text = " + JSON.stringify(text))
        click("导入并连接")
    }

    // The shown button of the button row with that label, or null.
    function button(label) {
        return ev("(function () { const content = tarnetSetupDialog.contentItem;"
                  + " for (let i = 0; i < content.children.length; ++i) { const row = content.children[i];"
                  + " if (row.objectName !== 'buttonRow' || !row.visible) continue;"
                  + " for (let j = 0; j < row.children.length; ++j) { const b = row.children[j];"
                  + " if (b.visible && b.label === " + JSON.stringify(label) + ") return b } } return null })()")
    }

    // The labels of the shown buttons, none while the row is hidden.
    function buttons() {
        return ev("(function () { const labels = []; const content = tarnetSetupDialog.contentItem;"
                  + " for (let i = 0; i < content.children.length; ++i) { const row = content.children[i];"
                  + " if (row.objectName !== 'buttonRow' || !row.visible) continue;"
                  + " for (let j = 0; j < row.children.length; ++j) { const b = row.children[j];"
                  + " if (b.visible && b.label !== undefined) labels.push(b.label) } } return labels })()")
    }

    function click(label) {
        tryVerify(function () { return button(label) !== null }, 10000, "a shown button " + label)
        const target = button(label)
        verify(target.enabled, label + " is enabled")
        testSupport.evaluate(target, "clicked()")
    }

    function waitForStep(step, timeout) {
        tryVerify(function () { return d("step") === step }, timeout || 30000,
                  "the dialog reaches " + step + " (passed " + steps.join(", ") + ", problem " + d("problem") + ")")
    }

    function waitUntilClosed() {
        tryVerify(function () { return !d("visible") }, 30000,
                  "the dialog closes (passed " + steps.join(", ") + ", problem " + d("problem") + ")")
    }

    // Whether the dialog's content item of that objectName shows.
    function shows(objectName) {
        return ev("(function () { const content = tarnetSetupDialog.contentItem;"
                  + " for (let i = 0; i < content.children.length; ++i) { const item = content.children[i];"
                  + " if (item.objectName === " + JSON.stringify(objectName) + ") return item.visible }"
                  + " return false })()")
    }

    function seen(index) {
        return peers.seen(index || 1)
    }
}
