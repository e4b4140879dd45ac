/*
 * Gives a host a connected peer with no remote end: the connect is sent to a loopback socket, and
 * a hand-built verify goes straight into the incoming handler. Each datagram set here bears that
 * socket's address as its sender, the same one the peer was connected to.
 */
#include "EnetFuzzPeer.h"

#include "EnetIncoming.h"
#include "EnetService.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

ENET_ADDRESS fuzzSinkAddress() {
    // Runs once; the descriptor stays open so the port remains bound for the whole process.
    static ENET_ADDRESS address = [] {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in in4{};
        in4.sin_family = AF_INET;
        in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(in4);
        bind(fd, reinterpret_cast<sockaddr*>(&in4), length);
        // Binding to port 0 lets the system choose, so the real port is read back.
        getsockname(fd, reinterpret_cast<sockaddr*>(&in4), &length);
        ENET_ADDRESS a{};
        enetAddressSetAddress(&a, reinterpret_cast<sockaddr*>(&in4), length);
        return a;
    }();
    return address;
}

void setReceivedDatagram(ENET_HOST* host, const std::vector<uint8_t>& datagram) {
    // Only a pointer is kept, so the vector must outlive the handling.
    host->receivedData = datagram.data();
    host->receivedDataLength = datagram.size();
    host->receivedAddress = fuzzSinkAddress();
}

void deliverDatagram(ENET_HOST* host, const std::vector<uint8_t>& datagram) {
    setReceivedDatagram(host, datagram);
    ENET_EVENT event{};
    handleIncomingCommands(host, &event);
}

ENET_PEER* connectFuzzPeer(ENET_HOST* host, uint8_t tags) {
    ENET_ADDRESS address = fuzzSinkAddress();
    ENET_PEER* peer = enetHostConnect(host, &address, 4, 0);
    enetHostFlush(host);
    uint8_t verify[4 + 44] = {};
    // The sent-time flag makes the header four bytes, hence the command at offset 4.
    writeBe16(verify, ENET_PROTOCOL_HEADER_FLAG_SENT_TIME | peer->incomingPeerID);
    uint8_t* c = verify + 4;
    c[0] = CMD_VERIFY_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    c[1] = ENET_PROTOCOL_PEER_CHANNEL;
    writeBe16(c + 2, 1);
    writeBe16(c + 4, 0);
    // Tags 10 gives 2 here and 1 below.
    c[6] = tags & 7;
    c[7] = (tags >> 3) & 7;
    writeBe32(c + 8, 1400);
    writeBe32(c + 12, 65536);
    writeBe32(c + 16, 4);
    writeBe32(c + 28, peer->packetThrottleInterval);
    writeBe32(c + 32, peer->packetThrottleAcceleration);
    writeBe32(c + 36, peer->packetThrottleDeceleration);
    // Copied in host byte order, unlike the fields above.
    memcpy(c + 40, &peer->connectID, 4);
    deliverDatagram(host, std::vector<uint8_t>(verify, verify + sizeof(verify)));
    return peer;
}
