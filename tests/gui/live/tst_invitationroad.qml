// The set-up dialog's road through the real tunnel, registry and test host: a pasted invitation with a
// ticket connects, finds the host behind the tunnel, pairs by the ticket and stores the route; the same
// link again reuses the running tunnel; a link for a second server asks before it drops the first.
import QtQuick
import QtTest

LiveTestCase {
    name: "InvitationRoad"

    function device(id) {
        return ev("stackView.get(0).computerModel.deviceInfo(" + JSON.stringify(id) + ")")
    }

    function test_pastedInvitationPairsByTicketThenReusesTheTunnelAndAsksBeforeASwitch() {
        const study = startPeer(1)
        openDevices()

        // A pasted "lan" invitation with a ticket; the host is not paired.
        paste(peers.linkOf(study))
        compare(d("problem"), "")
        compare(d("step"), "connecting")
        verify(shows("busyIndicator"), "the spinner shows while connecting")
        compare(buttons(), [])
        testSupport.sendKey(window, Qt.Key_Escape)
        verify(d("visible"), "Escape is ignored while connecting")
        waitUntilClosed()
        compare(steps, ["connecting", "discovering", "pairing", "done", "import"])
        compare(d("step"), "import")
        const first = seen(1)
        compare(first.handshakes, 1)
        compare(first.ticketsRedeemed, 1, "the ticket service got the ticket")
        compare(first.pairingStages, 5)
        tryVerify(function () { return device(peers.hostId(1)).paired === true }, 10000, "the host is paired")
        const endpoint = ev("TarnetTunnel.localServiceEndpoint")
        compare(device(peers.hostId(1)).endpoint, endpoint)
        verify(ev("TarnetTunnel.hasDeviceRoute(TarnetTunnel.localServiceEndpoint)"))
        compare(ev("TarnetTunnel.expectedDevice()"), peers.hostId(1))
        verify(ev("TarnetTunnel.tunnelUp"), "the tunnel stays up after the close")
        compare(ev("stackView.depth"), 1)
        verify(currentPageIs(window, "PcView"), "showConnectedDevice opened nothing")

        // The same link again: straight to "discovering" on the running tunnel, and closed, paired.
        steps = []
        paste(peers.linkOf(study))
        waitUntilClosed()
        compare(steps, ["discovering", "done", "import"])
        compare(seen(1).connections, 1, "no second connection")
        compare(seen(1).handshakes, 1, "no second handshake")
        compare(seen(1).ticketsRedeemed, 1)

        // A link for the second server while the first tunnel is up: the question names the first device.
        const lounge = startPeer(2)
        steps = []
        paste(peers.linkOf(lounge))
        compare(d("problem"), "")
        compare(d("step"), "switch")
        compare(inner("dialog.messageText()"), "设备「书房」当前已连接。要断开它并连接邀请中的设备吗？")
        compare(buttons(), ["继续当前连接", "断开并连接"])
        click("继续当前连接")
        waitUntilClosed()
        wait(1500)
        verify(ev("TarnetTunnel.tunnelUp"), "the first tunnel stays up")
        compare(ev("TarnetTunnel.localServiceEndpoint"), endpoint)
        compare(seen(2).connections, 0, "the second server hears nothing")

        // Again, and "断开并连接" connects the second server, whose host pairs by its own ticket.
        steps = []
        paste(peers.linkOf(lounge))
        compare(d("step"), "switch")
        click("断开并连接")
        waitUntilClosed()
        compare(steps, ["switch", "connecting", "discovering", "pairing", "done", "import"])
        compare(seen(2).handshakes, 1)
        compare(seen(2).ticketsRedeemed, 1)
        verify(ev("TarnetTunnel.localServiceEndpoint") !== endpoint, "the second device has its own endpoint")
        compare(ev("TarnetTunnel.expectedDevice()"), peers.hostId(2))
        tryVerify(function () { return device(peers.hostId(2)).paired === true }, 10000)
        verify(ev("TarnetTunnel.hasDeviceRoute(" + JSON.stringify(endpoint) + ")"), "the first route stays stored")

        // The device list opens the first device, whose stored route is not the running one, with the
        // tunnel down: the dialog connects by the stored secret, and the app grid opens once, after finish.
        ev("TarnetTunnel.disconnectTunnel()")
        steps = []
        ev("stackView.get(0).openDevice(" + JSON.stringify(peers.hostId(1)) + ", 'connect')")
        verify(d("visible"), "openSavedDevice opens the dialog")
        waitUntilClosed()
        compare(steps, ["connecting", "discovering", "done", "import"])
        compare(seen(1).handshakes, 2, "the stored route connects again")
        compare(ev("TarnetTunnel.localServiceEndpoint"), endpoint)
        tryVerify(function () { return currentPageIs(window, "AppView") }, 10000, "the host's app grid opens")
        compare(ev("stackView.depth"), 2, "once")
        wait(500)
        compare(ev("stackView.depth"), 2)
    }
}
