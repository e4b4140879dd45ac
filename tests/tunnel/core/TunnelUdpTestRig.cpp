/*
 * Runs the two ends of a UDP round trip for the tunnel core's tests. A datagram from an
 * application socket goes to the core's listener, through the server double to the echo thread,
 * and back the same way. UdpRig ties the ends together by writing the echo's port into the server
 * options before the rig is built. The echo thread shares just the stop flag, the counter and the
 * socket with the thread that owns it.
 */
#include "TunnelUdpTestRig.h"

#include <poll.h>
#include <sys/socket.h>

namespace tunneltest {

UdpEcho::UdpEcho(const std::string& address)
    : m_socket(twtest::bindUdp(address, 0)), m_port(twtest::localPort(m_socket.get())),
      m_thread(&UdpEcho::run, this) {}

// Joining in the body keeps the socket open until the thread has left its loop, since members are
// destroyed afterwards. The wait is about 50 ms at most when idle, the poll time-out in run().
UdpEcho::~UdpEcho() {
    m_stop = true;
    m_thread.join();
}

void UdpEcho::run() {
    uint8_t bytes[2048];
    while (!m_stop) {
        pollfd entry{m_socket.get(), POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) {
            continue;
        }
        // The sender's address is taken afresh for each datagram, so several flows can share this
        // one echo.
        sockaddr_storage from{};
        socklen_t length = sizeof(from);
        ssize_t n =
            recvfrom(m_socket.get(), bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n >= 0) {
            sendto(m_socket.get(), bytes, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                   length);
            ++m_echoed;
        }
    }
}

UdpApp::UdpApp(const std::string& literal, uint16_t port)
    : socket(twtest::bindUdp(literal, port)), address(literal) {}

bool UdpApp::send(const std::string& listen, uint16_t port, const std::vector<uint8_t>& datagram) const {
    twtest::SocketAddress to = twtest::makeAddress(listen, port);
    return sendto(socket.get(), datagram.data(), datagram.size(), 0,
                  reinterpret_cast<const sockaddr*>(&to.storage),
                  to.length) == static_cast<ssize_t>(datagram.size());
}

// Waits in poll, then reads without blocking, so a datagram dropped between the two calls gives
// false instead of a hang. An empty datagram still counts as received.
bool UdpApp::receive(std::vector<uint8_t>* datagram, uint16_t* fromPort, int timeoutMs) const {
    pollfd entry{socket.get(), POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) {
        return false;
    }
    datagram->resize(2048);
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    ssize_t n = recvfrom(socket.get(), datagram->data(), datagram->size(), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
        return false;
    }
    datagram->resize(static_cast<size_t>(n));
    if (fromPort != nullptr) {
        *fromPort = twtest::addressPort(from);
    }
    return true;
}

namespace {

tunnelserver::ServerOptions withUdpTargets(tunnelserver::ServerOptions options, const std::string& target,
                                           uint16_t echoPort) {
    options.udpTargets[VIDEO_PORT] = {target, echoPort};
    options.udpTargets[CONTROL_PORT] = {target, echoPort};
    return options;
}

} // namespace

// Relies on the declaration order in UdpRig: addresses first, then echo, whose port must be known
// when rig takes its options.
UdpRig::UdpRig(int n, tunnelserver::ServerOptions options)
    : addresses(addressesFor(n)), echo(addresses.target),
      rig(n, withUdpTargets(std::move(options), addresses.target, echo.port())), number(n) {}

// Host numbers 1 to 3 belong to the listener, server and target, so app(1) of rig 112 binds
// 127.71.112.5.
UdpApp UdpRig::app(int index, uint16_t port) const {
    return UdpApp("127.71." + std::to_string(number) + "." + std::to_string(4 + index), port);
}

bool UdpRig::roundTrip(const UdpApp& app, uint16_t port, const std::string& text) const {
    if (!app.send(addresses.listen, port, std::vector<uint8_t>(text.begin(), text.end()))) {
        return false;
    }
    std::vector<uint8_t> back;
    uint16_t from = 0;
    // The port check makes this false for a flow's second port, because answers come from the port
    // the flow used first.
    return app.receive(&back, &from) && std::string(back.begin(), back.end()) == text && from == port;
}

} // namespace tunneltest
