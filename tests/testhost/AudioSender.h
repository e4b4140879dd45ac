// The host's audio port as a test double: a UDP socket on a loopback address that records the client's
// audio pings, learns the client's address from the first one (as a host does), and sends it audio
// datagrams (AudioPacketizer) after a script has dropped or delayed some of them.
#pragma once

#include "AudioPacketizer.h"
#include "PingedUdpPort.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace twtesthost {

struct AudioSendScript {
    // Datagrams never sent.
    std::function<bool(const AudioDatagram&)> dropIf;
    // Datagrams sent one place later: after the datagram that follows them.
    std::function<bool(const AudioDatagram&)> delayIf;
};

// The order in which the network delivers the datagrams under the script.
std::vector<AudioDatagram> applyAudioScript(const std::vector<AudioDatagram>& datagrams,
                                            const AudioSendScript& script);

class AudioSender {
  public:
    // address: a 127.0.0.x literal.
    explicit AudioSender(std::string address = "127.0.0.1");
    AudioSender(const AudioSender&) = delete;
    AudioSender& operator=(const AudioSender&) = delete;

    // Binds address:port (0: any free port) and starts recording pings. False when it cannot bind.
    bool start(uint16_t port = 0) { return m_udp.start(m_address, port); }
    uint16_t port() const { return m_udp.port(); }

    // Waits until a ping has told the client's address. False on time-out.
    bool waitForClient(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return m_udp.waitForClient(timeout);
    }
    // Every ping received so far, in order.
    std::vector<std::vector<uint8_t>> pings() const { return m_udp.pings(); }

    // Sends the datagrams to the client under the script, gap apart (the host paces its packets; the gap
    // keeps a burst from overrunning the client's receive buffer). False when a send fails.
    bool send(const std::vector<AudioDatagram>& datagrams, const AudioSendScript& script = {},
              std::chrono::microseconds gap = std::chrono::microseconds(500));
    bool sendRaw(const std::vector<uint8_t>& bytes) { return m_udp.sendRaw(bytes); }

  private:
    std::string m_address;
    PingedUdpPort m_udp;
};

} // namespace twtesthost
