// The route check and choice through the real tunnel's probes: an invitation with the relay as its FRP
// route and an IPv6 server of its own is checked on both, the IPv6 route is recommended and connected,
// and its paths are stored; with the relay dropping UDP the FRP route fails its echo check.
import QtQuick
import QtTest

LiveTestCase {
    name: "RouteChoice"

    // Peer 1, started afresh (without faults), and its invitation offering the relay (IPv4, probed) and the IPv6 server.
    function choice() {
        const study = startPeer(1)
        const routes = peers.routes()
        return Object.assign(study, { "mode": "frp", "ip": routes.frp.ip, "tcp": routes.frp.tcp,
                                      "udp": routes.frp.udp, "probe": 1, "alt6": routes.ipv6 })
    }

    // The route rows top to bottom: name, status, detail, and whether each shows.
    function rows() {
        return ev("(function () { const content = tarnetSetupDialog.contentItem; let column = null;"
                  + " for (let i = 0; i < content.children.length; ++i)"
                  + "   if (content.children[i].objectName === 'routeRows') column = content.children[i];"
                  + " const rows = [];"
                  + " for (let i = 0; i < column.children.length; ++i) { const r = column.children[i];"
                  + "   if (r.routeName === undefined) continue;"
                  + "   rows.push({ 'name': r.routeName, 'status': r.status, 'y': r.y, 'visible': r.visible,"
                  + "               'detail': tarnetSetupDialog.routeDetail(r.result) }) }"
                  + " rows.sort(function (a, b) { return a.y - b.y });"
                  + " return rows.map(function (r) { return { 'name': r.name, 'status': r.status,"
                  + "   'visible': r.visible, 'detail': r.detail } }) })()")
    }

    // The route row of that family.
    function row(v6) {
        return ev("(function () { const content = tarnetSetupDialog.contentItem;"
                  + " for (let i = 0; i < content.children.length; ++i) { const column = content.children[i];"
                  + "   if (column.objectName !== 'routeRows') continue;"
                  + "   for (let j = 0; j < column.children.length; ++j)"
                  + "     if (column.children[j].objectName === " + JSON.stringify(v6 ? "route6" : "route4") + ")"
                  + "       return column.children[j] } return null })()")
    }

    function recommendations() {
        return statuses().filter(function (s) { return s.endsWith("推荐") }).length
    }

    function statuses() {
        return rows().map(function (row) { return row.name + " " + row.status })
    }

    function test_ipv6RouteRecommendedConnectedAndStoredWithItsPaths() {
        const offer = choice()
        openDevices()
        invite(offer, true)
        compare(d("step"), "checking")
        tryVerify(function () { return ev("tarnetSetupDialog.contentItem") && rows().length === 2 }, 5000)
        compare(statuses(), ["IPv6 直连 检测中", "FRP 中转 检测中"])
        waitForStep("routes", 15000)
        // Both routes answer on loopback: which one is recommended depends on their round trips.
        compare(recommendations(), 1, statuses().join(", "))
        compare(d("selected"), d("recommended"))
        testSupport.evaluate(row(true), "clicked()")
        compare(d("selected"), 6)
        click("连接 IPv6")
        waitUntilClosed()
        compare(steps, ["checking", "routes", "connecting", "discovering", "pairing", "done", "import"])
        compare(seen(1).ipv6Handshakes, 1, "the tunnel came up on the IPv6 server")
        compare(seen(1).handshakes, 0, "not through the relay")
        compare(ev("TarnetTunnel.server"), "2001:2::1")
        const paths = ev("TarnetTunnel.savedPaths(TarnetTunnel.localServiceEndpoint)")
        compare(paths.ip, offer.ip, "the route is stored with its paths")
        compare(paths.alt6.ip, "2001:2::1")
        compare(seen(1).ticketsRedeemed, 1, "the ticket pairing still runs")

        // The device menu's "重新选线" while that device's tunnel is up asks first, and not during a stream.
        const endpoint = ev("TarnetTunnel.localServiceEndpoint")
        steps = []
        ev("tarnetSetupDialog.openSaved(" + JSON.stringify(endpoint) + ", '书房', 'routes')")
        compare(d("step"), "recheck")
        ev("window.activeStream = ({ 'name': 'a stream' })")
        verify(!button("断开并检测").enabled, "disabled while a stream runs")
        ev("window.activeStream = null")
        tryVerify(function () { return button("断开并检测").enabled }, 5000)
        click("断开并检测")
        verify(!ev("TarnetTunnel.running"), "the tunnel is stopped for the check")
        compare(d("step"), "checking")
        waitForStep("routes", 15000)
        compare(recommendations(), 1, statuses().join(", "))
    }

    function test_unansweredProbesLeaveNoRouteToConnect() {
        const offer = choice()
        peers.setFaults({ "dropProbeAnswers": true })
        openDevices()
        invite(offer, true)
        waitForStep("routes", 15000)
        compare(statuses(), ["IPv6 直连 未通过", "FRP 中转 未通过"])
        compare(rows()[0].detail, "TCP 通过   ·   UDP 0/3   ·   无回包")
        compare(d("selected"), 0)
        verify(!button("连接").enabled, "nothing to connect")
        compare(seen(1).handshakes + seen(1).ipv6Handshakes, 0)
    }

    function test_relayDroppingUdpFailsTheFrpRoute() {
        const offer = choice()
        peers.setFaults({ "relayDropsUdp": true })
        openDevices()
        invite(offer, true)
        waitForStep("routes", 15000)
        const shown = rows()
        compare(shown[1].name, "FRP 中转")
        compare(shown[1].status, "未通过")
        compare(shown[1].detail, "TCP 通过   ·   UDP 0/3   ·   无回包")
        compare(shown[0].status, "推荐")
        compare(d("selected"), 6, "IPv6 is selected")
        compare(seen(1).handshakes + seen(1).ipv6Handshakes, 0, "a check starts no tunnel")
    }
}
