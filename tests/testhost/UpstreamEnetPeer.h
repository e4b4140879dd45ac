// A real upstream ENet host (libenet 1.3.17, IPv4 only) as an independent peer of our transport: it speaks
// the same wire format from an implementation of its own. This header is free of upstream's headers, whose
// constant names overlap ours; include it anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace twtest {

enum class UpstreamSend { Reliable, Unreliable, Unsequenced, UnreliableFragment };

struct UpstreamEnetOptions {
    size_t peerCount = 1;
    size_t channelLimit = 0; // 0: upstream's maximum
    uint32_t mtu = 0;        // 0: upstream's default (1400)
    bool checksum = false;   // a CRC32 in every datagram; our wire format has none
    bool rangeCoder = false; // range-coder compression; our wire format has none
};

struct UpstreamEnetEvent {
    enum Type { None, Connect, Disconnect, Receive };
    Type type = None;
    int peer = -1; // index of the upstream peer
    uint8_t channelID = 0;
    uint32_t data = 0;
    bool reliable = false; // Receive: the packet came reliably
    std::vector<uint8_t> payload;
};

class UpstreamEnetHost {
  public:
    // A host bound to the IPv4 address text and port (0: any free port, see boundPort); null on failure.
    static std::unique_ptr<UpstreamEnetHost> createServer(const char* ipv4, uint16_t port,
                                                          const UpstreamEnetOptions& options = {});
    // An unbound host that connects out; null on failure.
    static std::unique_ptr<UpstreamEnetHost> createClient(const UpstreamEnetOptions& options = {});
    ~UpstreamEnetHost();
    UpstreamEnetHost(const UpstreamEnetHost&) = delete;
    UpstreamEnetHost& operator=(const UpstreamEnetHost&) = delete;

    uint16_t boundPort() const;
    // Starts connecting to ipv4:port; the peer index, or -1.
    int connect(const char* ipv4, uint16_t port, size_t channelCount, uint32_t data);
    // upstream's enet_host_service: 1 with the event filled, 0 when the time-out passed, -1 on error.
    int service(UpstreamEnetEvent* event, uint32_t timeoutMs);
    void flush();
    bool send(int peer, uint8_t channelID, const void* data, size_t length, UpstreamSend mode);
    void disconnect(int peer, uint32_t data);
    void disconnectNow(int peer, uint32_t data);
    void disconnectLater(int peer, uint32_t data);
    // Sends a throttle-configure command (number 11) to the remote side.
    void throttleConfigure(int peer, uint32_t interval, uint32_t acceleration, uint32_t deceleration);
    bool isConnected(int peer) const;
    uint32_t roundTripTime(int peer) const;

  private:
    explicit UpstreamEnetHost(void* host);
    void* m_host; // ENetHost*
};

} // namespace twtest
