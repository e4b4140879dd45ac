// The tunnel set-up dialog in each of its steps, put there through its properties, drawn under Xvfb in
// light and dark; each picture is checked for the dialog's width, its surface and its text colours.
import QtQuick
import QtTest
import "qrc:/gui"
import ".."

GuiTestCase {
    id: testCase
    name: "TarnetScreens"

    readonly property string folder: testSupport.environment("TW_GUI_SCREENS")
    readonly property var invitation: ({ "v": 1, "mode": "frp", "ip": "203.0.113.30", "tcp": 7000, "udp": 7001,
                                         "key": "invite-key-0002", "probe": 1, "route": "frp",
                                         "alt6": { "ip": "2001:2::30", "tcp": 7100, "udp": 7101 } })
    readonly property var window: ({ "activeStream": null })

    Theme {
        id: theme
    }

    Component {
        id: aloneComponent
        TarnetSetupDialog {
            autoConnect: false
        }
    }

    function colourDistance(a, b) {
        return Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b)
    }

    function holdsColour(image, grabbed, item, colour) {
        const origin = item.mapToItem(grabbed, 0, 0)
        for (let y = Math.max(0, Math.floor(origin.y)); y < Math.min(image.height, origin.y + item.height); y++) {
            for (let x = Math.max(0, Math.floor(origin.x)); x < Math.min(image.width, origin.x + item.width); x++) {
                if (colourDistance(image.pixel(x, y), colour) < 0.3)
                    return true
            }
        }
        return false
    }

    function steps() {
        const ok = { "ready": true, "tcpOk": true, "udpOk": true, "checked": true, "received": 3, "ms": 18 }
        const lost = { "ready": false, "tcpOk": true, "udpOk": false, "checked": true, "received": 0, "ms": -1 }
        return [
            { step: "import" },
            { step: "confirm", candidate: invitation },
            { step: "checking", offered: invitation },
            { step: "routes", offered: invitation, result6: ok, result4: lost, selected: 6 },
            { step: "recheck", newName: "客厅" },
            { step: "switch", oldName: "书房" },
            { step: "connecting" },
            { step: "discovering" },
            { step: "pairing" },
            { step: "manual", problem: "自动配对授权无效或已过期。请在被控端重新生成邀请，或在设备菜单连接并使用 PIN。" },
            { step: "saved", problem: "无法保存此设备的连接配置。" },
            { step: "failed", problem: "无法读取被控端信息，请检查 Sunshine 服务。" }
        ]
    }

    // Draws the dialog in the state and checks and saves the picture.
    function shoot(dialog, assign, state, name, width) {
        for (const key of Object.keys(state))
            assign(key, state[key])
        const item = dialog.background.parent
        waitForRendering(item)
        const image = grabImage(item)
        compare(image.width, width, name + ": the dialog's width")
        verify(Qt.colorEqual(image.pixel(6, Math.floor(image.height / 2)), theme.surface), name + ": the surface")
        verify(holdsColour(image, item, dialog.header, theme.text), name + ": the title is drawn")
        const message = findChild(dialog.contentItem, "messageLabel")
        verify(holdsColour(image, item, message, theme.textSecondary), name + ": the message is drawn")
        const path = folder + "/" + name + ".png"
        image.save(path)
        verify(testSupport.fileSize(path) > 4096, path + " holds a real picture")
    }

    function test_steps_data() {
        return [{ tag: "light", window: lightWindow }, { tag: "dark", window: darkWindow }]
    }

    function test_steps(data) {
        if (testSupport.environment("TW_GUI_XVFB") !== "1")
            skip("the screenshots are drawn under Xvfb by tw_gui_tests.screens")
        testSupport.setWindowColor(data.window)
        const harness = openInMainWindow()
        const dialog = testSupport.evaluate(harness, "tarnetSetupDialog")
        dialog.open()
        tryVerify(function () { return dialog.opened })
        // Values made in the window's own engine.
        const assign = function (key, value) {
            testSupport.evaluate(harness, "tarnetSetupDialog." + key + " = " + JSON.stringify(value))
        }
        for (const state of steps()) {
            const blank = { "problem": "", "offered": null, "candidate": null, "result4": null, "result6": null,
                            "selected": 0 }
            shoot(dialog, assign, Object.assign(blank, state), "tarnet-" + state.step + "-" + data.tag, 510)
        }
        dialog.close()
    }

    function test_narrow() {
        if (testSupport.environment("TW_GUI_XVFB") !== "1")
            skip("the screenshots are drawn under Xvfb by tw_gui_tests.screens")
        const host = openWindow()
        host.width = 420
        const dialog = createTemporaryObject(aloneComponent, host.contentItem)
        dialog.open()
        tryVerify(function () { return dialog.opened })
        shoot(dialog, function (key, value) { dialog[key] = value }, { "step": "routes", "offered": invitation,
                        "result6": { "ready": true, "tcpOk": true, "udpOk": true, "checked": true, "received": 2, "ms": 30 },
                        "result4": { "ready": true, "tcpOk": true, "checked": false }, "selected": 6 },
              "tarnet-routes-narrow", 420 - 32)
    }
}
