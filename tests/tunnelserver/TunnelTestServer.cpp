/*
 * Serves one client at a time: a handshake of nonce, token and session key over TCP, then a relay
 * between the client's streams and flows and their TCP and UDP targets. One thread does this in
 * run(), and it keeps reading the UDP sockets while it waits for a connection or a handshake
 * frame. UDP payloads arrive as datagrams or as TCP frames and meet in udpPayloadFromClient();
 * answers return the way the flow's latest payload came. Other threads read results and leave
 * requests under m_lock, and a write to m_wake cuts a poll on it short. start() comes first, and
 * stop() joins the thread before closing sockets.
 */
#include "TunnelTestServer.h"

#include "SocketTestSupport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>

namespace tunnelserver {

namespace {

constexpr size_t READ_BYTES = 64 * 1024;
// The server stops reading its targets while this much waits for the client.
constexpr size_t CLIENT_BACKLOG_LIMIT = 1u << 20;
// Limit for the whole wait for one frame, not for each read.
constexpr int HANDSHAKE_READ_TIMEOUT_MS = 20000;
// Longest sleep of one poll in readFrame(), waitForClientToGo() and relay(). The first two do not
// poll m_wake, so this is also how long a stop or close request may go unseen there.
constexpr int SLICE_MS = 100;

void setNonBlocking(int socket) {
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL, 0) | O_NONBLOCK);
}

// A connected socket to the target, or -1.
int connectTarget(const RelayTarget& target) {
    try {
        // makeAddress may throw; the catch turns that into -1, so a bad target looks to the caller
        // like a refused connection.
        twtest::SocketAddress address = twtest::makeAddress(target.address, target.port);
        int socket = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            return -1;
        }
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
            close(socket);
            return -1;
        }
        // Set only after connect, which therefore blocks the server thread until the result is
        // final. From here on, relay() relies on recv and send returning EAGAIN.
        setNonBlocking(socket);
        return socket;
    } catch (const std::exception&) {
        return -1;
    }
}

// Sends the pending bytes of a byte queue without blocking. False on a send error.
bool flushQueue(int socket, std::vector<uint8_t>& queue, size_t& sent) {
    while (sent < queue.size()) {
        // MSG_NOSIGNAL makes a closed peer an ordinary send error; without it SIGPIPE could end
        // the process.
        ssize_t n = send(socket, queue.data() + sent, queue.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The socket buffer is full. The rest stays queued, the result is still true, and the
        // caller tries again when poll reports POLLOUT.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    // The sent prefix is normally left in place, since erasing it after each partial send would
    // move the remaining bytes every time. It is cut once it exceeds 1 MiB: with 3 MiB queued and
    // 2 MiB sent, 1 MiB remains and sent returns to 0.
    if (sent == queue.size()) {
        queue.clear();
        sent = 0;
    } else if (sent > CLIENT_BACKLOG_LIMIT) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(sent));
        sent = 0;
    }
    return true;
}

sa_family_t familyOf(const std::string& literal) {
    return twtest::makeAddress(literal).storage.ss_family;
}

// Picks the second UDP address so that the server listens on both IPv4 and IPv6. Without a
// configured one, an IPv4 main address gets ::1 and an IPv6 one gets 127.0.0.1. A configured
// address of the same family throws, which start() reports as its error.
std::string otherFamilyAddress(const ServerOptions& options) {
    bool ipv6 = familyOf(options.address) == AF_INET6;
    std::string other =
        options.udpOtherAddress.empty() ? (ipv6 ? "127.0.0.1" : "::1") : options.udpOtherAddress;
    if ((familyOf(other) == AF_INET6) == ipv6) {
        throw std::runtime_error("the second UDP address " + other + " must be of the other family");
    }
    return other;
}

// One UDP socket on each address, on one port: port, or else one the system chose for the first that is
// also free on the second.
std::array<twtest::OwnedFd, 2> bindUdpPair(const std::string (&addresses)[2], uint16_t port) {
    for (int attempt = 0;; ++attempt) {
        twtest::OwnedFd first = twtest::bindUdp(addresses[0], port);
        try {
            twtest::OwnedFd second = twtest::bindUdp(addresses[1], twtest::localPort(first.get()));
            return {std::move(first), std::move(second)};
        } catch (const std::exception&) {
            // With port 0 the system's choice for the first address may be taken on the second, so
            // a new port is tried, 21 attempts in all (0 to 20). A fixed port cannot change, so
            // its first failure is final. A failure to bind the first address is never retried.
            if (port != 0 || attempt == 20) {
                throw;
            }
        }
    }
}

} // namespace

// One UDP flow of the current connection, kept by its stream id. The socket stays -1 until a
// payload names a port that has a target. viaTcp holds the way the latest payload came and so the
// way answers go back; seen holds the datagram counters already received, to detect duplicates.
struct TunnelTestServer::UdpUpstream {
    int socket = -1;
    bool viaTcp = false;
    std::set<uint32_t> seen;
};

// One open TCP stream. Bytes of queue before sent have already gone to the target. closing means
// that the client has closed the stream while bytes were still queued: they are delivered first,
// and nothing more is read from the target.
struct TunnelTestServer::Target {
    int socket = -1;
    std::vector<uint8_t> queue;
    size_t sent = 0;
    bool closing = false;
};

TunnelTestServer::TunnelTestServer(ServerOptions options) : m_options(std::move(options)) {}

TunnelTestServer::~TunnelTestServer() {
    stop();
}

// Binds all sockets as owned locals first and releases them into the raw members only when all of
// them exist. The thread starts last, because run() uses the sockets and m_wake without a lock.
bool TunnelTestServer::start(std::string* error) {
    try {
        twtest::OwnedFd listener = twtest::listenTcp(m_options.address, m_options.port, 16);
        const std::string addresses[2] = {m_options.address, otherFamilyAddress(m_options)};
        std::array<twtest::OwnedFd, 2> udp = bindUdpPair(addresses, m_options.udpPort);
        // A second pair of sockets on ports of their own, used to answer from a port the client
        // did not send to.
        std::array<twtest::OwnedFd, 2> other = {twtest::bindUdp(addresses[0], 0),
                                                twtest::bindUdp(addresses[1], 0)};
        // Read back from the sockets, since a configured port of 0 leaves the choice to the
        // system. Both addresses share m_udpPort.
        m_port = twtest::localPort(listener.get());
        m_udpPort = twtest::localPort(udp[0].get());
        m_listener = listener.release();
        for (int i = 0; i < 2; ++i) {
            // Room for bursts while the server's one thread is busy elsewhere.
            int buffer = 4 << 20;
            setsockopt(udp[i].get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
            // udpFromClient() reads until recvfrom fails, so a blocking socket would hang the
            // server thread once the queue is empty.
            setNonBlocking(udp[i].get());
            setNonBlocking(other[i].get());
            m_udp[i] = udp[i].release();
            m_udpOther[i] = other[i].release();
        }
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    // The eventfd adds up writes until one read clears them, so several requests may cost a single
    // wake. Non-blocking, because run() reads it even when nothing was written.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread(&TunnelTestServer::run, this);
    return true;
}

void TunnelTestServer::stop() {
    // Makes a second call, a call after a failed start and the destructor after an explicit stop()
    // do nothing.
    if (!m_thread.joinable()) {
        return;
    }
    // Set before the wake, so that the woken thread already sees it.
    m_stop = true;
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
    // The descriptors are closed only after the join, as the thread polls them until it returns.
    m_thread.join();
    close(m_listener);
    close(m_wake);
    for (int i = 0; i < 2; ++i) {
        close(m_udp[i]);
        close(m_udpOther[i]);
    }
}

void TunnelTestServer::changed() {
    m_changed.notify_all();
}

// Queues raw bytes that the next relay() pass puts, without adding a frame header, behind whatever
// already waits for the client. run() clears the queue when it accepts a connection, so bytes
// given earlier do not reach that connection.
void TunnelTestServer::inject(const std::vector<uint8_t>& bytes) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_injected.insert(m_injected.end(), bytes.begin(), bytes.end());
    }
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
}

// While stalled, relay() stops reading from the client but goes on sending to it. The next
// accepted connection starts unstalled.
void TunnelTestServer::setStalled(bool stalled) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stalled = stalled;
    }
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
}

// Ends the current connection from relay() or waitForClientToGo(). A handshake in progress does
// not look at the request, so it takes effect only after that. Accepting the next connection
// clears it.
void TunnelTestServer::closeConnection() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closeRequested = true;
    }
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
}

// Needs no wake: the faults are looked up for each datagram as it is handled.
void TunnelTestServer::setUdpFaults(const UdpFaults& faults) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_udpFaults = faults;
}

// relay() sends these bytes exactly as given, with no header or tag added. They are discarded if
// no client address is known in the pass that picks them up.
void TunnelTestServer::sendDatagramToClient(const std::vector<uint8_t>& datagram) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_datagramsToClient.push_back(datagram);
    }
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof(one));
}

// Returns a copy under the lock, since a handshake on the server thread may replace the key.
SessionKey TunnelTestServer::sessionKey() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessionKey;
}

bool TunnelTestServer::clientUdpKnown() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Length 0 stands for no address yet. A handshake sets it back to 0 when it stores a new
    // session key.
    return m_clientUdpLength != 0;
}

std::string TunnelTestServer::clientUdpAddress() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clientUdpLength != 0 ? twtest::addressLiteral(m_clientUdp) : std::string();
}

int TunnelTestServer::probesSeen() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_probes;
}

int TunnelTestServer::acksSent() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_acks;
}

int TunnelTestServer::udpRejected() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_udpRejected;
}

int TunnelTestServer::udpDuplicates() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_udpDuplicates;
}

int TunnelTestServer::pathChecksAnswered() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pathChecksAnswered;
}

int TunnelTestServer::pathChecksRefused() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pathChecksRefused;
}

// Includes payloads for ports without a target, but not duplicate datagrams.
std::vector<UdpSeen> TunnelTestServer::udpData() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_udpData;
}

int TunnelTestServer::udpAnswersDirect() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_udpAnswersDirect;
}

int TunnelTestServer::udpAnswersViaTcp() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_udpAnswersViaTcp;
}

// Builds one datagram for the client's latest address, with the active faults applied. Everything
// shared is copied under the lock first, so building and sending run without it. The caller must
// not hold m_lock.
void TunnelTestServer::datagramToClient(uint8_t type, uint16_t streamId,
                                        const std::vector<uint8_t>& payload) {
    UdpFaults faults;
    SessionKey key;
    sockaddr_storage to{};
    socklen_t toLength = 0;
    int index = 0;
    uint32_t counter = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        faults = m_udpFaults;
        key = m_sessionKey;
        to = m_clientUdp;
        toLength = m_clientUdpLength;
        index = m_clientUdpIndex;
        // The counter advances even if nothing is sent. After three answers held back by
        // dropAllToClient, the next one the client gets is four above the last it saw. It is not
        // reset for a new connection.
        counter = ++m_udpCounter;
    }
    if (toLength == 0 || faults.dropAllToClient) {
        return;
    }
    if (faults.wrongSessionId) {
        // Changes only the local copy; m_sessionKey stays valid for checking what the client
        // sends.
        key[0] ^= 0xff;
    }
    std::vector<uint8_t> datagram = datagramBytes(key, type, streamId, counter, payload, !faults.badTag);
    // Both arrays use the same index per address, so the answer leaves from the address the client
    // last wrote to, whichever port is used.
    int socket = faults.answerFromOtherPort ? m_udpOther[index] : m_udp[index];
    // Both copies are the same bytes with the same counter. ACKs are not doubled.
    int copies = faults.duplicateAnswers && type == UDP_DATA ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        sendto(socket, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
               toLength);
    }
}

// Answers a path check from the password alone, so it works without a session. The answer goes
// straight to the sender, and the stored client address is not touched.
void TunnelTestServer::pathCheckFromClient(int index, const uint8_t* probe, size_t length,
                                           const sockaddr_storage& from, socklen_t fromLength) {
    std::array<uint8_t, PATH_CHECK_BYTES> answer{};
    bool valid = pathCheckAnswer(m_options.password, probe, length, &answer);
    UdpFaults faults;
    int answered = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        faults = m_udpFaults;
        // Taken before the increment, so it is the number of earlier valid checks. With a limit of
        // 2, the first two see 0 and 1 and are answered, and the third sees 2 and is withheld. A
        // withheld check still adds to m_pathChecksAnswered. A negative limit means none, and 0
        // withholds every answer.
        answered = m_pathChecksAnswered;
        ++(valid ? m_pathChecksAnswered : m_pathChecksRefused);
    }
    const bool withheld = faults.pathCheckAnswerLimit >= 0 && answered >= faults.pathCheckAnswerLimit;
    if (valid && !withheld) {
        int socket = faults.answerFromOtherPort ? m_udpOther[index] : m_udp[index];
        sendto(socket, answer.data(), answer.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
               fromLength);
    }
}

// Reads one UDP socket until it is empty. A null upstreams means that no relay is running: path
// checks are still answered and bad datagrams still counted, but valid session datagrams are
// dropped.
void TunnelTestServer::udpFromClient(int index, std::map<uint16_t, UdpUpstream>* upstreams) {
    uint8_t datagram[2048];
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n = recvfrom(m_udp[index], datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
        if (n < 0) {
            return;
        }
        // Tested first, because a path check is not bound to the session key and would otherwise
        // go through checkDatagram().
        if (isPathCheck(datagram, static_cast<size_t>(n))) {
            pathCheckFromClient(index, datagram, static_cast<size_t>(n), from, fromLength);
            changed();
            continue;
        }
        SessionKey key = sessionKey();
        DatagramHeader header;
        if (!checkDatagram(key, datagram, static_cast<size_t>(n), &header)) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_udpRejected;
            continue;
        }
        // Without a connection there is no session to take the datagram.
        if (upstreams == nullptr) {
            continue;
        }
        bool answer = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The client's address follows its latest accepted datagram, so answers move along
            // when it changes port or switches between IPv4 and IPv6. Rejected datagrams never get
            // this far and cannot redirect them.
            m_clientUdp = from;
            m_clientUdpLength = fromLength;
            m_clientUdpIndex = index;
            if (header.type == PROBE) {
                ++m_probes;
                answer = !m_udpFaults.dropAcks;
                m_acks += answer ? 1 : 0;
            }
        }
        // Sent after the lock is released, because datagramToClient() takes m_lock itself and a
        // std::mutex must not be locked twice by one thread.
        if (header.type == PROBE && answer) {
            datagramToClient(ACK, 0, {});
        } else if (header.type == UDP_DATA) {
            udpPayloadFromClient(*upstreams, header.streamId, datagram + DATAGRAM_HEADER_BYTES,
                                 static_cast<size_t>(n) - DATAGRAM_HEADER_BYTES, header.counter, false);
        }
        changed();
    }
}

// Handles a client payload from either way in: datagrams through udpFromClient(), UDP_UP frames
// through relay(). Its first two bytes name the port and the rest is sent to the target. Anything
// shorter is ignored and creates no flow.
void TunnelTestServer::udpPayloadFromClient(std::map<uint16_t, UdpUpstream>& upstreams, uint16_t flowId,
                                            const uint8_t* payload, size_t length, uint32_t counter,
                                            bool viaTcp) {
    if (length < 2) {
        return;
    }
    // Low byte first: 0x7e 0xbb gives 0xbb7e, which is port 47998.
    uint16_t localPort = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    UdpUpstream& upstream = upstreams[flowId];
    upstream.viaTcp = viaTcp;
    // insert reports false for a counter already in the set. Frames skip the test, since they all
    // pass counter 0 and the second one would count as a duplicate. Counters are compared within
    // one flow only.
    if (!viaTcp && !upstream.seen.insert(counter).second) {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_udpDuplicates;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_udpData.push_back({flowId, localPort, counter, length - 2, viaTcp});
    }
    auto where = m_options.udpTargets.find(localPort);
    // The payload has been recorded by now, so a port without a target still shows up in
    // udpData().
    if (where == m_options.udpTargets.end()) {
        return;
    }
    twtest::SocketAddress target = twtest::makeAddress(where->second.address, where->second.port);
    // One socket per flow, kept for the whole connection. The target sees a steady source address,
    // and whatever arrives on this socket belongs to this flow.
    if (upstream.socket < 0) {
        upstream.socket = ::socket(target.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    sendto(upstream.socket, payload + 2, length - 2, MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&target.storage), target.length);
}

// Passes all waiting answers of one flow to the client, either as frames appended to out or as
// datagrams sent at once. The loop ends when the non-blocking socket has nothing left.
void TunnelTestServer::udpAnswer(UdpUpstream& upstream, uint16_t flowId, std::vector<uint8_t>& out) {
    uint8_t bytes[2048];
    for (;;) {
        ssize_t n = recv(upstream.socket, bytes, sizeof(bytes), 0);
        if (n < 0) {
            return;
        }
        // Unlike payloads from the client, answers carry no port in front; the flow id alone
        // identifies them.
        std::vector<uint8_t> payload(bytes, bytes + n);
        if (upstream.viaTcp) {
            appendFrame(out, UDP_DOWN, flowId, payload.data(), payload.size());
        } else {
            datagramToClient(UDP_DATA, flowId, payload);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        // Counts answers handed over, including those that dropAllToClient then holds back.
        ++(upstream.viaTcp ? m_udpAnswersViaTcp : m_udpAnswersDirect);
    }
}

int TunnelTestServer::connections() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections;
}

// Counts handshakes completed up to the session key, not merely accepted tokens.
int TunnelTestServer::authenticated() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_authenticated;
}

std::vector<TokenSeen> TunnelTestServer::tokens() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tokens;
}

// Includes opens that were refused. Port 0 stands for a payload too short to hold one.
std::vector<OpenSeen> TunnelTestServer::opens() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_opens;
}

std::vector<uint16_t> TunnelTestServer::closesFromClient() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closes;
}

std::vector<std::string> TunnelTestServer::telemetryTexts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_telemetry;
}

int TunnelTestServer::pingsFromClient() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pings;
}

int TunnelTestServer::pongsFromClient() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pongs;
}

int TunnelTestServer::closesToClient() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closesToClient;
}

// Data frames for a stream that was never opened or is already gone.
int TunnelTestServer::dataFramesForUnknownStreams() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_unknownData;
}

// Checks the condition without holding m_lock, so it may call the locking getters. It is checked
// at least once, even with a timeout of 0.
bool TunnelTestServer::waitFor(const std::function<bool()>& condition, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        std::unique_lock<std::mutex> guard(m_lock);
        // Waits in steps of at most 50 ms. changed() notifies without the lock, so a notice can
        // fall between the check and the wait, and some counters, such as m_udpRejected, change
        // without one.
        if (m_changed.wait_until(guard, std::min(deadline, std::chrono::steady_clock::now() +
                                                               std::chrono::milliseconds(50))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            // Released before the last check, or a getter called by the condition would lock
            // m_lock a second time.
            guard.unlock();
            return condition();
        }
    }
    return true;
}

// Accepts and serves connections strictly one after another. A further client waits in the listen
// backlog until serve() returns.
void TunnelTestServer::run() {
    while (!m_stop) {
        pollfd entries[2] = {{m_listener, POLLIN, 0}, {m_wake, POLLIN, 0}};
        pollServingUdp(entries, 2, 200);
        uint64_t drained = 0;
        (void)!read(m_wake, &drained, sizeof(drained));
        // When pollServingUdp() returns 0, revents is still the 0 it was initialised with, so this
        // also covers timeouts and plain wakes.
        if ((entries[0].revents & POLLIN) == 0) {
            continue;
        }
        int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        int index = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            index = m_connections++;
            // Requests meant for the previous connection must not act on this one.
            m_injected.clear();
            m_stalled = false;
            m_closeRequested = false;
        }
        changed();
        ConnectionScript script;
        if (!m_options.scripts.empty()) {
            // The last script repeats. With two scripts, connection 0 gets the first, and
            // connections 1, 2 and later get the second.
            script =
                m_options.scripts[std::min<size_t>(static_cast<size_t>(index), m_options.scripts.size() - 1)];
        }
        serve(connection, script, index);
        close(connection);
        changed();
    }
}

// Polls the caller's entries together with both UDP sockets and serves the latter on the spot.
// Returns how many of the caller's entries are ready, so UDP traffic alone gives 0, possibly long
// before the timeout. revents is written only when poll reports something, so callers initialise
// it to 0.
int TunnelTestServer::pollServingUdp(pollfd* entries, size_t count, int timeoutMs) {
    std::vector<pollfd> all(entries, entries + count);
    all.push_back({m_udp[0], POLLIN, 0});
    all.push_back({m_udp[1], POLLIN, 0});
    if (poll(all.data(), all.size(), timeoutMs) <= 0) {
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        // The UDP sockets follow the caller's entries: with a count of 2 they are entries 2 and 3.
        if ((all[count + static_cast<size_t>(i)].revents & POLLIN) != 0) {
            udpFromClient(i, nullptr);
        }
    }
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
        entries[i].revents = all[i].revents;
        ready += all[i].revents != 0 ? 1 : 0;
    }
    return ready;
}

void TunnelTestServer::serve(int connection, const ConnectionScript& script, int index) {
    if (handshake(connection, script, index)) {
        relay(connection, script);
    } else {
        // After a failed or deliberately cut handshake the connection stays open, so the client
        // meets silence rather than a close.
        waitForClientToGo(connection);
    }
}

void TunnelTestServer::waitForClientToGo(int connection) {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_closeRequested) {
                return;
            }
        }
        if (m_stop) {
            return;
        }
        pollfd entry{connection, POLLIN, 0};
        if (pollServingUdp(&entry, 1, SLICE_MS) <= 0) {
            continue;
        }
        uint8_t bytes[4096];
        ssize_t n = recv(connection, bytes, sizeof(bytes), 0);
        // What the client sends is read and thrown away; only its close (0) or a real error ends
        // the wait.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return;
        }
    }
}

// Collects bytes until takeFrame() yields a frame. False covers a malformed frame, a closed
// connection, a stop and the timeout alike. buffer and readPos belong to the caller and keep what
// was read past the frame.
bool TunnelTestServer::readFrame(int connection, std::vector<uint8_t>& buffer, size_t& readPos, Frame* frame,
                                 int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tried before any read, so a frame already complete in the buffer is returned without
        // waiting. 0 means that more bytes are needed.
        int taken = takeFrame(buffer, readPos, frame);
        if (taken != 0) {
            return taken > 0;
        }
        if (m_stop || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pollfd entry{connection, POLLIN, 0};
        if (pollServingUdp(&entry, 1, SLICE_MS) <= 0) {
            continue;
        }
        uint8_t bytes[4096];
        ssize_t n = recv(connection, bytes, sizeof(bytes), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buffer.insert(buffer.end(), bytes, bytes + n);
    }
}

// Sends the nonce, checks the client's token, answers it and sends the session key, in that order.
// The script can stop or distort each step. Returns true only if the relay may start.
bool TunnelTestServer::handshake(int connection, const ConnectionScript& script, int index) {
    // Seeded per connection, so a run repeats exactly while connections differ: seed 1 gives
    // 1000003 for connection 0 and 1000004 for connection 1.
    std::mt19937_64 random(m_options.seed * 1000003u + static_cast<uint64_t>(index));
    if (script.silence == ConnectionScript::Silence::BeforeNonce) {
        return false;
    }
    std::vector<uint8_t> out;
    if (script.nonceAnnouncedLength != 0) {
        // Only a header goes out, announcing a length whose payload never follows.
        appendHeader(out, script.nonceAnnouncedLength, NONCE, 0);
        twtest::sendAll(connection, out.data(), out.size());
        return false;
    }
    std::vector<uint8_t> nonce(script.nonceBytes);
    for (uint8_t& byte : nonce) {
        // The remainder is 0 to 254, so random bytes are 1 to 255 and no random nonce can contain
        // a zero byte.
        byte = script.zeroNonce ? 0 : static_cast<uint8_t>(1 + random() % 255);
    }
    appendFrame(out, NONCE, 0, nonce.data(), nonce.size());
    if (!twtest::sendAll(connection, out.data(), out.size()) ||
        script.silence == ConnectionScript::Silence::AfterNonce) {
        return false;
    }
    uint32_t nonceValue = 0;
    for (size_t i = 0; i < 4 && i < nonce.size(); ++i) {
        // Low byte first: 01 02 03 04 becomes 0x04030201. A nonce shorter than four bytes leaves
        // the upper bytes 0.
        nonceValue |= static_cast<uint32_t>(nonce[i]) << (8 * i);
    }

    std::vector<uint8_t> buffer;
    size_t readPos = 0;
    Frame frame;
    if (!readFrame(connection, buffer, readPos, &frame, HANDSHAKE_READ_TIMEOUT_MS) || frame.type != AUTH) {
        return false;
    }
    TokenSeen seen;
    seen.nonce = nonceValue;
    std::array<uint8_t, 16> expected = expectedToken(m_options.password, nonceValue);
    if (frame.payload.size() == seen.token.size()) {
        std::memcpy(seen.token.data(), frame.payload.data(), seen.token.size());
        seen.accepted = CRYPTO_memcmp(seen.token.data(), expected.data(), expected.size()) == 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Recorded whether or not the token matched, and before the answer, so a refused attempt
        // can be inspected too.
        m_tokens.push_back(seen);
    }
    changed();

    std::vector<uint8_t> answer;
    // Only Check depends on the token. Empty sends a frame without payload and Two sends the byte
    // 2; neither passes the test for 1 below.
    switch (script.auth) {
    case ConnectionScript::AuthAnswer::Check:
        answer.push_back(seen.accepted ? 1 : 0);
        break;
    case ConnectionScript::AuthAnswer::Empty:
        break;
    case ConnectionScript::AuthAnswer::Two:
        answer.push_back(2);
        break;
    }
    out.clear();
    appendFrame(out, AUTH, 0, answer.data(), answer.size());
    if (!twtest::sendAll(connection, out.data(), out.size()) || answer.empty() || answer[0] != 1 ||
        script.silence == ConnectionScript::Silence::AfterAuth) {
        return false;
    }

    std::vector<uint8_t> key(script.sessionKeyBytes);
    for (uint8_t& byte : key) {
        byte = static_cast<uint8_t>(random());
    }
    // The key is stored before it is sent, so the client's first datagram under it can already be
    // verified. A key of another length is sent but never stored.
    if (key.size() == m_sessionKey.size()) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::memcpy(m_sessionKey.data(), key.data(), key.size());
        // Forgets the previous session's address, so nothing goes to it under the new key until a
        // valid datagram arrives.
        m_clientUdpLength = 0;
    }
    out.clear();
    appendFrame(out, SESSION_KEY, 0, key.data(), key.size());
    // Goes out in the same send as the key, so the client may receive both in one read.
    out.insert(out.end(), script.afterSessionKey.begin(), script.afterSessionKey.end());
    if (!twtest::sendAll(connection, out.data(), out.size()) || script.sessionKeyBytes != 32) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_authenticated;
    }
    changed();
    return true;
}

// Carries the connection until the client leaves, sends a malformed frame, or a close or stop is
// requested. Each pass takes over requests, polls everything, then moves data from client, targets
// and UDP. Bytes for the client collect in out, so frames are never interleaved.
void TunnelTestServer::relay(int connection, const ConnectionScript& script) {
    setNonBlocking(connection);
    std::vector<uint8_t> in;
    size_t inPos = 0;
    std::vector<uint8_t> out;
    size_t outSent = 0;
    std::map<uint16_t, Target> targets;
    std::vector<uint8_t> bytes(READ_BYTES);
    std::vector<pollfd> entries;
    std::vector<uint16_t> ids;
    std::map<uint16_t, UdpUpstream> upstreams;
    std::vector<uint16_t> flowIds;

    // Erases the entry, so the iterator and any reference to the target are invalid afterwards.
    auto closeTarget = [&](std::map<uint16_t, Target>::iterator target) {
        close(target->second.socket);
        targets.erase(target);
    };
    auto closeToClient = [&](uint16_t id) {
        appendFrame(out, CLOSE, id, nullptr, 0);
        // Takes m_lock, so closeToClient must not be called while it is held; the OPEN case ends
        // its own locked block first.
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_closesToClient;
    };
    auto handle = [&](const Frame& frame) {
        switch (frame.type) {
        case OPEN: {
            uint16_t port = frame.payload.size() >= 2
                                ? static_cast<uint16_t>(frame.payload[0] | (frame.payload[1] << 8))
                                : 0;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_opens.push_back({frame.streamId, port});
            }
            auto where = m_options.targets.find(port);
            int socket = where != m_options.targets.end() ? connectTarget(where->second) : -1;
            if (socket < 0) {
                // An unknown port and a failed connect look the same to the client: a CLOSE for
                // the id it tried to open.
                closeToClient(frame.streamId);
            } else {
                targets[frame.streamId].socket = socket;
            }
            break;
        }
        case DATA: {
            auto target = targets.find(frame.streamId);
            if (target == targets.end()) {
                std::lock_guard<std::mutex> guard(m_lock);
                ++m_unknownData;
            } else if (!target->second.closing) {
                target->second.queue.insert(target->second.queue.end(), frame.payload.begin(),
                                            frame.payload.end());
            }
            break;
        }
        case CLOSE: {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_closes.push_back(frame.streamId);
            }
            auto target = targets.find(frame.streamId);
            if (target != targets.end()) {
                // With nothing left to deliver, the target is closed at once. Otherwise closing is
                // set and the loop closes it after the last queued byte. No CLOSE is returned in
                // either case.
                if (target->second.queue.size() == target->second.sent) {
                    closeTarget(target);
                } else {
                    target->second.closing = true;
                }
            }
            break;
        }
        case PING: {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_pings;
            if (script.answerPings) {
                appendFrame(out, PONG, 0, nullptr, 0);
            }
            break;
        }
        case PONG: {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_pongs;
            break;
        }
        case UDP_UP:
            udpPayloadFromClient(upstreams, frame.streamId, frame.payload.data(), frame.payload.size(), 0,
                                 true);
            break;
        case TELEMETRY: {
            std::lock_guard<std::mutex> guard(m_lock);
            m_telemetry.emplace_back(frame.payload.begin(), frame.payload.end());
            break;
        }
        default:
            break;
        }
        changed();
    };

    while (!m_stop) {
        bool stalled = false;
        std::vector<std::vector<uint8_t>> datagrams;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_closeRequested) {
                break;
            }
            // The swap empties the shared list, so each datagram is tried once.
            datagrams.swap(m_datagramsToClient);
            if (m_clientUdpLength != 0) {
                for (const std::vector<uint8_t>& datagram : datagrams) {
                    sendto(m_udp[m_clientUdpIndex], datagram.data(), datagram.size(), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&m_clientUdp), m_clientUdpLength);
                }
            }
            stalled = m_stalled;
            out.insert(out.end(), m_injected.begin(), m_injected.end());
            m_injected.clear();
        }
        size_t backlog = out.size() - outSent;
        entries.clear();
        ids.clear();
        entries.push_back({m_wake, POLLIN, 0});
        // A stalled connection is not polled for input, yet POLLRDHUP still reports the client's
        // departure, which would otherwise go unnoticed.
        short events =
            static_cast<short>((stalled ? POLLRDHUP : (POLLIN | POLLRDHUP)) | (backlog > 0 ? POLLOUT : 0));
        entries.push_back({connection, events, 0});
        for (auto& [id, target] : targets) {
            short targetEvents = 0;
            // Back pressure: from 1 MiB waiting for the client, targets are no longer asked for
            // data, though queued bytes still go out to them.
            if (backlog < CLIENT_BACKLOG_LIMIT && !target.closing) {
                targetEvents |= POLLIN;
            }
            if (target.queue.size() > target.sent) {
                targetEvents |= POLLOUT;
            }
            entries.push_back({target.socket, targetEvents, 0});
            ids.push_back(id);
        }
        // Poll list: wake, client, targets in the order of ids, two UDP sockets, flows in the
        // order of flowIds. With 3 targets udpEntry is 5 and the flows start at 7.
        size_t udpEntry = entries.size();
        entries.push_back({m_udp[0], POLLIN, 0});
        entries.push_back({m_udp[1], POLLIN, 0});
        flowIds.clear();
        for (auto& [id, upstream] : upstreams) {
            // A flow without a target still has socket -1. poll ignores negative descriptors, so
            // the entry only keeps the positions aligned.
            entries.push_back({upstream.socket, POLLIN, 0});
            flowIds.push_back(id);
        }
        if (poll(entries.data(), entries.size(), SLICE_MS) < 0) {
            continue;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            uint64_t drained = 0;
            (void)!read(m_wake, &drained, sizeof(drained));
        }
        short revents = entries[1].revents;
        if ((revents & POLLOUT) != 0 && !flushQueue(connection, out, outSent)) {
            break;
        }
        if (stalled && (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            break;
        }
        if (!stalled && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ssize_t n = recv(connection, bytes.data(), bytes.size(), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                break;
            }
            if (n > 0) {
                in.insert(in.end(), bytes.data(), bytes.data() + n);
                Frame frame;
                int taken = 0;
                while ((taken = takeFrame(in, inPos, &frame)) > 0) {
                    handle(frame);
                }
                if (taken < 0) {
                    break;
                }
                // Drops the consumed frames and keeps a partial one at the front: of 100 bytes
                // holding two 40-byte frames, 20 remain.
                in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(inPos));
                inPos = 0;
            }
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            short targetRevents = entries[i + 2].revents;
            // Looked up again by id, as the frames handled above may have closed this target since
            // the poll.
            auto target = targets.find(ids[i]);
            if (targetRevents == 0 || target == targets.end()) {
                continue;
            }
            Target& t = target->second;
            if ((targetRevents & POLLOUT) != 0) {
                if (!flushQueue(t.socket, t.queue, t.sent)) {
                    closeToClient(ids[i]);
                    closeTarget(target);
                    // t no longer exists here, so the rest of the body must be skipped.
                    continue;
                }
                if (t.closing && t.queue.size() == t.sent) {
                    closeTarget(target);
                    continue;
                }
            }
            // poll reports POLLHUP and POLLERR even when not asked for, so recv learns of the
            // target's end despite back pressure. One read per pass lets the backlog be checked
            // again before the next.
            if (!t.closing && (targetRevents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                ssize_t n = recv(t.socket, bytes.data(), bytes.size(), 0);
                if (n > 0) {
                    appendFrame(out, DATA, ids[i], bytes.data(), static_cast<size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    closeToClient(ids[i]);
                    closeTarget(target);
                }
            }
        }
        for (int i = 0; i < 2; ++i) {
            if ((entries[udpEntry + static_cast<size_t>(i)].revents & POLLIN) != 0) {
                udpFromClient(i, &upstreams);
            }
        }
        for (size_t i = 0; i < flowIds.size(); ++i) {
            // Only flows that were in the poll list are visited; those udpFromClient() has just
            // added wait for the next pass.
            if ((entries[udpEntry + 2 + i].revents & POLLIN) != 0) {
                udpAnswer(upstreams[flowIds[i]], flowIds[i], out);
            }
        }
        // Sends what this pass produced right away instead of waiting for the next poll to report
        // POLLOUT.
        if (out.size() > outSent && !flushQueue(connection, out, outSent)) {
            break;
        }
    }
    // Only the target and flow sockets are closed here; run() closes the client connection.
    for (auto& entry : targets) {
        close(entry.second.socket);
    }
    for (auto& entry : upstreams) {
        if (entry.second.socket >= 0) {
            close(entry.second.socket);
        }
    }
}

} // namespace tunnelserver
