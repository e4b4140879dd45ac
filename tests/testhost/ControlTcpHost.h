// The host's end of the control stream of generation 3 and 4 hosts: a TCP listener on port 47995 that
// takes one client connection, records every message (u16 LE type, u16 LE payload length, payload) and
// answers the types it was given a reply for with a 4-byte header (bytes 2-3: u16 LE reply length) and
// the reply. Binds loopback only and never calls the client's control code.
#pragma once

#include "ControlWire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twtest {

struct RecordedTcpControlMessage {
    uint16_t type = 0;
    Bytes payload;
};

class ControlTcpHost {
  public:
    static constexpr uint16_t kPort = 47995;
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    explicit ControlTcpHost(std::string address);
    ~ControlTcpHost();
    ControlTcpHost(const ControlTcpHost&) = delete;
    ControlTcpHost& operator=(const ControlTcpHost&) = delete;

    // Messages of this type get a reply of these bytes (after the 4-byte header).
    void setReply(uint16_t type, Bytes reply);
    // Messages of this type get a header announcing `announced` bytes, then only the bytes given, and
    // the connection is closed: a short reply.
    void setTruncatedReply(uint16_t type, uint16_t announced, Bytes reply);

    bool start();
    void stop();

    std::vector<RecordedTcpControlMessage> messages() const;
    std::vector<RecordedTcpControlMessage> messages(uint16_t type) const;
    bool waitForMessages(uint16_t type, size_t count, std::chrono::milliseconds timeout = kDefaultWait) const;
    size_t connectionCount() const;

  private:
    struct Reply {
        uint16_t announced;
        Bytes bytes;
        bool closeAfter;
    };
    void serve();
    void handleConnection(int socket);

    const std::string m_address;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<uint16_t, Reply> m_replies;
    std::vector<RecordedTcpControlMessage> m_messages;
    size_t m_connections = 0;
    int m_listenSocket = -1;
    std::atomic<int> m_clientSocket{-1};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace twtest
