// The host's RTSP service as a test double: it answers each request with the reply scripted for its
// (method, target), records every request, and speaks one of the three transports of the protocol:
// plain TCP (one request per connection, the host closes after its reply), encrypted TCP (the same with
// each direction in one encrypted frame) and RTSP over ENet (upstream ENet; the reply's header block
// and its payload go out as two reliable packets). It binds loopback addresses only and never calls the
// client's RTSP code.
#pragma once

#include "RtspWire.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace twtest {

struct RecordedRtspRequest {
    RtspRequestText request;
    // Encrypted TCP: the frame's sequence number. A frame that failed to open is recorded with
    // decrypted = false and an empty request; it gets no reply.
    uint32_t sequenceNumber = 0;
    bool decrypted = true;
};

struct RtspScriptedReply {
    int status = 200;
    std::string reason = "OK";
    RtspHeaders headers; // sent after "CSeq", which echoes the request's
    std::string payload;
    // Sent as they are in place of the reply (over encrypted TCP: in place of the sealed frame), for
    // malformed, oversize or tampered answers. Over ENet: the only packet.
    std::optional<std::string> rawBytes;
    // Answer nothing; the connection stays open until the host stops.
    bool withhold = false;
};

class RtspTestHost {
  public:
    enum class Transport { Tcp, EncryptedTcp, Enet };

    // address: a 127.0.0.x literal.
    explicit RtspTestHost(Transport transport, std::string address = "127.0.0.1");
    ~RtspTestHost();
    RtspTestHost(const RtspTestHost&) = delete;
    RtspTestHost& operator=(const RtspTestHost&) = delete;

    // The session key of encrypted TCP.
    void setKey(const AesKey& key);
    // The reply to requests of this method and target; target "*" covers every target of the method
    // that has no reply of its own. Unscripted requests get 404 Not Found.
    void setReply(const std::string& method, const std::string& target, RtspScriptedReply reply);
    // Runs on the host's thread after a request was recorded and before its reply goes out.
    void setRequestHook(std::function<void(const RecordedRtspRequest&)> hook);

    // Binds the address at port (0: any free port) and starts serving. False when it cannot bind.
    bool start(uint16_t port = 0);
    // Stops serving and closes every connection; also done by the destructor.
    void stop();

    uint16_t port() const { return m_port; }
    std::vector<RecordedRtspRequest> requests() const;
    // Connections accepted so far (TCP connections, or ENet peers that connected).
    size_t connectionCount() const;
    // ENet: the connect data of the peers that connected, in order.
    std::vector<uint32_t> enetConnectData() const;

  private:
    void serveTcp();
    bool startEnet(uint16_t port);
    void serveEnet();
    void stopEnet();
    void handleTcpConnection(int socket);
    // Records the request, runs the hook and returns its reply.
    RtspScriptedReply answer(const RecordedRtspRequest& recorded);
    std::string replyText(const RtspScriptedReply& reply, const RtspRequestText& request,
                          bool withPayload) const;

    const Transport m_transport;
    const std::string m_address;
    uint16_t m_port = 0;
    AesKey m_key{};

    mutable std::mutex m_lock;
    std::map<std::pair<std::string, std::string>, RtspScriptedReply> m_replies;
    std::function<void(const RecordedRtspRequest&)> m_hook;
    std::vector<RecordedRtspRequest> m_requests;
    size_t m_connections = 0;
    std::vector<uint32_t> m_enetConnectData;

    int m_listenSocket = -1;
    std::vector<int> m_heldSockets;
    struct EnetServer;
    std::unique_ptr<EnetServer> m_enet;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace twtest
