/*
 * Keeps a listener's accept queue full with one connection, and finds clients stuck in connect by
 * reading /proc/net/tcp. The wait converts the address to the table's notation once, then rescans
 * the table until a line matches or the time is up.
 */
#include "FullAcceptQueue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace twtest {

namespace {

// The remote-address column of /proc/net/tcp for literal:port ("0100007F:BB8B").
std::string procNetTcpAddress(const std::string& literal, uint16_t port) {
    in_addr address{};
    if (inet_pton(AF_INET, literal.c_str(), &address) != 1) {
        throw std::invalid_argument("not an IPv4 literal: " + literal);
    }
    char text[32];
    snprintf(text, sizeof(text), "%08X:%04X", address.s_addr, port);
    return text;
}

bool connectPendingTo(const std::string& wanted) {
    FILE* table = fopen("/proc/net/tcp", "r");
    if (table == nullptr) {
        return false;
    }
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof(line), table) != nullptr) {
        char remote[64] = {};
        char state[8] = {};
        // Skips the first two columns and reads the remote address and state. The heading line
        // parses too, but its words never equal an address.
        found = sscanf(line, "%*s %*s %63s %7s", remote, state) == 2 && wanted == remote &&
                strcmp(state, "02") == 0;
    }
    fclose(table);
    return found;
}

} // namespace

FullAcceptQueue::FullAcceptQueue(const std::string& literal, uint16_t port)
    : m_listener(listenTcp(literal, port, 0)), m_port(localPort(m_listener.get())) {
    SocketAddress target = makeAddress(literal, m_port);
    m_filler.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(m_filler.get(), reinterpret_cast<sockaddr*>(&target.storage), target.length) != 0) {
        throw std::runtime_error("filler connect: " + std::string(strerror(errno)));
    }
    pollfd queued = {m_listener.get(), POLLIN, 0};
    if (::poll(&queued, 1, 10000) != 1) {
        throw std::runtime_error("the filler's handshake never reached the accept queue");
    }
}

bool waitForPendingTcpConnect(const std::string& literal, uint16_t port, std::chrono::milliseconds timeout) {
    const std::string wanted = procNetTcpAddress(literal, port);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (connectPendingTo(wanted)) {
            return true;
        }
        // Checked after the scan, so even a zero timeout looks at the table once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace twtest
