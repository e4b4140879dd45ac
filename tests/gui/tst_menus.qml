import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtTest
import "qrc:/gui"

GuiTestCase {
    id: testCase
    name: "MenusGridsCombos"


    property var harness: null
    property var page: null

    function openPage() {
        harness = openInMainWindow(Qt.resolvedUrl("fixtures/MenuGridPage.qml"))
        page = stackOf(harness).currentItem
        page.width = 320
        page.grid.forceActiveFocus(Qt.TabFocusReason)
        page.grid.currentIndex = 0
        return page
    }

    function test_menuFocusFromFocusedCell() {
        openPage()
        const cell = page.grid.currentItem
        verify(cell.activeFocus)
        page.menu.initiator = cell
        page.menu.popup(cell)
        tryVerify(function () { return page.menu.opened })
        compare(page.hidden.height, 0)
        verify(!page.hidden.enabled)
        tryVerify(function () { return page.first.activeFocus }, 5000, "the first usable entry has focus")
        keyClick(Qt.Key_Tab)
        tryVerify(function () { return page.last.activeFocus }, 5000, "Tab skips nothing usable and reaches the last entry")
        keyClick(Qt.Key_Tab)
        verify(!page.hidden.activeFocus, "Tab never lands on the hidden entry")
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !page.menu.visible })
    }

    function test_menuFromClickFocusesNothing() {
        openPage()
        page.header.forceActiveFocus()
        const cell = page.grid.itemAtIndex(1)
        mouseClick(cell)
        page.menu.initiator = page.header
        page.header.focus = false
        page.menu.initiator = cell
        verify(!cell.focus)
        page.menu.popup(cell)
        tryVerify(function () { return page.menu.opened })
        for (const entry of [page.hidden, page.disabledItem, page.first, page.last])
            verify(!entry.activeFocus)
        page.menu.close()
    }

    function test_menuClosesBeforeTheAction() {
        openPage()
        page.menu.initiator = page.grid.currentItem
        page.menu.popup(page.grid.currentItem)
        tryVerify(function () { return page.first.activeFocus })
        keyClick(Qt.Key_Return)
        compare(page.menuVisibleInAction, false, "the menu was closed when the action ran")
        tryVerify(function () { return page.dialog.opened && !page.menu.visible })
        wait(300)
        verify(page.dialog.footer.itemAt(0).activeFocus, "the dialog's button keeps focus")
        page.dialog.close()
        tryVerify(function () { return stackOf(harness).activeFocus })
    }

    function test_gridKeys() {
        openPage()
        compare(page.grid.itemsPerRow, 3)
        const cell0 = page.grid.currentItem
        verify(cell0.highlighted)
        keyClick(Qt.Key_Right)
        compare(page.grid.currentIndex, 1)
        verify(page.grid.currentItem.highlighted && !cell0.highlighted)
        keyClick(Qt.Key_Down)
        compare(page.grid.currentIndex, 4)
        keyClick(Qt.Key_Left)
        compare(page.grid.currentIndex, 3)
        keyClick(Qt.Key_Up)
        compare(page.grid.currentIndex, 0, "Up in the second row moves the index")
        verify(page.grid.activeFocus)
        keyClick(Qt.Key_Return)
        compare(testSupport.evaluate(page, "clickedCells.join()"), "0")
        keyClick(Qt.Key_Enter)
        compare(testSupport.evaluate(page, "clickedCells.join()"), "0,0")
        keyClick(Qt.Key_Up)
        tryVerify(function () { return page.header.activeFocus }, 5000, "Up in the top row leaves the grid for the header button")
        compare(page.grid.currentIndex, 0)
        verify(!page.grid.currentItem.highlighted)
    }

    Component {
        id: gridComponent
        Item {
            property alias grid: grid
            width: 1000
            CenteredGridView {
                id: grid
                cellWidth: 230
                cellHeight: 10
                height: 100
                model: 5
                delegate: Item {}
            }
        }
    }

    function test_centeredGrid_data() {
        return [
            { tag: "1000 px, 5 items", width: 1000, count: 5, perRow: 4, margin: 30 },
            { tag: "1000 px, 4 items", width: 1000, count: 4, perRow: 4, margin: 10 },
            { tag: "240 px, 5 items", width: 240, count: 5, perRow: 0, margin: 10 },
            { tag: "250 px, 5 items", width: 250, count: 5, perRow: 1, margin: 0 }
        ]
    }

    function test_centeredGrid(data) {
        const holder = createTemporaryObject(gridComponent, testCase, { width: data.width })
        holder.grid.model = data.count
        compare(holder.grid.availableWidth, data.width - 20)
        compare(holder.grid.itemsPerRow, data.perRow)
        compare(holder.grid.leftMargin, data.margin)
        compare(holder.grid.rightMargin, data.margin)
        compare(holder.grid.boundsBehavior, Flickable.OvershootBounds)
    }

    function test_centeredGridFollowsResize() {
        const holder = createTemporaryObject(gridComponent, testCase, { width: 1000 })
        compare(holder.grid.leftMargin, 30)
        holder.width = 900
        compare(holder.grid.itemsPerRow, 3)
        compare(holder.grid.leftMargin, (880 % 230) / 2)
        compare(holder.grid.rightMargin, (880 % 230) / 2)
    }

    Component {
        id: comboComponent
        Item {
            property alias box: box
            width: 300
            AutoResizingComboBox {
                id: box
                model: ["短", "中等长度", "最长的一个条目"]
                popup.font.pixelSize: 20
            }
        }
    }

    SignalSpy {
        id: activatedSpy
        signalName: "activated"
    }

    function openCombo(model) {
        const window = openWindow()
        const holder = createTemporaryObject(comboComponent, window.contentItem)
        if (model !== undefined)
            holder.box.model = model
        holder.box.recalculateWidth()
        activatedSpy.clear()
        activatedSpy.target = holder.box
        return holder
    }

    TextMetrics {
        id: measure
    }

    function test_comboWidth() {
        const holder = openCombo()
        const box = holder.box
        measure.font = box.font
        measure.text = "最长的一个条目"
        const boxWidth = measure.width
        measure.font = box.popup.font
        const popupWidth = measure.width
        verify(popupWidth > boxWidth, "the pop-up's larger font measures wider")
        compare(box.textWidth, Math.floor(Math.max(boxWidth, popupWidth)))
        compare(box.desiredWidth, box.leftPadding + box.textWidth + box.indicator.width + box.rightPadding)
        compare(box.implicitWidth, box.desiredWidth)

        box.model = []
        box.recalculateWidth()
        compare(box.textWidth, 0)
        compare(box.implicitWidth, box.leftPadding + box.indicator.width + box.rightPadding)

        box.model = ["一个非常非常非常非常非常非常非常非常非常非常非常非常长的条目"]
        box.recalculateWidth()
        compare(box.maximumWidth, 300)
        compare(box.implicitWidth, 300)
    }

    function test_comboArrowKeys() {
        const holder = openCombo()
        const box = holder.box
        box.forceActiveFocus()
        tryVerify(function () { return box.activeFocus })
        keyClick(Qt.Key_Right)
        compare(box.currentIndex, 1)
        keyClick(Qt.Key_Right)
        compare(box.currentIndex, 2)
        compare(activatedSpy.count, 2)
        keyClick(Qt.Key_Right)
        compare(box.currentIndex, 2, "Right on the last entry changes nothing")
        compare(activatedSpy.count, 2, "and emits nothing")
        keyClick(Qt.Key_Left)
        compare(box.currentIndex, 1)
        compare(activatedSpy.count, 3)
    }

    function test_comboPopupSwitchesGamepadMode_data() {
        return [
            { tag: "plain", material3: false },
            { tag: "Material 3 theme", material3: true }
        ]
    }

    function test_comboPopupSwitchesGamepadMode(data) {
        testSupport.setSystemProperty("usesMaterial3Theme", data.material3)
        const holder = openCombo()
        const box = holder.box
        const restColour = box.popup.background.color
        box.popup.open()
        tryVerify(function () { return box.popup.opened })
        compare(testSupport.gamepadCalls, ["setUiNavMode(false)"])
        if (data.material3)
            verify(Qt.colorEqual(box.popup.background.color, "#424242"))
        else
            verify(Qt.colorEqual(box.popup.background.color, restColour))
        box.popup.close()
        tryVerify(function () { return !box.popup.visible })
        compare(testSupport.gamepadCalls, ["setUiNavMode(false)", "setUiNavMode(true)"])
        testSupport.setSystemProperty("usesMaterial3Theme", false)
    }

    Component {
        id: toolRowComponent
        RowLayout {
            property alias before: before
            property alias tool: tool
            property alias after: after
            height: 48
            Button {
                id: before
                text: "before"
            }
            NavigableToolButton {
                id: tool
                iconSource: "qrc:/res/baseline-help_outline-24px.svg"
            }
            Button {
                id: after
                text: "after"
            }
        }
    }

    SignalSpy {
        id: toolClicks
        signalName: "clicked"
    }

    function test_toolButton_data() {
        return [
            { tag: "Return", key: Qt.Key_Return, clicks: 1, focus: "tool" },
            { tag: "Enter", key: Qt.Key_Enter, clicks: 1, focus: "tool" },
            { tag: "Right", key: Qt.Key_Right, clicks: 0, focus: "after" },
            { tag: "Left", key: Qt.Key_Left, clicks: 0, focus: "before" }
        ]
    }

    function test_toolButton(data) {
        const window = openWindow()
        const row = createTemporaryObject(toolRowComponent, window.contentItem)
        verify(row.tool.activeFocusOnTab)
        compare(row.tool.height, 48)
        compare(row.tool.icon.width, row.tool.background.width)
        toolClicks.clear()
        toolClicks.target = row.tool
        row.tool.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(function () { return row.tool.activeFocus })
        keyClick(data.key)
        compare(toolClicks.count, data.clicks)
        verify(row[data.focus].activeFocus, data.focus + " has focus")
    }
}
