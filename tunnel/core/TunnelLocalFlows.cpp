// The local UDP side on the client thread: the local UDP sockets, the flows of the applications that send
// to them, and the scan that ends silent flows.
#include "TunnelCoreImpl.h"

#include "platform/TunnelClock.h"
#include "TunnelCoreLog.h"

#include <netinet/in.h>

namespace {

constexpr size_t LOCAL_UDP_READ_BYTES = 1516;
constexpr uint64_t FLOW_IDLE_MS = 120000;

UdpFlowKey flowKey(const TunnelAddress& address) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address.storage);
    return {ipv4.sin_addr.s_addr, ntohs(ipv4.sin_port)};
}

} // namespace

bool TunnelCoreImpl::openLocalUdpSockets(std::string* error) {
    for (uint16_t port : m_config.local_udp_ports) {
        int socket = tunnelCreateSocket(AF_INET, SOCK_DGRAM);
        if (socket < 0) {
            *error = "创建 UDP 监听失败";
            return false;
        }
        TunnelAddress address;
        tunnelParseIpv4(m_config.listen_address, port, &address);
        if (bind(socket, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
            tunnelClose(socket);
            *error = "本机 UDP 端口绑定失败: " + std::to_string(port);
            return false;
        }
        tunnelSetNonBlocking(socket, true);
        setSocketBuffers(socket, "客户端 UDP 监听");
        m_localUdpSockets.push_back(socket);
        m_localUdpPorts.push_back(port);
        tunnelLog("客户端：本机 UDP 监听 %s:%u", m_config.listen_address.c_str(), port);
    }
    return true;
}

void TunnelCoreImpl::closeLocalUdpSockets() {
    for (int socket : m_localUdpSockets) {
        tunnelClose(socket);
    }
    m_localUdpSockets.clear();
    m_localUdpPorts.clear();
}

uint16_t TunnelCoreImpl::takeFlowId() {
    // 0 is never used; after the counter wraps, an id still held by a live flow is skipped.
    for (;;) {
        uint16_t id = m_nextFlowId;
        m_nextFlowId = id == 65535 ? 1 : static_cast<uint16_t>(id + 1);
        if (m_flowIds.count(id) == 0) {
            return id;
        }
    }
}

UdpFlow* TunnelCoreImpl::flowFor(const TunnelAddress& application, size_t socketIndex, uint64_t now) {
    UdpFlowKey key = flowKey(application);
    auto found = m_flows.find(key);
    if (found == m_flows.end()) {
        if (m_flowIds.size() >= 65535) {
            return nullptr;
        }
        UdpFlow flow;
        flow.id = takeFlowId();
        flow.application = application;
        flow.localSocket = m_localUdpSockets[socketIndex];
        found = m_flows.emplace(key, flow).first;
        m_flowIds[flow.id] = key;
        tunnelLog("客户端：新 UDP 流 #%u（本地端口 %u）", flow.id, m_localUdpPorts[socketIndex]);
    }
    found->second.lastFromApplicationTick = now;
    return &found->second;
}

const UdpFlow* TunnelCoreImpl::flowById(uint16_t id) const {
    auto key = m_flowIds.find(id);
    if (key == m_flowIds.end()) {
        return nullptr;
    }
    auto flow = m_flows.find(key->second);
    return flow != m_flows.end() ? &flow->second : nullptr;
}

void TunnelCoreImpl::drainLocalUdpSocket(size_t index) {
    uint8_t datagram[LOCAL_UDP_READ_BYTES];
    int socket = m_localUdpSockets[index];
    int tunnel = m_tunnelSocket.get();
    // A fallback frame that fails drops the tunnel; what is still waiting then stays for the next pass.
    while (m_tunnelSocket.get() == tunnel) {
        TunnelAddress from;
        ssize_t received = tunnelRecvFrom(socket, datagram, sizeof(datagram), &from);
        if (received < 0 || from.storage.ss_family != AF_INET) {
            // Would-block, or an ICMP answer from a closed application port (ECONNREFUSED), ends the
            // drain for this pass; the socket stays.
            return;
        }
        UdpFlow* flow = flowFor(from, index, tunnelTickMs());
        if (flow == nullptr) {
            std::lock_guard<std::mutex> guard(m_coreLock);
            ++m_status.udp_local_dropped;
            continue;
        }
        udpSendPath(*flow, m_localUdpPorts[index], datagram, static_cast<size_t>(received));
    }
}

void TunnelCoreImpl::expireIdleFlows(uint64_t now) {
    for (auto flow = m_flows.begin(); flow != m_flows.end();) {
        if (now - flow->second.lastFromApplicationTick > FLOW_IDLE_MS) {
            m_flowIds.erase(flow->second.id);
            flow = m_flows.erase(flow);
        } else {
            ++flow;
        }
    }
}
