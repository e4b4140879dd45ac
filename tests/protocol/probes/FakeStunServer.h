// A STUN server double on 127.0.0.1 (a free port) that answers binding requests with a chosen kind of
// reply, built from the request's transaction id: a proper XOR-MAPPED-ADDRESS answer or one of the faults
// a client must reject. It can ignore the first requests to make the client send again, and records
// every request it got.
#pragma once

#include "SocketTestSupport.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace twtest {

enum class StunReply {
    Mapped,                  // success with XOR-MAPPED-ADDRESS of mappedAddress
    MappedAfterOddAttribute, // success; a 5-byte attribute (padded to 8) comes first
    Truncated,               // 19 bytes
    BadCookie,
    ForeignTransaction,
    WrongType,        // a binding error response (0x0111)
    AttributeOverrun, // an attribute longer than the rest of the answer
    BadAddressLength, // XOR-MAPPED-ADDRESS of 12 bytes
    BadFamily,        // IPv6 family byte
    NoMappedAddress,  // success with only a SOFTWARE attribute
    Silence,          // never answers
};

class FakeStunServer {
  public:
    FakeStunServer(StunReply reply, int ignoreFirstRequests = 0);
    ~FakeStunServer();

    uint16_t port() const { return m_port; }
    // The requests received so far, each as sent.
    std::vector<std::vector<uint8_t>> requests() const;

    // The address a Mapped answer reports: 203.0.113.7, in network byte order.
    static uint32_t mappedAddress();

  private:
    void serve();
    std::vector<uint8_t> answer(const std::vector<uint8_t>& request) const;

    StunReply m_reply;
    int m_ignore;
    OwnedFd m_socket;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_requests;
    std::thread m_thread;
};

} // namespace twtest
