/*
 * Runs a UDP socket whose background thread records each datagram and takes the sender of the
 * first one as the client. start() binds the socket and launches receiveLoop(); the sending and
 * waiting methods run on the caller's threads. Pings and the client's address are shared under
 * m_lock, and m_changed wakes the waiters after each ping. Sending works only once a ping has
 * arrived, so a caller uses waitForClient() first.
 */
#include "PingedUdpPort.h"

#include "UdpReceiveQueue.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace twtesthost {

PingedUdpPort::~PingedUdpPort() {
    stop();
}

bool PingedUdpPort::start(const std::string& address, uint16_t port, int sendBufferBytes) {
    sockaddr_storage local{};
    socklen_t length;
    // Both pointers view the same storage, which is large enough for either family; the one whose
    // parse succeeds decides family and length.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(*v4);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(*v6);
    } else {
        return false;
    }
    m_socket = socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        return false;
    }
    if (sendBufferBytes > 0) {
        setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof(sendBufferBytes));
    }
    // getsockname() overwrites local with the bound address, which is how the port the system
    // picked for port 0 becomes known.
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        close(m_socket);
        m_socket = -1;
        return false;
    }
    m_port = ntohs(local.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    // Must be set before the thread starts, or receiveLoop() could see false and end at once.
    m_running = true;
    m_receiver = std::thread([this] { receiveLoop(); });
    return true;
}

void PingedUdpPort::stop() {
    // The loop notices the flag within one 20 ms poll. The socket is closed after the join, so the
    // receiver never polls a descriptor that has been closed or reused.
    m_running = false;
    if (m_receiver.joinable()) {
        m_receiver.join();
    }
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
}

void PingedUdpPort::receiveLoop() {
    // A datagram longer than 2048 bytes is recorded cut to that size.
    std::vector<uint8_t> buffer(2048);
    while (m_running) {
        pollfd entry{m_socket, POLLIN, 0};
        if (poll(&entry, 1, 20) <= 0) {
            continue;
        }
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t n = recvfrom(m_socket, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        // An empty datagram gives 0 and is recorded as an empty ping; only errors are skipped.
        if (n < 0) {
            continue;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_pings.emplace_back(buffer.begin(), buffer.begin() + n);
        // A length of 0 stands for no client yet. Later senders are recorded as pings but do not
        // replace the first address.
        if (m_clientLength == 0) {
            m_client = from;
            m_clientLength = fromLength;
        }
        m_changed.notify_all();
    }
}

bool PingedUdpPort::waitForClient(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    // The condition is tested under the lock before and after each wake-up, so a ping that came
    // before the call is not missed and a spurious wake-up does not end the wait.
    return m_changed.wait_for(guard, timeout, [this] { return m_clientLength != 0; });
}

std::vector<std::vector<uint8_t>> PingedUdpPort::pings() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pings;
}

bool PingedUdpPort::waitForPings(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_pings.size() >= n; });
}

bool PingedUdpPort::sendRaw(const std::vector<uint8_t>& bytes) {
    sockaddr_storage client;
    socklen_t clientLength;
    {
        // The address is copied so that sendto() runs without the lock and a blocking send does
        // not hold up the recording of pings.
        std::lock_guard<std::mutex> guard(m_lock);
        client = m_client;
        clientLength = m_clientLength;
    }
    if (clientLength == 0) {
        return false;
    }
    // Goes out from the pinged socket, so the client sees the datagrams come from the address and
    // port it sent to.
    return sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client),
                  clientLength) == ssize_t(bytes.size());
}

bool PingedUdpPort::waitForClientToDrain(long maxQueuedBytes, std::chrono::milliseconds timeout) {
    sockaddr_storage client;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_clientLength == 0) {
            // With no client there is no queue to wait for, which counts as drained.
            return true;
        }
        client = m_client;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The queue is read before the clock, so a time-out of 0 still reports true for a queue that
    // is already short enough.
    while (udpReceiveQueueBytes(client) > maxQueuedBytes) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace twtesthost
