#include "PortReachability.h"

#include "CoreLog.h"
#include "PlatformSockets.h"
#include "PlatformThreads.h"
#include "PortFlags.h"
#include "SocketErrors.h"
#include "StreamCore.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kFlagBits = 32;

// One port under test; its socket is closed with it.
struct PortProbe {
    int bit;
    uint16_t port;
    bool tcp;
    int socket = PLT_INVALID_SOCKET;
    bool waiting = false;

    PortProbe(int bitIndex, uint16_t portNumber)
        : bit(bitIndex), port(portNumber), tcp(portFlagBitIsTcp(bitIndex)) {}
    PortProbe(const PortProbe&) = delete;
    PortProbe& operator=(const PortProbe&) = delete;
    ~PortProbe() {
        if (socket != PLT_INVALID_SOCKET) {
            closeSocket(socket);
        }
    }
};

void startTcpProbe(PortProbe& probe, const sockaddr_storage& target, socklen_t length) {
    if (connect(probe.socket, reinterpret_cast<const sockaddr*>(&target), length) == 0) {
        probe.waiting = true; // connected at once; the poll reports it writable
        return;
    }
    const int error = socketLastError();
    if (error == SOCKET_ERROR_WOULD_BLOCK || error == SOCKET_ERROR_IN_PROGRESS) {
        probe.waiting = true;
        return;
    }
    coreLog("Failed to start async connect to TCP %u: %d\n", unsigned(probe.port), error);
}

void startUdpProbe(PortProbe& probe, const sockaddr_storage& target, socklen_t length) {
    char datagram[PORT_TEST_DATAGRAM_SIZE] = {};
    memcpy(datagram, PORT_TEST_DATAGRAM_TAG, sizeof(PORT_TEST_DATAGRAM_TAG) - 1);
    for (int send = 0; send < PORT_TEST_UDP_SENDS; ++send) {
        if (send > 0) {
            sleepMs(PORT_TEST_UDP_SEND_GAP_MS);
        }
        if (sendto(probe.socket, datagram, sizeof(datagram), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&target), length) < 0) {
            coreLog("Failed to send test packet to UDP %u: %d\n", unsigned(probe.port), socketLastError());
            return;
        }
    }
    probe.waiting = true;
}

// Takes the answer of a probe the poll reported. Returns true when the port answered.
bool finishTcpProbe(const PortProbe& probe, uint16_t revents) {
    int error = 0;
    socklen_t errorLength = sizeof(error);
    if (getsockopt(probe.socket, SOL_SOCKET, SO_ERROR, &error, &errorLength) < 0) {
        error = errno;
    }
    int code = error != 0 ? mapErrnoToSocketError(error) : 0;
    if (code == 0 && (revents & PLT_POLL_ERROR) != 0) {
        code = -1;
    }
    if (code != 0) {
        coreLog("TCP port %u test failed: %d\n", unsigned(probe.port), code);
        return false;
    }
    coreLog("TCP port %u test successful\n", unsigned(probe.port));
    return true;
}

} // namespace

int ScTestPortReachability(const char* testServer, uint16_t referencePort, uint32_t testPortFlags) {
    uint32_t failed = testPortFlags & PORT_FLAGS_ALL;
    if (failed == 0) {
        return 0;
    }
    if (testServer == nullptr) {
        return -1;
    }
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    if (resolveHostName(testServer, AF_UNSPEC, referencePort | RESOLVE_TEST_SINGLE_ADDRESS, &address,
                        &addressLength) != 0) {
        return -1;
    }

    std::vector<std::unique_ptr<PortProbe>> probes;
    for (int bit = 0; bit < kFlagBits; ++bit) {
        if ((failed & (1u << bit)) == 0) {
            continue;
        }
        auto probe = std::make_unique<PortProbe>(bit, ScPortForFlagBit(bit));
        probe->socket = createSocket(address.ss_family, probe->tcp ? SOCK_STREAM : SOCK_DGRAM,
                                     probe->tcp ? IPPROTO_TCP : IPPROTO_UDP, true);
        if (probe->socket == PLT_INVALID_SOCKET) {
            coreLog("Failed to create socket: %d\n", socketLastError());
            return -1;
        }
        sockaddr_storage target = address;
        setAddressPort(&target, probe->port);
        if (probe->tcp) {
            startTcpProbe(*probe, target, addressLength);
        } else {
            startUdpProbe(*probe, target, addressLength);
        }
        probes.push_back(std::move(probe));
    }

    // One deadline for all ports together.
    const uint64_t deadline = clockMillis() + PORT_TEST_TIMEOUT_MS;
    std::vector<PLT_POLL_ENTRY> entries;
    std::vector<PortProbe*> polled;
    for (;;) {
        entries.clear();
        polled.clear();
        for (const auto& probe : probes) {
            if (probe->waiting) {
                entries.push_back({probe->socket, probe->tcp ? PLT_POLL_WRITE : PLT_POLL_READ, 0});
                polled.push_back(probe.get());
            }
        }
        if (entries.empty()) {
            break;
        }
        const uint64_t now = clockMillis();
        const int remaining = now < deadline ? int(deadline - now) : 0;
        const int ready = remaining > 0 ? pollSockets(entries.data(), int(entries.size()), remaining) : 0;
        if (ready < 0) {
            coreLog("pollSockets() failed: %d\n", socketLastError());
            return -1;
        }
        if (ready == 0) {
            coreLog("Connection timed out after %d seconds\n", PORT_TEST_TIMEOUT_MS / 1000);
            break;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            PortProbe& probe = *polled[i];
            const uint16_t revents = entries[i].revents;
            if (revents == 0) {
                continue;
            }
            bool answered;
            if (probe.tcp) {
                answered = finishTcpProbe(probe, revents);
            } else {
                char answer[PORT_TEST_DATAGRAM_SIZE];
                if (recv(probe.socket, answer, sizeof(answer), MSG_DONTWAIT) < 0) {
                    const int error = socketLastError();
                    if (error == SOCKET_ERROR_WOULD_BLOCK) {
                        continue; // readiness without a datagram: keep waiting
                    }
                    coreLog("UDP port %u test failed: %d\n", unsigned(probe.port), error);
                    answered = false;
                } else {
                    coreLog("UDP port %u test successful\n", unsigned(probe.port));
                    answered = true;
                }
            }
            probe.waiting = false;
            if (answered) {
                failed &= ~(1u << probe.bit);
            }
        }
    }
    return int(failed);
}
