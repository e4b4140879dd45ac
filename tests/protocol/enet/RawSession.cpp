/*
 * Plays the remote side of an ENet connection step by step in one thread. acceptFromRaw fills the
 * RawSession that the later sends and acknowledgements rely on, so it comes first when the raw
 * side accepts. Each wait for the host is a serviceOnce call with time-out 0.
 */
#include "RawSession.h"

namespace enettest {

bool acceptFromRaw(ENET_HOST* host, RawUdpPeer& raw, RawSession* session, uint32_t channelCount) {
    session->raw = &raw;
    OurEvent event;
    serviceOnce(host, &event, 0);
    auto connect = raw.receive(1000);
    if (!connect || connect->commands.empty() || connect->commands[0].first() != 0x82) {
        return false;
    }
    const WireCommand& command = connect->commands[0];
    // Offsets follow the layout in WireBuilder::connect: peer index at 4, MTU at 8, connect ID at
    // 40 to 43.
    session->ourIndex = command.u16(4);
    session->ourAddress = connect->source;
    session->ourPort = connect->sourcePort;
    uint8_t connectID[4];
    std::copy(command.bytes.begin() + 40, command.bytes.begin() + 44, connectID);
    WireBuilder verify(session->ourIndex, session->tagToUs, connect->sentTime);
    // Takes reliable number 1, which is why nextPeerReliable starts at 2.
    verify.verifyConnect(1, session->rawIndex, session->tagToUs, session->tagFromUs, command.u32(8),
                         channelCount, connectID);
    session->send(verify);
    for (int i = 0; i < 100; ++i) {
        if (serviceOnce(host, &event, 0) > 0 && event.type == EVENT_CONNECT) {
            return true;
        }
    }
    return false;
}

std::vector<WireDatagram> serviceAndCollect(ENET_HOST* host, RawUdpPeer& raw, std::vector<OurEvent>* events) {
    OurEvent event;
    while (serviceOnce(host, &event, 0) > 0) {
        if (events != nullptr) {
            events->push_back(std::move(event));
        }
    }
    return raw.drain();
}

void acknowledgeAll(const RawSession& session, const WireDatagram& datagram) {
    // Acknowledgements ask for no reply, so the header needs no sent time.
    WireBuilder reply = session.datagram(std::nullopt);
    bool any = false;
    for (const auto& c : datagram.commands) {
        if (c.first() & W_FLAG_ACK) {
            reply.ack(c.channel(), c.reliable(), datagram.sentTime);
            any = true;
        }
    }
    if (any) {
        session.send(reply);
    }
}

} // namespace enettest
