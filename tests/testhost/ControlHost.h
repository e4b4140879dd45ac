// The host's end of the control stream over ENet, as a test double on upstream ENet: it accepts the
// client's peer, records the connect data, opens (on the encrypted stream) and records every message
// with its type, channel and delivery, and sends scripted host messages. It can stop answering
// altogether (no acknowledgements, no service), as a host that vanished. Binds loopback only and never
// calls the client's control code.
#pragma once

#include "ControlWire.h"
#include "UpstreamEnetPeer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace twtest {

struct ControlHostOptions {
    std::string address = "127.0.0.1"; // a 127.0.0.x literal
    bool encrypted = false;
    AesKey key{};
    ControlIvForm ivForm = ControlIvForm::Tagged12;
};

struct RecordedControlMessage {
    uint16_t type = 0;
    uint8_t channel = 0;
    bool reliable = false;
    Bytes payload;
    // Encrypted stream: the packet's sequence number and the length written inside the ciphertext;
    // opened is false (type and payload empty) when the packet did not open.
    uint32_t sequenceNumber = 0;
    uint16_t innerLength = 0;
    bool opened = true;
    Bytes raw;                                     // the packet as received
    std::chrono::steady_clock::time_point arrived; // when the host took it from the transport
};

class ControlHost {
  public:
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    explicit ControlHost(ControlHostOptions options = {});
    ~ControlHost();
    ControlHost(const ControlHost&) = delete;
    ControlHost& operator=(const ControlHost&) = delete;

    // Binds the address at port (0: a free one) and starts serving. False when it cannot bind.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const { return m_port; }

    bool waitForConnection(std::chrono::milliseconds timeout = kDefaultWait) const;
    // The data of the client's connect, once connected.
    std::optional<uint32_t> connectData() const;
    bool clientDisconnected() const;
    bool waitForClientDisconnect(std::chrono::milliseconds timeout = kDefaultWait) const;

    std::vector<RecordedControlMessage> messages() const;
    std::vector<RecordedControlMessage> messages(uint16_t type) const;
    bool waitForMessages(uint16_t type, size_t count, std::chrono::milliseconds timeout = kDefaultWait) const;

    // One host message on the channel, reliable; sealed with the host's next sequence number on the
    // encrypted stream.
    void send(uint16_t type, const Bytes& payload, uint8_t channel = 0);
    // A packet as it is, unencrypted and unframed.
    void sendRaw(const Bytes& packet, uint8_t channel = 0);
    // Sends the message, pushes it out, then disconnects gracefully (the disconnect follows in a datagram
    // of its own).
    void sendThenDisconnect(uint16_t type, const Bytes& payload);
    void disconnect();
    // From now on the host neither services its socket nor acknowledges anything; returns once the host
    // thread has made its last service call.
    void stopAnswering();
    // Services again after stopAnswering: what arrived meanwhile is taken and acknowledged.
    void resumeAnswering();

  private:
    void serve();
    void record(const UpstreamEnetEvent& event);
    Bytes frame(uint16_t type, const Bytes& payload);
    void post(std::function<void(UpstreamEnetHost&)> action);

    const ControlHostOptions m_options;
    std::unique_ptr<UpstreamEnetHost> m_host;
    uint16_t m_port = 0;
    uint32_t m_hostSequence = 0; // host thread only

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<RecordedControlMessage> m_messages;
    std::optional<uint32_t> m_connectData;
    int m_peer = -1;
    bool m_clientDisconnected = false;
    std::deque<std::function<void(UpstreamEnetHost&)>> m_actions;
    bool m_silenceReached = false;

    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace twtest
