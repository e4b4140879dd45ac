// The route check and choice of the tunnel set-up dialog on a dialog made alone: the recommendation,
// the detail and help texts, the candidate of a choice, and the route rows.
import QtQuick
import QtTest
import "qrc:/gui"

GuiTestCase {
    id: testCase
    name: "TarnetRoutes"

    // What the dialog reads of the main window.
    readonly property var window: ({ "activeStream": null })
    readonly property var ok: ({ "ready": true, "tcpOk": true, "udpOk": true, "checked": true, "received": 3, "ms": 18 })
    readonly property var failed: ({ "ready": false, "tcpOk": true, "udpOk": false, "checked": true, "received": 0, "ms": -1 })
    readonly property var invitation: ({ "v": 1, "mode": "frp", "ip": "203.0.113.30", "tcp": 7000, "udp": 7001,
                                         "key": "invite-key-0002", "probe": 1, "route": "frp", "pair": "p", "cert": "c" })
    property var dialog: null

    Component {
        id: dialogComponent
        TarnetSetupDialog {
            autoConnect: false
        }
    }

    function prepare() {
        testSupport.resetTunnel()
        setupDriver.reset()
        const host = openWindow()
        dialog = createTemporaryObject(dialogComponent, host.contentItem)
        verify(dialog)
    }

    function r(values) {
        return Object.assign({}, ok, values)
    }

    function test_bestRoute_data() {
        return [
            { tag: "IPv4 connected against a faster IPv6", a: r({ "connected": true, "ms": 40 }), b: r({ "ms": 5 }), best: 4 },
            { tag: "IPv6 connected", a: r({}), b: r({ "connected": true }), best: 6 },
            { tag: "a TCP-only IPv4 against a ready IPv6", a: r({ "checked": false }), b: r({}), best: 6 },
            { tag: "3 echoes against 2", a: r({ "received": 3, "ms": 40 }), b: r({ "received": 2, "ms": 5 }), best: 4 },
            { tag: "2 echoes against 3", a: r({ "received": 2 }), b: r({ "received": 3 }), best: 6 },
            { tag: "medians 21 over IPv6 and 18 over IPv4", a: r({ "ms": 18 }), b: r({ "ms": 21 }), best: 6 },
            { tag: "medians 22 over IPv6 and 18 over IPv4", a: r({ "ms": 18 }), b: r({ "ms": 22 }), best: 4 },
            { tag: "only IPv4 ready", a: r({}), b: failed, best: 4 },
            { tag: "only IPv4 offered", a: r({}), b: null, best: 4 },
            { tag: "only IPv6 ready", a: failed, b: r({}), best: 6 },
            { tag: "only IPv6 offered", a: null, b: r({}), best: 6 },
            { tag: "none ready", a: failed, b: failed, best: 0 },
            { tag: "no results", a: null, b: null, best: 0 }
        ]
    }

    function test_bestRoute(data) {
        compare(dialog.bestRoute(data.a, data.b), data.best)
    }

    function test_routeDetail_data() {
        return [
            { tag: "no result", r: null, text: "正在检查 TCP 握手和 UDP 回程…" },
            { tag: "credential error", r: { "ready": false, "credentialError": true }, text: "本机连接配置无法读取，请重新导入邀请" },
            { tag: "invalid", r: { "ready": false, "invalid": true }, text: "地址或端口无效，请重新生成邀请" },
            { tag: "in use, UDP confirmed", r: { "ready": true, "connected": true, "udpOk": true }, text: "正在使用 · UDP 已连通" },
            { tag: "in use, UDP not confirmed", r: { "ready": true, "connected": true, "udpOk": false },
              text: "正在使用 · UDP 暂未确认" },
            { tag: "TCP only", r: { "ready": true, "tcpOk": true, "checked": false }, text: "TCP 通过   ·   旧版邀请，连接后确认 UDP" },
            { tag: "TCP failed, not probed", r: { "ready": false, "tcpOk": false, "checked": false },
              text: "TCP 未通过   ·   旧版邀请，连接后确认 UDP" },
            { tag: "probed", r: r({ "received": 2, "ms": 21 }), text: "TCP 通过   ·   UDP 2/3   ·   往返 21 ms" },
            { tag: "probed, no echo, ms -1", r: failed, text: "TCP 通过   ·   UDP 0/3   ·   无回包" }
        ]
    }

    function test_routeDetail(data) {
        compare(dialog.routeDetail(data.r), data.text)
    }

    function test_routeHelp_data() {
        const v6only = { "ip": "2001:2::30", "tcp": 7000, "udp": 7001, "route": "public-ipv6" }
        const both = { "ip": "203.0.113.30", "tcp": 7000, "udp": 7001, "ip6": "2001:2::30" }
        const only4 = { "ip": "203.0.113.30", "tcp": 7000, "udp": 7001, "probe": 1 }
        const none = { "ready": false }
        return [
            { tag: "checking", step: "checking", offered: both, text: "正在检查连接，约需 3 秒。" },
            { tag: "none ready, credentials", offered: both, r4: { "ready": false, "credentialError": true }, r6: none,
              text: "本机保存的线路已变更或不可用，请重新导入邀请。" },
            { tag: "none ready, TCP passed", offered: both, r4: failed, r6: none,
              text: "TCP 已通，但 UDP 无应答。请核对 UDP 映射、防火墙和邀请是否已更新。" },
            { tag: "none ready, UDP passed", offered: both, r4: { "ready": false, "udpOk": true }, r6: none,
              text: "UDP 已通，请检查 TCP 端口，或确认被控端是否已连接其他设备。" },
            { tag: "none ready, IPv6 only", offered: v6only, r6: none, text: "请确认两端支持 IPv6，且被控端允许 TCP 和 UDP 入站。" },
            { tag: "none ready", offered: both, r4: none, r6: none, text: "请确认被控端在线并检查端口，或改用局域网或 FRP 邀请。" },
            { tag: "the chosen route is in use", offered: both, r4: { "ready": true, "connected": true }, r6: r({}), selected: 4,
              text: "已连接这台设备，可以直接继续。" },
            { tag: "the chosen route TCP only", offered: both, r4: r({ "checked": false }), r6: failed, selected: 4,
              text: "旧版邀请只验证了 TCP，UDP 将在连接后确认。" },
            { tag: "the chosen route lost probes", offered: both, r4: failed, r6: r({ "received": 2 }), selected: 6,
              text: "部分探测包没有收到应答，建议重新检测或更换线路。" },
            { tag: "both offered", offered: both, r4: r({}), r6: r({}), selected: 6, text: "已根据回包次数和延迟推荐线路。你也可以自行选择。" },
            { tag: "one offered", offered: only4, r4: r({}), selected: 4,
              text: "线路已通过检测。小包延迟仅供参考，实际流畅度以串流为准。" }
        ]
    }

    function test_routeHelp(data) {
        dialog.offered = data.offered
        dialog.result4 = data.r4 || null
        dialog.result6 = data.r6 || null
        dialog.selected = data.selected || 0
        dialog.step = data.step || "routes"
        compare(dialog.routeHelp(), data.text)
    }

    function test_useRoute_data() {
        const alt6 = Object.assign({ "alt6": { "ip": "2001:2::30", "tcp": 7100, "udp": 7101 } }, invitation)
        const ip6 = Object.assign({ "ip6": "2001:2::31" }, invitation, { "route": "public-ipv4" })
        return [
            { tag: "alt6, IPv6", offered: alt6, selected: 6,
              candidate: { "ip": "2001:2::30", "tcp": 7100, "udp": 7101, "route": "public-ipv6" }, call: "connectInvitation(2001:2::30)" },
            { tag: "alt6, the relay", offered: alt6, selected: 4,
              candidate: { "ip": "203.0.113.30", "tcp": 7000, "udp": 7001, "route": "frp" }, call: "connectInvitation(203.0.113.30)" },
            { tag: "ip6, IPv6 with the invitation's ports", offered: ip6, selected: 6,
              candidate: { "ip": "2001:2::31", "tcp": 7000, "udp": 7001, "route": "public-ipv6" }, call: "connectInvitation(2001:2::31)" },
            { tag: "a plain IPv4 invitation", offered: invitation, selected: 4,
              candidate: { "ip": "203.0.113.30", "tcp": 7000, "udp": 7001, "route": "frp" }, call: "connectInvitation(203.0.113.30)" },
            { tag: "saved paths, IPv6", offered: { "ip": "203.0.113.31", "tcp": 7000, "udp": 7001, "route": "frp",
                                                  "alt6": { "ip": "2001:2::32", "tcp": 7100, "udp": 7101 } },
              saved: "127.1.0.5", selected: 6, candidate: { "ip": "2001:2::32", "tcp": 7100, "udp": 7101, "route": "public-ipv6" },
              call: "connectDevice(127.1.0.5, 6)" }
        ]
    }

    function test_useRoute(data) {
        if (data.saved)
            testSupport.setTunnel({ "routes": { "127.1.0.5": data.offered } })
        dialog.savedEndpoint = data.saved || ""
        dialog.offered = data.offered
        dialog.result4 = r({})
        dialog.result6 = r({})
        dialog.step = "routes"
        dialog.selected = data.selected
        setupDriver.clearCalls()
        dialog.useRoute()
        const c = dialog.candidate
        for (const key of Object.keys(data.candidate))
            compare(c[key], data.candidate[key], key)
        for (const key of ["ip6", "alt6", "probe"])
            verify(!(key in c), key + " is removed")
        if (!data.saved) {
            compare(c.pair, "p", "the ticket stays")
            compare(c.cert, "c")
            compare(c.key, "invite-key-0002")
        }
        compare(setupDriver.tunnelCalls, [data.call])
        compare(dialog.step, "connecting")
    }

    function rows() {
        const column = findChild(dialog.contentItem, "routeRows")
        const found = []
        for (let i = 0; i < column.children.length; ++i) {
            const row = column.children[i]
            if (row.routeName !== undefined && row.visible)
                found.push(row)
        }
        return found
    }

    function status(row) {
        return findChild(row, "routeStatus").text
    }

    function test_rows() {
        dialog.offered = Object.assign({ "alt6": { "ip": "2001:2::30", "tcp": 7100, "udp": 7101 } }, invitation)
        dialog.step = "checking"
        dialog.open()
        let shown = rows()
        compare(shown.map(function (row) { return row.routeName }), ["IPv6 直连", "FRP 中转"])
        compare(shown.map(status), ["检测中", "检测中"])
        compare(shown[0].Accessible.name, "IPv6 直连 正在检查 TCP 握手和 UDP 回程…")
        tryVerify(function () { return dialog.opened && shown[1].y > 0 && shown[1].width > 0 })
        mouseClick(shown[1])
        compare(dialog.selected, 0, "no click during the check")
        verify(!shown[1].enabled)
        dialog.result4 = failed
        dialog.result6 = r({ "ms": 40 })
        dialog.step = "routes"
        shown = rows()
        compare(shown.map(status), ["推荐", "未通过"])
        compare(findChild(shown[1], "routeDetail").text, "TCP 通过   ·   UDP 0/3   ·   无回包")
        verify(!shown[1].enabled, "a row that is not ready ignores clicks")
        dialog.selected = 0
        mouseClick(shown[1])
        compare(dialog.selected, 0)
        mouseClick(shown[0])
        compare(dialog.selected, 6, "a ready row is chosen by a click")
        verify(shown[0].chosen)
        dialog.result4 = r({ "checked": false })
        compare(status(shown[1]), "仅 TCP")
        dialog.result4 = { "ready": true, "connected": true, "udpOk": true }
        compare(status(shown[1]), "已连接")
        dialog.result4 = r({ "ms": 60 })
        compare(status(shown[1]), "可用", "ready, not the recommended one")
        dialog.step = "import"
        compare(rows().length, 0, "no rows outside the check")
    }

    function test_publicIpv6Invitation() {
        dialog.offered = { "ip": "2001:2::30", "tcp": 7000, "udp": 7001, "key": "invite-key-0002", "route": "public-ipv6" }
        dialog.step = "checking"
        dialog.open()
        dialog.result6 = r({})
        dialog.step = "routes"
        const shown = rows()
        compare(shown.length, 1)
        compare(shown[0].routeName, "IPv6 直连")
        compare(status(shown[0]), "可用", "never 推荐 with one route")
        compare(dialog.routeHelp(), "线路已通过检测。小包延迟仅供参考，实际流畅度以串流为准。")
        dialog.result6 = failed
        compare(dialog.recommended, 0)
        compare(dialog.routeHelp(), "TCP 已通，但 UDP 无应答。请核对 UDP 映射、防火墙和邀请是否已更新。")
        dialog.result6 = { "ready": false }
        compare(dialog.routeHelp(), "请确认两端支持 IPv6，且被控端允许 TCP 和 UDP 入站。")
    }
}
