/*
 * Gives transport tests their addresses, hosts, payloads and clock, so that a test can run a host
 * step by step. A host is serviced one call at a time, and a received packet is copied out and
 * freed within that call, so the peer pointer is the one part of an event that still depends on
 * the host. While a simulated clock object exists it is the transport's time source; the pumping
 * loop still measures its limit in real time.
 */
#include "EnetTestSupport.h"

#include "EnetTime.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer through these macros; Clang is asked through __has_feature, in a
// nested #if because a preprocessor without it could not parse the call.
#define TW_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TW_SANITIZER_HEAP 1
#endif
#endif
#ifdef TW_SANITIZER_HEAP
// From the sanitizer runtime's allocator interface, whose header not every compiler installs.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace enettest {

ENET_ADDRESS makeAddress(const char* text, uint16_t port) {
    ENET_ADDRESS address{};
    sockaddr_in in4{};
    sockaddr_in6 in6{};
    // Dotted IPv4 is tried first; an IPv4-mapped text fails here, parses as IPv6 below and so
    // keeps the IPv6 family.
    if (inet_pton(AF_INET, text, &in4.sin_addr) == 1) {
        in4.sin_family = AF_INET;
        enetAddressSetAddress(&address, reinterpret_cast<sockaddr*>(&in4), sizeof(in4));
    } else if (inet_pton(AF_INET6, text, &in6.sin6_addr) == 1) {
        in6.sin6_family = AF_INET6;
        enetAddressSetAddress(&address, reinterpret_cast<sockaddr*>(&in6), sizeof(in6));
    } else {
        throw std::invalid_argument(text);
    }
    enetAddressSetPort(&address, port);
    return address;
}

uint16_t addressPort(const ENET_ADDRESS& address) {
    if (address.address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address.address)->sin_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address.address)->sin6_port);
}

std::string addressText(const ENET_ADDRESS& address) {
    // The zeroed buffer makes an address of neither family come out as an empty text.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address.address)->sin_addr, text,
                  sizeof(text));
    } else if (address.address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address.address)->sin6_addr, text,
                  sizeof(text));
    }
    return text;
}

uint16_t boundPort(const ENET_HOST* host) {
    return addressPort(host->address);
}

HostPtr createHost(int family, const char* bindText, uint16_t port, size_t peerCount, size_t channelLimit) {
    ENET_ADDRESS bind{};
    if (bindText != nullptr) {
        bind = makeAddress(bindText, port);
    }
    return HostPtr(
        enetHostCreate(family, bindText != nullptr ? &bind : nullptr, peerCount, channelLimit, 0, 0));
}

int serviceOnce(ENET_HOST* host, OurEvent* event, uint32_t timeoutMs) {
    ENET_EVENT raw{};
    int result = enetHostService(host, &raw, timeoutMs);
    *event = OurEvent{};
    if (result <= 0) {
        return result;
    }
    event->type = raw.type;
    event->peer = raw.peer;
    event->channelID = raw.channelID;
    event->data = raw.data;
    if (raw.type == EVENT_RECEIVE) {
        event->packetFlags = raw.packet->flags;
        event->payload.assign(raw.packet->data, raw.packet->data + raw.packet->dataLength);
        enetPacketDestroy(raw.packet);
    }
    return result;
}

bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& step, int limitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        // The time is checked between steps, so one slow step can overrun the limit; with a limit
        // of 0 no step runs.
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        step();
    }
    return true;
}

std::vector<uint8_t> patternPayload(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    // An xorshift state of 0 would stay 0 for good; the + 1 starts seed 0 at 1 instead.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return bytes;
}

size_t heapInUse() {
#ifdef TW_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    // Blocks that malloc maps on their own are counted in hblkhd, not in uordblks, so large
    // buffers need both terms.
    return info.uordblks + info.hblkhd;
#endif
}

int sendBytes(ENET_PEER* peer, uint8_t channelID, const std::vector<uint8_t>& bytes, uint32_t flags) {
    ENET_PACKET* packet = enetPacketCreate(bytes.data(), bytes.size(), flags);
    int result = enetPeerSend(peer, channelID, packet);
    // Once accepted, the packet belongs to the transport and must not be touched here.
    if (result != 0) {
        enetPacketDestroy(packet);
    }
    return result;
}

SimulatedClock::SimulatedClock(uint32_t start) : m_now(start) {
    // The transport now holds this object's address. The destructor clears the source and restores
    // no earlier one, so the lifetimes of two clocks must not overlap.
    enetTimeSetSource(&SimulatedClock::read, this);
}

SimulatedClock::~SimulatedClock() {
    enetTimeSetSource(nullptr, nullptr);
}

uint32_t SimulatedClock::read(void* context) {
    return static_cast<SimulatedClock*>(context)->m_now;
}

} // namespace enettest
