// Helpers for driving our transport in tests: addresses from text, events copied out of the host, and
// pumping loops with generous real-time limits.
#pragma once

#include "EnetHost.h"
#include "EnetService.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace enettest {

// An address from numeric text (IPv4, IPv6, or IPv4-mapped "::ffff:a.b.c.d") and a port.
ENET_ADDRESS makeAddress(const char* text, uint16_t port);
uint16_t addressPort(const ENET_ADDRESS& address);
// Numeric text of the address without the port.
std::string addressText(const ENET_ADDRESS& address);
uint16_t boundPort(const ENET_HOST* host);

struct HostDeleter {
    void operator()(ENET_HOST* host) const { enetHostDestroy(host); }
};
using HostPtr = std::unique_ptr<ENET_HOST, HostDeleter>;

// A host of the family bound to text:port (null text: not bound).
HostPtr createHost(int family, const char* bindText, uint16_t port, size_t peerCount = 1,
                   size_t channelLimit = 0);

struct OurEvent {
    ENET_EVENT_TYPE type = EVENT_NONE;
    ENET_PEER* peer = nullptr;
    uint8_t channelID = 0;
    uint32_t data = 0;
    uint32_t packetFlags = 0;
    std::vector<uint8_t> payload;
};

// One enetHostService call; a received packet is copied into the event and destroyed. The service result.
int serviceOnce(ENET_HOST* host, OurEvent* event, uint32_t timeoutMs);

// Calls step until done() holds or limitMs of real time have passed; the last value of done().
bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& step, int limitMs = 10000);

std::vector<uint8_t> patternPayload(size_t length, uint32_t seed);

// Bytes the process holds on the heap now (the sanitizer's count under a sanitizer).
size_t heapInUse();

// Sends a packet of the bytes with the flags on the channel; the enetPeerSend result (the packet is
// destroyed when it was refused).
int sendBytes(ENET_PEER* peer, uint8_t channelID, const std::vector<uint8_t>& bytes, uint32_t flags);

// A simulated transport clock for the duration of a test.
class SimulatedClock {
  public:
    explicit SimulatedClock(uint32_t start);
    ~SimulatedClock();
    uint32_t now() const { return m_now; }
    void set(uint32_t now) { m_now = now; }
    void advance(uint32_t ms) { m_now += ms; }

  private:
    static uint32_t read(void* context);
    uint32_t m_now;
};

} // namespace enettest
