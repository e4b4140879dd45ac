// The tunnel UDP receive path's checks with a known session key. The input chooses each datagram's type,
// stream id, counter, payload and whether it is signed (most are), or gives raw bytes, so most datagrams
// pass the tag and reach the replay windows. Invariants: only authentic data is accepted, accepted data
// sent again at once is a duplicate, and windows exist only for the stream ids of authentic data.
#include "TunnelDatagrams.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <set>

namespace {

const uint8_t KEY_MATERIAL[TUNNEL_SESSION_KEY_SIZE] = {0x5a, 0x11, 0x3c, 0x90, 1,  2,  3,  4,  5,  6,  7,
                                                       8,    9,    10,   11,   12, 13, 14, 15, 16, 17, 18,
                                                       19,   20,   21,   22,   23, 24, 25, 26, 27, 28};

void require(bool condition) {
    if (!condition) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TunnelDatagramKey key;
    if (!key.valid()) {
        require(key.setKey(KEY_MATERIAL));
    }
    FuzzedDataProvider input(data, size);
    std::map<uint16_t, ReplayWindow> windows;
    std::set<uint16_t> authenticStreams;
    std::vector<uint8_t> datagram;
    while (input.remaining_bytes() > 0) {
        uint8_t choice = input.ConsumeIntegral<uint8_t>();
        if (choice < 16) {
            datagram = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 1536));
        } else {
            uint8_t type =
                choice < 160 ? TUNNEL_DATAGRAM_DATA : (choice < 200 ? TUNNEL_DATAGRAM_ACK : choice & 7);
            uint16_t streamId = input.ConsumeIntegralInRange<uint16_t>(0, 7);
            uint32_t counter = input.ConsumeIntegral<uint32_t>();
            std::vector<uint8_t> payload = input.ConsumeBytes<uint8_t>(
                input.ConsumeIntegralInRange<size_t>(0, TUNNEL_DATAGRAM_MAX_PAYLOAD));
            require(key.encode(type, streamId, counter, payload.data(), payload.size(), &datagram));
            if (choice >= 240 && !datagram.empty()) {
                datagram[input.ConsumeIntegralInRange<size_t>(0, datagram.size() - 1)] ^=
                    input.ConsumeIntegralInRange<uint8_t>(1, 255);
            }
        }
        TunnelDatagramHeader header;
        DatagramVerdict verdict =
            checkReceivedDatagram(key, windows, datagram.data(), datagram.size(), &header);
        bool authentic = key.verify(datagram.data(), datagram.size()) && header.sessionId == key.sessionId();
        switch (verdict) {
        case DatagramVerdict::Ack:
            require(authentic && header.type == TUNNEL_DATAGRAM_ACK);
            break;
        case DatagramVerdict::Data:
            require(authentic && header.type == TUNNEL_DATAGRAM_DATA);
            // The same datagram again is a duplicate at once.
            require(checkReceivedDatagram(key, windows, datagram.data(), datagram.size(), &header) ==
                    DatagramVerdict::Duplicate);
            authenticStreams.insert(header.streamId);
            break;
        case DatagramVerdict::Duplicate:
        case DatagramVerdict::Refused:
            require(authentic && header.type == TUNNEL_DATAGRAM_DATA);
            authenticStreams.insert(header.streamId);
            break;
        case DatagramVerdict::BadTag:
            require(!authentic);
            break;
        case DatagramVerdict::NoKey:
            abort();
        case DatagramVerdict::WrongSession:
        case DatagramVerdict::Ignored:
            break;
        }
        require(windows.size() == authenticStreams.size());
    }
    return 0;
}
