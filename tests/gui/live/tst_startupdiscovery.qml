// The silent start-up discovery over the real tunnel and registry: with the tunnel already up when the
// window opens, the host behind it is added without the dialog showing and its id is remembered; a
// program started with an invitation link (autoConnect false) adds nothing.
import QtQuick
import QtTest
import TarnetTunnel 1.0

LiveTestCase {
    name: "StartupDiscovery"

    function device(id) {
        return ev("stackView.get(0).computerModel.deviceInfo(" + JSON.stringify(id) + ")")
    }

    function test_hostBehindARunningTunnelIsAddedSilentlyOnce() {
        const study = startPeer(1)
        // Without a ticket: the discovery alone adds the host.
        delete study.pair
        delete study.cert
        compare(TarnetTunnel.connectInvitation(study), "")
        tryVerify(function () { return TarnetTunnel.tunnelUp }, 15000, "the tunnel comes up")
        compare(TarnetTunnel.expectedDevice(), "")

        // Started with a link: nothing is added, and the host hears nothing.
        window = openMainWindow({ "initialView": "qrc:/gui/PcView.qml", "invitationStartup": true })
        compare(d("autoConnect"), false)
        wait(2500)
        compare(seen(1).requests, [], "nothing asks the host")
        compare(device(peers.hostId(1)), {})
        testSupport.closeMainWindow()

        // A plain start: the host is added without the dialog and its id remembered.
        openDevices()
        tryVerify(function () { return device(peers.hostId(1)).endpoint === TarnetTunnel.localServiceEndpoint },
                  30000, "the host behind the tunnel is added")
        verify(!d("visible"), "without the dialog")
        compare(steps, [])
        tryCompare(TarnetTunnel, "routesRevision", 1, 5000)
        compare(TarnetTunnel.expectedDevice(), peers.hostId(1), "its id is remembered")
        compare(d("startupDiscovery"), false)
        // Later ticks add nothing more: the registry holds the one host.
        wait(2500)
        compare(ev("stackView.get(0).computerModel.rowCount()"), 1)
    }
}
