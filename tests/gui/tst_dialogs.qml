import QtQuick
import QtQuick.Controls.Basic
import QtTest
import "qrc:/gui"

GuiTestCase {
    id: testCase
    name: "Dialogs"


    SignalSpy {
        id: acceptedSpy
        signalName: "accepted"
    }

    SignalSpy {
        id: rejectedSpy
        signalName: "rejected"
    }

    SignalSpy {
        id: closedSpy
        signalName: "closed"
    }

    property var harness: null
    property var page: null

    function prepare() {
        testSupport.setSystemProperty("hasBrowser", true)
        harness = openInMainWindow(Qt.resolvedUrl("fixtures/DialogPage.qml"))
        page = stackOf(harness).currentItem
        for (const spy of [acceptedSpy, rejectedSpy, closedSpy]) {
            spy.clear()
            spy.target = page.message
        }
    }

    function openMessage(buttons, text) {
        page.message.standardButtons = buttons
        page.message.text = text === undefined ? "消息" : text
        page.message.open()
        tryVerify(function () { return page.message.opened })
    }

    function buttonBox(dialog) {
        return dialog.footer
    }

    function buttonTexts(dialog) {
        const box = buttonBox(dialog)
        const texts = []
        for (let i = 0; i < box.count; i++)
            texts.push(box.itemAt(i).text)
        return texts
    }

    function test_icon_data() {
        return [
            { tag: "Yes and No", buttons: Dialog.Yes | Dialog.No, icon: "qrc:/res/baseline-help_outline-24px.svg" },
            { tag: "OK", buttons: Dialog.Ok, icon: "qrc:/res/baseline-error_outline-24px.svg" },
            { tag: "OK and Cancel", buttons: Dialog.Ok | Dialog.Cancel,
              icon: "qrc:/res/baseline-error_outline-24px.svg" }
        ]
    }

    function test_icon(data) {
        openMessage(data.buttons)
        const icon = findChild(page.message.contentItem, "icon")
        compare(icon.source.toString(), data.icon)
        compare(icon.sourceSize, Qt.size(50, 50))
        tryCompare(icon, "status", Image.Ready)
    }

    function test_spinner() {
        openMessage(Dialog.Ok)
        const icon = findChild(page.message.contentItem, "icon")
        const spinner = findChild(page.message.contentItem, "spinner")
        verify(icon.visible && !spinner.visible && !spinner.running)
        page.message.showSpinner = true
        verify(!icon.visible && spinner.visible && spinner.running)
        page.message.showSpinner = false
        verify(icon.visible && !spinner.visible && !spinner.running)
    }

    function test_helpText_data() {
        return [
            { tag: "no Help", buttons: Dialog.Ok, separator: undefined, shown: "消息" },
            { tag: "Help", buttons: Dialog.Ok | Dialog.Help, separator: undefined, shown: "消息 更多帮助" },
            { tag: "Help, own separator", buttons: Dialog.Ok | Dialog.Help, separator: "\n\n",
              shown: "消息\n\n更多帮助" }
        ]
    }

    function test_helpText(data) {
        page.message.helpText = "更多帮助"
        if (data.separator !== undefined)
            page.message.helpTextSeparator = data.separator
        openMessage(data.buttons)
        compare(findChild(page.message.contentItem, "message").text, data.shown)
    }

    function test_focusWalk() {
        openMessage(Dialog.Ok | Dialog.Cancel)
        const box = buttonBox(page.message)
        const last = box.itemAt(box.count - 1)
        tryVerify(function () { return last.activeFocus })
        verify(last.visualFocus)
        const first = box.itemAt(0)
        // Focus moves may land a moment after the key on a loaded machine: wait for them.
        keyClick(Qt.Key_Left)
        tryVerify(function () { return first.activeFocus }, 5000, "Left moves to the other button")
        verify(first.visualFocus)
        keyClick(Qt.Key_Right)
        tryVerify(function () { return last.activeFocus }, 5000, "Right moves back")
    }

    function test_keysActAsClicks_data() {
        return [
            { tag: "Return on Yes", buttons: Dialog.Yes | Dialog.No, text: "Yes", key: Qt.Key_Return, accepted: 1 },
            { tag: "Enter on No", buttons: Dialog.Yes | Dialog.No, text: "No", key: Qt.Key_Enter, rejected: 1 },
            { tag: "Return on OK", buttons: Dialog.Ok | Dialog.Cancel, text: "OK", key: Qt.Key_Return, accepted: 1 },
            { tag: "Return on Cancel", buttons: Dialog.Ok | Dialog.Cancel, text: "Cancel", key: Qt.Key_Return,
              rejected: 1 },
            { tag: "click on Cancel", buttons: Dialog.Ok | Dialog.Cancel, text: "Cancel", click: true, rejected: 1 },
            { tag: "click on OK", buttons: Dialog.Ok, text: "OK", click: true, accepted: 1 }
        ]
    }

    function test_keysActAsClicks(data) {
        openMessage(data.buttons)
        const box = buttonBox(page.message)
        let target = null
        for (let i = 0; i < box.count; i++) {
            if (box.itemAt(i).text === data.text)
                target = box.itemAt(i)
        }
        verify(target, data.text + " among " + buttonTexts(page.message))
        if (data.click) {
            mouseClick(target)
        } else {
            target.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
        }
        tryCompare(closedSpy, "count", 1)
        compare(acceptedSpy.count, data.accepted || 0)
        compare(rejectedSpy.count, data.rejected || 0)
        tryVerify(function () { return stackOf(harness).activeFocus }, 5000, "the stack has focus after the close")
        keyClick(Qt.Key_Escape)
        tryCompare(stackOf(harness), "depth", 1)
    }

    function test_help() {
        page.message.helpUrl = "https://help.example/page"
        openMessage(Dialog.Ok | Dialog.Help)
        const box = buttonBox(page.message)
        let help = null
        for (let i = 0; i < box.count; i++) {
            if (box.itemAt(i).DialogButtonBox.buttonRole === DialogButtonBox.HelpRole)
                help = box.itemAt(i)
        }
        verify(help)
        help.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        tryCompare(closedSpy, "count", 1)
        compare(testSupport.openedUrls, ["https://help.example/page"])
        compare(acceptedSpy.count, 0)
        compare(rejectedSpy.count, 0)
        tryVerify(function () { return stackOf(harness).activeFocus })
    }

    function test_defaultHelpUrl() {
        compare(page.message.helpUrl, "https://tidewatch.example/troubleshooting")
    }

    function test_withoutButtons() {
        failOnWarning(/./)
        openMessage(Dialog.NoButton)
        compare(buttonBox(page.message).count, 0)
        verify(!page.message.footer.activeFocus)
        page.message.close()
        tryCompare(closedSpy, "count", 1)
        tryVerify(function () { return stackOf(harness).activeFocus })
    }

    function test_errorDialogButtons_data() {
        return [
            { tag: "without a browser", browser: false, buttons: ["OK"], shown: "出错了" },
            { tag: "with a browser", browser: true, buttons: ["OK", "Help"], shown: "出错了 帮助" }
        ]
    }

    function test_errorDialogButtons(data) {
        testSupport.setSystemProperty("hasBrowser", data.browser)
        const dialog = createTemporaryObject(page.errorComponent, page)
        dialog.open()
        tryVerify(function () { return dialog.opened })
        compare(buttonTexts(dialog).sort(), data.buttons.sort())
        compare(findChild(dialog.contentItem, "message").text, data.shown)
        compare(findChild(dialog.contentItem, "icon").source.toString(), "qrc:/res/baseline-error_outline-24px.svg")
        dialog.close()
        tryVerify(function () { return !dialog.visible })
    }

    function test_centred() {
        openMessage(Dialog.Ok, "居中")
        const dialog = page.message
        const topLeft = dialog.contentItem.parent.mapToItem(null, 0, 0)
        const centreX = topLeft.x + dialog.width / 2
        const centreY = topLeft.y + dialog.height / 2
        fuzzyCompare(centreX, harness.width / 2, 1)
        fuzzyCompare(centreY, harness.height / 2, 1)
    }

    // Host and app names reach the message: markup in them stays text and loads nothing.
    function test_markupStaysText() {
        const port = testSupport.listenerPort()
        verify(port > 0)
        const markup = "<b>主机</b><img src=\"http://127.0.0.1:" + port + "/probe.png\">"
        openMessage(Dialog.Ok, markup)
        const label = findChild(page.message.contentItem, "message")
        compare(label.text, markup)
        compare(label.textFormat, Text.PlainText)
        verify(label.implicitWidth > 100, "the tags take room as text")
        wait(500)
        compare(testSupport.listenerConnections, 0)

        // The same text in a label of the default format does fetch, so the check above can fail.
        page.defaultFormatLabel.text = markup
        page.defaultFormatLabel.visible = true
        tryVerify(function () { return testSupport.listenerConnections > 0 }, 10000,
                  "a label of the default format fetches the image")
    }
}
