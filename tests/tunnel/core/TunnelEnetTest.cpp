// Upstream ENet as a reliable-UDP application through one flow: a client host sends 10 000 reliable
// packets to a server host behind the tunnel server's double, on direct UDP and in a fallback that never
// ends (forced, with the server's acknowledgements withheld). Every packet arrives once and in order.
#include "TunnelUdpTestRig.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

using namespace tunneltest;

namespace {

constexpr uint32_t PACKETS = 10000;

ENetAddress enetAddress(const std::string& literal, uint16_t port) {
    ENetAddress address{};
    inet_pton(AF_INET, literal.c_str(), &address.host);
    address.port = port;
    return address;
}

struct EnetCase {
    const char* name;
    int addressNumber;
    bool fallback;
};

void PrintTo(const EnetCase& row, std::ostream* out) {
    *out << row.name;
}

class TunnelEnet : public ::testing::TestWithParam<EnetCase> {};

TEST_P(TunnelEnet, TenThousandReliablePacketsArriveOnceAndInOrder) {
    const EnetCase& row = GetParam();
    ASSERT_EQ(enet_initialize(), 0);
    TestAddresses addresses = addressesFor(row.addressNumber);
    ENetAddress serverAddress = enetAddress(addresses.target, 0);
    ENetHost* server = enet_host_create(&serverAddress, 1, 1, 0, 0);
    ASSERT_NE(server, nullptr);
    ENetAddress bound{};
    enet_socket_get_address(server->socket, &bound);

    tunnelserver::ServerOptions options;
    options.udpTargets[CONTROL_PORT] = {addresses.target, bound.port};
    TunnelRig rig(row.addressNumber, options);
    if (row.fallback) {
        setenv("TARNET_FORCE_TCP_UDP", "1", 1);
        ASSERT_NO_FATAL_FAILURE(rig.startServer());
        tunnelserver::UdpFaults faults;
        faults.dropAcks = true;
        rig.server->setUdpFaults(faults);
        std::string error;
        ASSERT_TRUE(rig.core.start_client(rig.config, &error)) << error;
        ASSERT_TRUE(rig.waitUp());
    } else {
        rig.startAndWaitUp();
        ASSERT_TRUE(eventually([&] { return rig.core.udp_direct_ok(); }));
    }

    ENetAddress clientBind = enetAddress("127.71." + std::to_string(row.addressNumber) + ".4", 0);
    ENetHost* client = enet_host_create(&clientBind, 1, 1, 0, 0);
    ASSERT_NE(client, nullptr);
    ENetAddress tunnel = enetAddress(addresses.listen, CONTROL_PORT);
    ENetPeer* peer = enet_host_connect(client, &tunnel, 1, 0);
    ASSERT_NE(peer, nullptr);

    uint32_t sent = 0;
    uint32_t received = 0;
    bool connected = false;
    bool inOrder = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    ENetEvent event;
    while (received < PACKETS && std::chrono::steady_clock::now() < deadline) {
        while (enet_host_service(client, &event, 0) > 0) {
            connected = connected || event.type == ENET_EVENT_TYPE_CONNECT;
        }
        // Keeps a few hundred packets in flight at a time.
        while (connected && sent < PACKETS && sent < received + 256) {
            uint8_t body[64];
            std::memset(body, 0x3c, sizeof(body));
            std::memcpy(body, &sent, sizeof(sent));
            enet_peer_send(peer, 0, enet_packet_create(body, sizeof(body), ENET_PACKET_FLAG_RELIABLE));
            ++sent;
        }
        enet_host_flush(client);
        while (enet_host_service(server, &event, 1) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                uint32_t number = 0;
                std::memcpy(&number, event.packet->data, sizeof(number));
                inOrder = inOrder && number == received;
                ++received;
                enet_packet_destroy(event.packet);
            }
        }
    }
    EXPECT_EQ(received, PACKETS);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(rig.core.udp_via_tcp(), row.fallback);
    EXPECT_EQ(rig.core.status().active_udp_flows, 1u);
    EXPECT_EQ(rig.core.status().udp_local_dropped, 0u);
    for (const tunnelserver::UdpSeen& seen : rig.server->udpData()) {
        ASSERT_EQ(seen.viaTcp, row.fallback);
    }
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
    unsetenv("TARNET_FORCE_TCP_UDP");
}

INSTANTIATE_TEST_SUITE_P(Rows, TunnelEnet,
                         ::testing::Values(EnetCase{"DirectUdp", 117, false},
                                           EnetCase{"ForcedFallback", 118, true}),
                         [](const ::testing::TestParamInfo<EnetCase>& info) { return info.param.name; });

} // namespace
