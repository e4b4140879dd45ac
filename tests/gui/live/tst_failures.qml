// Where the set-up dialog's road through the real tunnel, registry and test host stops: a server that
// falls silent after accepting (the connect wait shortened), nothing behind the tunnel, a ticket that
// the host refuses, and an invitation without a ticket.
import QtQuick
import QtTest

LiveTestCase {
    name: "Failures"

    readonly property string timeoutText: "连接超时：本机已就绪，但连不上被控端。请检查地址/端口是否正确、被控端是否在运行、口令是否一致（详见 tarnet.log）。"

    function cleanupTestCase() {
        peers.setConnectWaitMs(12000)
    }

    function device(id) {
        return ev("stackView.get(0).computerModel.deviceInfo(" + JSON.stringify(id) + ")")
    }

    function test_silentServerTimesOutAndRetryConnectsAgain() {
        const study = startPeer(1, { "silent": true })
        peers.setConnectWaitMs(2000)
        openDevices()
        invite(study, true)
        waitForStep("failed")
        compare(d("problem"), timeoutText)
        compare(steps, ["connecting", "failed"])
        verify(!ev("TarnetTunnel.running"), "the tunnel is stopped")
        compare(seen(1).connections, 1)
        compare(buttons(), ["关闭", "重试"])
        click("重试")
        tryVerify(function () { return seen(1).connections === 2 }, 10000, "重试 connects again")
        waitForStep("failed")
        compare(seen(1).handshakes, 0)
        peers.setConnectWaitMs(12000)
    }

    function test_nothingBehindTheTunnelStopsIt() {
        const study = startPeer(1, { "noHost": true })
        openDevices()
        invite(study, true)
        waitForStep("failed", 90000)
        compare(d("problem"), "无法读取被控端信息，请检查 Sunshine 服务。")
        compare(steps, ["connecting", "discovering", "failed"])
        compare(seen(1).handshakes, 1)
        verify(!ev("TarnetTunnel.running"), "the tunnel is stopped")
    }

    function test_refusedTicketAndNoTicketLeaveTheHostForPinPairing_data() {
        return [
            { tag: "the service answers NO", options: { "ticketAnswer": "no" }, ticket: true,
              problem: "自动配对授权无效或已过期。请在被控端重新生成邀请，或在设备菜单连接并使用 PIN。" },
            { tag: "an invitation without a ticket", options: {}, ticket: false, problem: "" },
        ]
    }

    function test_refusedTicketAndNoTicketLeaveTheHostForPinPairing(data) {
        const invitation = startPeer(1, data.options)
        if (!data.ticket) {
            delete invitation.pair
            delete invitation.cert
        }
        openDevices()
        invite(invitation, true)
        waitForStep("manual", 60000)
        compare(d("problem"), data.problem)
        compare(inner("dialog.messageText()"), "设备已添加。打开设备菜单选择「连接」可完成 PIN 配对。")
        compare(seen(1).ticketConnections, data.ticket ? 1 : 0)
        compare(seen(1).pairingStages, 0)
        compare(device(peers.hostId(1)).paired, false, "the host stays in the registry, unpaired")
        compare(device(peers.hostId(1)).endpoint, ev("TarnetTunnel.localServiceEndpoint"))
        verify(ev("TarnetTunnel.tunnelUp"), "the tunnel stays up")
    }
}
