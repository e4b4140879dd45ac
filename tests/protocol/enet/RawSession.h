// Our host connected to a RawUdpPeer that plays the remote side by hand, for tests that look at single
// datagrams. The raw side accepts (answers our connect with a verify connect) or connects (sends a connect
// to our accepting host).
#pragma once

#include "EnetTestSupport.h"
#include "RawEnetPeer.h"

#include <optional>
#include <string>

namespace enettest {

struct RawSession {
    RawUdpPeer* raw = nullptr;
    uint16_t ourIndex = 0;         // the peer ID our host gave the connection: in the raw side's headers
    uint16_t rawIndex = 7;         // the raw side's index for us: in our headers
    uint8_t tagToUs = 1;           // connection tag of the raw side's headers
    uint8_t tagFromUs = 2;         // connection tag of our headers
    uint16_t nextPeerReliable = 2; // next reliable number of the raw side's channel 0xFF
    std::string ourAddress;        // where our datagrams come from
    uint16_t ourPort = 0;

    // A datagram to our host with the session's header.
    WireBuilder datagram(std::optional<uint16_t> sentTime) const {
        return WireBuilder(ourIndex, tagToUs, sentTime);
    }
    void send(const WireBuilder& datagram) const {
        raw->sendTo(ourAddress.c_str(), ourPort, datagram.bytes());
    }
};

// Connects our host (peer already created by enetHostConnect) to the raw peer, which answers as the
// accepting side. True once our host reported EVENT_CONNECT; its acknowledgement of the verify connect
// is still queued.
bool acceptFromRaw(ENET_HOST* host, RawUdpPeer& raw, RawSession* session, uint32_t channelCount);

// Services the host once (time-out 0) and returns what the raw side received.
std::vector<WireDatagram> serviceAndCollect(ENET_HOST* host, RawUdpPeer& raw, std::vector<OurEvent>* events);

// Acknowledges, with the sent time of its datagram, every command of the datagram that asks for it.
void acknowledgeAll(const RawSession& session, const WireDatagram& datagram);

} // namespace enettest
