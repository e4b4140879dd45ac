// The test case of the interface's tests: every test fails at the first QML error that a document
// reports, so that drift between documents shows at once, and starts from a light system palette.
import QtQuick
import QtQuick.Window
import QtTest

TestCase {
    readonly property color lightWindow: "#efefef"
    readonly property color darkWindow: "#2a2a2a"

    width: 800
    height: 600
    when: windowShown

    function init() {
        testSupport.closeMainWindow()
        // The last test's garbage goes now: left to the engine's end, values of the file's own types
        // outlive those types and crash the teardown.
        gc()
        const patterns = [/ReferenceError/, /TypeError/, /Binding loop/, /Unable to assign/, /is not defined/]
        for (const pattern of patterns)
            failOnWarning(pattern)
        testSupport.setWindowColor(lightWindow)
        testSupport.clearCalls()
        testSupport.clearOpenedUrls()
        prepare()
    }

    // Set-up of each test beyond the above, for the test files to override.
    function prepare() {
    }

    Component {
        id: plainWindowComponent
        Window {
            width: 800
            height: 600
            visible: true
            color: "#808080"
        }
    }

    // An active window of its own for items that take pointer input: the test case's own view gets
    // no mouse events on Qt 6.4.
    function openWindow() {
        const window = createTemporaryObject(plainWindowComponent, this)
        verify(window)
        window.requestActivate()
        tryVerify(function () { return window.active }, 10000, "the test window becomes active")
        return window
    }

    // The program's main window, active, with a fixture first page and the page of the given URL pushed
    // above it.
    function openInMainWindow(pageUrl) {
        const window = openMainWindow({ "initialView": Qt.resolvedUrl("fixtures/FirstPage.qml") })
        if (pageUrl)
            pushPage(window, pageUrl)
        return window
    }

    // Pushes the page of the given URL on a main window's page stack, as its own document pushes pages,
    // and waits until it is the current page.
    function pushPage(window, pageUrl) {
        const depth = stackOf(window).depth
        testSupport.evaluate(window, "stackView.push(" + JSON.stringify(pageUrl.toString()) + ")")
        tryVerify(function () { return stackOf(window).depth === depth + 1 && !stackOf(window).busy }, 10000)
    }

    // The page stack of a main window.
    function stackOf(window) {
        return testSupport.evaluate(window, "stackView")
    }

    // Whether the current page of a main window is of the named type, as its own document sees types.
    function currentPageIs(window, typeName) {
        return testSupport.evaluate(window, "stackView.currentItem instanceof " + typeName) === true
    }

    // The program's main window, loaded as start-up loads it with the given context properties, shown,
    // active and with its first page in place. closeMainWindow() in cleanup destroys it.
    function openMainWindow(context, screen) {
        const window = testSupport.openMainWindow(context || {}, screen || "")
        verify(window, "the main window loads")
        window.requestActivate()
        tryVerify(function () { return window.visible && window.active }, 10000, "the main window is shown and active")
        tryVerify(function () { return !testSupport.evaluate(window, "stackView.busy") }, 10000)
        return window
    }

    // Whether two colours are the same, for compare's message.
    function sameColor(actual, expected) {
        return Qt.colorEqual(actual, expected)
    }
}
