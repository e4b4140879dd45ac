/*
 * Collects UDP datagrams on a background thread and lets tests read or wait for them. Any failure
 * in the constructor leaves m_socket at -1 and starts no thread. The receiving thread appends
 * under m_lock and signals m_arrived; readers take the same lock and get copies. The destructor
 * must join before it closes the socket, because the thread polls that descriptor until it ends.
 */
#include "DatagramSink.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace twtest {

DatagramSink::DatagramSink(const std::string& address, uint16_t port) {
    sockaddr_in bindAddress{};
    bindAddress.sin_family = AF_INET;
    bindAddress.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bindAddress.sin_addr) != 1) {
        return;
    }
    int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return;
    }
    socklen_t length = sizeof(bindAddress);
    // getsockname overwrites bindAddress with the actual address, so a request for port 0 yields
    // the port the system picked.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&bindAddress), sizeof(bindAddress)) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&bindAddress), &length) != 0) {
        ::close(socket);
        return;
    }
    m_socket = socket;
    m_port = ntohs(bindAddress.sin_port);
    m_thread = std::thread([this] { receive(); });
}

DatagramSink::~DatagramSink() {
    m_stopping.store(true);
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

std::vector<ReceivedDatagram> DatagramSink::datagrams() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_datagrams;
}

bool DatagramSink::waitForCount(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_arrived.wait_for(guard, timeout, [&] { return m_datagrams.size() >= count; });
}

void DatagramSink::receive() {
    while (!m_stopping.load()) {
        pollfd entry{m_socket, POLLIN, 0};
        // The 20 ms limit lets the loop notice m_stopping even when no traffic arrives, which
        // bounds the destructor's join.
        if (::poll(&entry, 1, 20) <= 0) {
            continue;
        }
        char buffer[2048];
        ReceivedDatagram datagram{};
        socklen_t length = sizeof(datagram.source);
        ssize_t received = ::recvfrom(m_socket, buffer, sizeof(buffer), 0,
                                      reinterpret_cast<sockaddr*>(&datagram.source), &length);
        if (received < 0) {
            continue;
        }
        datagram.bytes.assign(buffer, static_cast<size_t>(received));
        std::lock_guard<std::mutex> guard(m_lock);
        m_datagrams.push_back(std::move(datagram));
        m_arrived.notify_all();
    }
}

} // namespace twtest
