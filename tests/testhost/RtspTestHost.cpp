/*
 * Plays an RTSP server that records each request and answers it from a table of scripted replies,
 * over plain TCP, encrypted TCP or ENet. start() opens the transport and runs serveTcp() or
 * serveEnet() on one thread, which handles requests one after the other. Both paths turn the
 * received bytes into a RecordedRtspRequest and pass it to answer(), which stores it, picks the
 * reply and runs the hook. Script, key and recordings are shared with the test under m_lock; the
 * held sockets and the ENet state belong to the serving thread until stop() has joined it.
 */
#include "RtspTestHost.h"

#include "UpstreamEnetPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace twtest {

namespace {

// The longest one poll or service call waits, and so about how long an idle serving loop takes to
// notice m_stopping.
constexpr int kServiceSliceMs = 20;
// How long the host waits for the rest of a request before it gives the connection up.
constexpr int kRequestReadLimitMs = 10000;

bool sendEverything(int socket, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // send() may take just a part of the data, hence the loop. MSG_NOSIGNAL turns a client
        // that has gone into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads until complete(data) gives the length of a whole unit, the peer closes, or the limit passes.
template <typename Complete> std::optional<std::string> readUnit(int socket, Complete complete) {
    std::string data;
    for (int waited = 0; waited < kRequestReadLimitMs;) {
        if (std::optional<size_t> length = complete(data)) {
            return data.substr(0, *length);
        }
        pollfd entry{socket, POLLIN, 0};
        int ready = ::poll(&entry, 1, kServiceSliceMs);
        if (ready < 0) {
            return std::nullopt;
        }
        if (ready == 0) {
            // Only slices without data count, so 10000 / 20 = 500 of them end the wait. m_stopping
            // is not looked at here, so stop() can be held up that long by a half-sent request.
            waited += kServiceSliceMs;
            continue;
        }
        char buffer[4096];
        ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return std::nullopt;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    return std::nullopt;
}

std::optional<size_t> encryptedFrameLength(const std::string& data) {
    if (data.size() < 24) {
        return std::nullopt;
    }
    uint32_t typeAndLength = 0;
    for (int i = 0; i < 4; ++i) {
        // The first four bytes are a big-endian number; going through unsigned char keeps bytes
        // above 127 from being sign-extended into the upper bits.
        typeAndLength = (typeAndLength << 8) | static_cast<unsigned char>(data[i]);
    }
    // The top bit is not part of the length and is masked off: 0x80000064 gives 100, so the whole
    // frame is 24 + 100 = 124 bytes.
    size_t length = 24 + (typeAndLength & 0x7FFFFFFFu);
    if (data.size() < length) {
        return std::nullopt;
    }
    return length;
}

} // namespace

RtspTestHost::RtspTestHost(Transport transport, std::string address)
    : m_transport(transport), m_address(std::move(address)) {}

RtspTestHost::~RtspTestHost() {
    stop();
}

void RtspTestHost::setKey(const AesKey& key) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_key = key;
}

void RtspTestHost::setReply(const std::string& method, const std::string& target, RtspScriptedReply reply) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A second reply for the same method and target replaces the first. The target * serves every
    // target of that method that has no entry of its own.
    m_replies[{method, target}] = std::move(reply);
}

void RtspTestHost::setRequestHook(std::function<void(const RecordedRtspRequest&)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hook = std::move(hook);
}

std::vector<RecordedRtspRequest> RtspTestHost::requests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

size_t RtspTestHost::connectionCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections;
}

std::vector<uint32_t> RtspTestHost::enetConnectData() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_enetConnectData;
}

bool RtspTestHost::start(uint16_t port) {
    if (m_transport == Transport::Enet) {
        // The ENet host exists before its thread starts, since serveEnet() takes a reference to it
        // right away.
        if (!startEnet(port)) {
            return false;
        }
        m_thread = std::thread([this] { serveEnet(); });
        return true;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) != 1) {
        return false;
    }
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0) {
        ::close(listener);
        return false;
    }
    // Reads back the bound address, so that m_port is the real port also when port 0 was asked
    // for.
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_listenSocket = listener;
    m_thread = std::thread([this] { serveTcp(); });
    return true;
}

void RtspTestHost::stop() {
    m_stopping.store(true);
    // Everything below is used by the serving thread without a lock, so it may be released only
    // after the join.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listenSocket >= 0) {
        ::close(m_listenSocket);
        m_listenSocket = -1;
    }
    // Connections whose reply was withheld stay open until here, so their clients see no close
    // before the host stops.
    for (int socket : m_heldSockets) {
        ::close(socket);
    }
    m_heldSockets.clear();
    stopEnet();
}

RtspScriptedReply RtspTestHost::answer(const RecordedRtspRequest& recorded) {
    std::function<void(const RecordedRtspRequest&)> hook;
    // What a request without a scripted reply gets.
    RtspScriptedReply reply{404, "Not Found", {}, {}, std::nullopt, false};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(recorded);
        // The hook is copied and run after the lock is released, so it may call setReply() or
        // requests() on this host without a deadlock. As the reply has been picked by then, a
        // setReply() from the hook takes effect from the next request on.
        hook = m_hook;
        const RtspRequestText& request = recorded.request;
        auto exact = m_replies.find({request.method, request.target});
        auto any = m_replies.find({request.method, "*"});
        if (exact != m_replies.end()) {
            reply = exact->second;
        } else if (any != m_replies.end()) {
            reply = any->second;
        }
    }
    if (hook) {
        hook(recorded);
    }
    return reply;
}

std::string RtspTestHost::replyText(const RtspScriptedReply& reply, const RtspRequestText& request,
                                    bool withPayload) const {
    // The client's CSeq is copied into the response, so that it can match the response to its
    // request.
    return buildRtspResponseText(reply.status, reply.reason, request.header("CSeq"), reply.headers,
                                 reply.payload, withPayload);
}

void RtspTestHost::serveTcp() {
    while (!m_stopping.load()) {
        pollfd entry{m_listenSocket, POLLIN, 0};
        if (::poll(&entry, 1, kServiceSliceMs) <= 0) {
            continue;
        }
        int socket = ::accept4(m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_connections;
        }
        // Runs to its end before the next accept, so further clients wait in the listen queue.
        handleTcpConnection(socket);
    }
}

// Serves one request per connection: read, open the frame if encrypted, parse, answer, close.
void RtspTestHost::handleTcpConnection(int socket) {
    RecordedRtspRequest recorded;
    AesKey key;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copied once, so the request is opened and its reply sealed with the same key even if
        // setKey() is called in between.
        key = m_key;
    }
    bool encrypted = m_transport == Transport::EncryptedTcp;
    std::optional<std::string> unit =
        encrypted ? readUnit(socket, encryptedFrameLength) : readUnit(socket, rtspRequestLength);
    if (!unit) {
        ::close(socket);
        return;
    }
    std::string text = *unit;
    if (encrypted) {
        std::optional<OpenedRtspFrame> opened = openRtspFrame(key, 'C', text);
        if (!opened) {
            recorded.decrypted = false;
            // A frame that cannot be opened is still recorded, with decrypted false, so the test
            // can see the attempt. The reply is ignored and the connection closed. Text that does
            // not parse is closed without a record.
            answer(recorded);
            ::close(socket);
            return;
        }
        recorded.sequenceNumber = opened->sequenceNumber;
        text = opened->plaintext;
    }
    std::optional<RtspRequestText> request = parseRtspRequestText(text);
    if (!request) {
        ::close(socket);
        return;
    }
    recorded.request = *request;
    RtspScriptedReply reply = answer(recorded);
    if (reply.withhold) {
        // Left open on purpose: the client gets neither an answer nor a close and has to run into
        // its own time-out.
        m_heldSockets.push_back(socket);
        return;
    }
    std::string bytes;
    if (reply.rawBytes) {
        // Raw bytes go out as scripted, without sealing even on the encrypted transport, which
        // lets a test send a malformed reply.
        bytes = *reply.rawBytes;
    } else {
        bytes = replyText(reply, recorded.request, true);
        if (encrypted) {
            // The reply carries the request's sequence number. Frames from the client are opened
            // with C and those of the host sealed with H, so the two directions must not be mixed
            // up.
            bytes = sealRtspFrame(key, recorded.sequenceNumber, 'H', bytes);
        }
    }
    sendEverything(socket, bytes);
    ::close(socket);
}

// The request whose header packet announced a payload that has not arrived yet.
struct RtspTestHost::EnetServer {
    std::unique_ptr<UpstreamEnetHost> host;
    // One slot for the whole host, not one per peer, so a header packet and its payload must
    // follow each other without another peer's request between them.
    std::optional<RtspRequestText> awaitingPayload;
};

bool RtspTestHost::startEnet(uint16_t port) {
    UpstreamEnetOptions options;
    options.peerCount = 4;
    options.channelLimit = 1;
    std::unique_ptr<UpstreamEnetHost> host = UpstreamEnetHost::createServer(m_address.c_str(), port, options);
    if (host == nullptr) {
        return false;
    }
    m_port = host->boundPort();
    m_enet = std::make_unique<EnetServer>();
    m_enet->host = std::move(host);
    return true;
}

void RtspTestHost::stopEnet() {
    m_enet.reset();
}

void RtspTestHost::serveEnet() {
    UpstreamEnetHost& host = *m_enet->host;
    while (!m_stopping.load()) {
        UpstreamEnetEvent event;
        // Zero means that nothing happened within the slice and a negative value an error; both
        // lead back to the check of m_stopping.
        if (host.service(&event, kServiceSliceMs) <= 0) {
            continue;
        }
        if (event.type == UpstreamEnetEvent::Connect) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_connections;
            m_enetConnectData.push_back(event.data);
            continue;
        }
        if (event.type == UpstreamEnetEvent::Disconnect) {
            // Drops a half-received request, or the first packet of the next connection would be
            // taken for its payload.
            m_enet->awaitingPayload.reset();
            continue;
        }
        if (event.type != UpstreamEnetEvent::Receive) {
            continue;
        }
        std::string data(event.payload.begin(), event.payload.end());

        RecordedRtspRequest recorded;
        // The previous packet announced a payload, so this one is taken whole as that payload,
        // without parsing it or checking it against the announced length.
        if (m_enet->awaitingPayload) {
            recorded.request = *m_enet->awaitingPayload;
            recorded.request.payload = data;
            m_enet->awaitingPayload.reset();
        } else {
            std::optional<RtspRequestText> request = parseRtspRequestText(data);
            if (!request) {
                continue;
            }
            std::optional<std::string> length = request->header("Content-length");
            // A header packet with Content-length 120 and no payload is kept, and the answer waits
            // for the next packet. If the payload came along, or the length is 0 or not a number,
            // the request is answered at once.
            if (length && strtoul(length->c_str(), nullptr, 10) > 0 && request->payload.empty()) {
                m_enet->awaitingPayload = *request;
                continue;
            }
            recorded.request = *request;
        }

        RtspScriptedReply reply = answer(recorded);
        if (reply.withhold) {
            continue;
        }
        auto sendPacket = [&](const std::string& bytes) {
            // Channel 0 is the only one, as startEnet() limits the host to one channel; reliable
            // packets on it arrive in the order they are sent.
            host.send(event.peer, 0, bytes.data(), bytes.size(), UpstreamSend::Reliable);
        };
        if (reply.rawBytes) {
            sendPacket(*reply.rawBytes);
        } else {
            // Over ENet the response mirrors the request's form: the header text in one packet and
            // the payload, if there is one, in a second.
            sendPacket(replyText(reply, recorded.request, false));
            if (!reply.payload.empty()) {
                sendPacket(reply.payload);
            }
        }
        host.flush();
    }
}

} // namespace twtest
