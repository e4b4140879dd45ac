// A link that reaches the set-up dialog from outside the program: the dialog asks on "confirm" before it
// contacts anything, against the real tunnel, our tunnel server, the relay in front of it and its IPv6
// server. A link the user already agreed to during a stream connects without the question.
import QtQuick
import QtTest

LiveTestCase {
    name: "LinkQuestion"

    // Everything peer 1's servers and relay heard.
    function contacts() {
        const s = seen(1)
        return { "connections": s.connections, "ipv6Connections": s.ipv6Connections,
                 "pathChecks": s.pathChecks, "relayDatagrams": s.relayDatagrams }
    }

    function silence() {
        return { "connections": 0, "ipv6Connections": 0, "pathChecks": 0, "relayDatagrams": 0 }
    }

    function test_linkFromOutsideWaitsOnTheQuestion() {
        const study = startPeer(1)
        const routes = peers.routes()
        // A route choice: the relay as the FRP route and the IPv6 server, each probed once agreed to.
        const choice = Object.assign({}, study, { "mode": "frp", "ip": routes.frp.ip, "tcp": routes.frp.tcp,
                                                  "udp": routes.frp.udp, "probe": 1, "alt6": routes.ipv6 })
        openDevices()

        // Closed on the question: nothing is ever contacted.
        invite(choice, false)
        compare(d("step"), "confirm")
        compare(d("title"), "连接设备")
        compare(inner("dialog.messageText()"),
                "收到一条邀请链接，服务器「192.88.99.2」。只连接你信任的被控端。要连接邀请中的设备吗？")
        compare(buttons(), ["关闭", "连接"])
        click("关闭")
        waitUntilClosed()
        wait(2000)
        compare(contacts(), silence(), "a closed question contacts nothing")

        // Asked again: nothing until "连接", then the route check probes both routes.
        invite(choice, false)
        compare(d("step"), "confirm")
        wait(2000)
        compare(contacts(), silence(), "nothing is contacted before the user agreed")
        click("连接")
        compare(d("step"), "checking")
        tryVerify(function () { const s = contacts(); return s.pathChecks > 0 && s.ipv6Connections > 0 }, 10000,
                  "the route check probes both routes once agreed to")
        waitForStep("routes")
        click("关闭")
        waitUntilClosed()
        compare(seen(1).handshakes, 0, "the check alone starts no tunnel")

        // Agreed to already (during a stream): connects at once, and the host pairs by its ticket.
        steps = []
        invite(study, true)
        compare(steps[0], "connecting")
        waitUntilClosed()
        compare(steps, ["connecting", "discovering", "pairing", "done", "import"])
        compare(seen(1).handshakes, 1)
        compare(seen(1).ticketsRedeemed, 1)
    }
}
