// The baseline: upstream ENet (libenet 1.3.17) doing exactly what EnetBenchOurs.cpp does, at the same MTU.
#include "EnetBenchShape.h"

#include <enet/enet.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace enetbench;

// Owns the two hosts; the peer belongs to the client host and is not freed on its own. Any of the
// three may still be null if open() returned early.
struct Connection {
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* clientPeer = nullptr;

    bool open() {
        // The static runs the library's initialisation once per process, and its result is
        // remembered for every later connection.
        static const bool initialized = enet_initialize() == 0;
        if (!initialized) {
            return false;
        }
        ENetAddress address{};
        // ENet keeps the host part of an address in network byte order but the port in host order,
        // hence htonl here and ntohs below.
        address.host = htonl(INADDR_LOOPBACK);
        address.port = 0;
        server = enet_host_create(&address, 1, CHANNELS, 0, 0);
        client = enet_host_create(nullptr, 1, CHANNELS, 0, 0);
        if (server == nullptr || client == nullptr) {
            return false;
        }
        // Peers take the host's MTU when the host is created: set both.
        for (ENetHost* host : {server, client}) {
            // Done before connecting, since the connection request carries the peer's MTU.
            host->mtu = MTU;
            for (size_t i = 0; i < host->peerCount; ++i) {
                host->peers[i].mtu = MTU;
            }
        }
        sockaddr_in bound{};
        socklen_t length = sizeof(bound);
        // Binding to port 0 lets the system choose a port, so the socket is asked which one it got
        // before the client connects to it.
        getsockname(server->socket, reinterpret_cast<sockaddr*>(&bound), &length);
        address.port = ntohs(bound.sin_port);
        clientPeer = enet_host_connect(client, &address, CHANNELS, 0);
        bool serverUp = false, clientUp = false;
        // Both ends are serviced alternately, as neither can finish the handshake alone. Success
        // needs a connect event on each side.
        for (int i = 0; i < 5000 && !(serverUp && clientUp); ++i) {
            ENetEvent event;
            if (enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
                clientUp = true;
            }
            if (enet_host_service(server, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
                serverUp = true;
            }
        }
        return serverUp && clientUp;
    }

    ~Connection() {
        if (clientPeer != nullptr) {
            // Has to come before the client host is destroyed, because the peer lives in that
            // host's memory. It sends the notice at once and waits for no reply.
            enet_peer_disconnect_now(clientPeer, 0);
        }
        if (client != nullptr) {
            enet_host_destroy(client);
        }
        if (server != nullptr) {
            enet_host_destroy(server);
        }
    }
};

void reliableThroughput(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    Connection connection;
    if (!connection.open()) {
        state.SkipWithError("no connection");
        return;
    }
    std::atomic<uint64_t> received{0};
    std::atomic<bool> stop{false};
    // An ENet host must not be used from two threads at once, so from here until the join only
    // this thread touches the server and only the benchmark thread the client.
    std::thread receiver([&] {
        ENetEvent event;
        while (!stop.load(std::memory_order_relaxed)) {
            if (enet_host_service(connection.server, &event, 1) > 0 &&
                event.type == ENET_EVENT_TYPE_RECEIVE) {
                received.fetch_add(event.packet->dataLength, std::memory_order_relaxed);
                // A receive event hands its packet over to the caller, who has to destroy it.
                enet_packet_destroy(event.packet);
            }
        }
    });
    std::vector<uint8_t> payload(size, 0x5A);
    uint64_t sent = 0;
    for (auto _ : state) {
        // With 64-byte messages an iteration adds 65536 messages, or 4194304 bytes, to the target.
        const uint64_t target = sent + messagesPerIteration(size) * size;
        while (received.load(std::memory_order_relaxed) < target) {
            // The unsigned difference cannot wrap: enet_peer_send only queues, so bytes reach the
            // receiver after they have been added to sent. For 64-byte messages the limit is 8192
            // outstanding.
            while (sent < target && sent - received.load(std::memory_order_relaxed) < BACKLOG_BYTES) {
                // The packet gets its own copy of the payload, so the same buffer serves every
                // message. Once queued, the packet belongs to ENet, which frees it after
                // acknowledgement.
                enet_peer_send(connection.clientPeer, 0,
                               enet_packet_create(payload.data(), size, ENET_PACKET_FLAG_RELIABLE));
                sent += size;
            }
            ENetEvent event;
            // This call does the actual sending, takes in acknowledgements and resends what timed
            // out. Without it the queued packets would never leave and the outer loop would not
            // end.
            enet_host_service(connection.client, &event, 0);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent));
    stop = true;
    receiver.join();
    // Bytes on the wire per payload byte: headers, and retransmissions when acknowledgements come late.
    state.counters["wire_over_payload"] = double(connection.client->totalSentData) / double(sent);
}

void roundTrip(benchmark::State& state) {
    Connection connection;
    if (!connection.open()) {
        state.SkipWithError("no connection");
        return;
    }
    std::atomic<bool> stop{false};
    // The echo thread alone uses the server while samples are taken, and its 1 ms wait wakes early
    // when a datagram arrives.
    std::thread echo([&] {
        ENetEvent event;
        while (!stop.load(std::memory_order_relaxed)) {
            if (enet_host_service(connection.server, &event, 1) > 0 &&
                event.type == ENET_EVENT_TYPE_RECEIVE) {
                // The reply copies the received bytes, so the incoming packet can be destroyed
                // straight afterwards.
                enet_peer_send(event.peer, event.channelID,
                               enet_packet_create(event.packet->data, event.packet->dataLength,
                                                  ENET_PACKET_FLAG_RELIABLE));
                enet_packet_destroy(event.packet);
                enet_host_flush(connection.server);
            }
        }
    });
    std::vector<uint8_t> payload(LATENCY_MESSAGE, 0x33);
    std::vector<double> samples;
    for (auto _ : state) {
        auto begin = Clock::now();
        enet_peer_send(connection.clientPeer, 1,
                       enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
        // Puts the message on the wire now; the service call below would also send it, but this
        // mirrors the explicit flush on the echo side.
        enet_host_flush(connection.client);
        ENetEvent event;
        for (;;) {
            if (enet_host_service(connection.client, &event, 1) > 0 &&
                event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
                break;
            }
        }
        // The sample covers packet creation, both directions and the echo thread's wake-up, in
        // microseconds.
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    stop = true;
    // The echo thread must have finished before the function returns, since it holds references to
    // the connection and the flag.
    echo.join();
    reportPercentiles(state, samples);
}

} // namespace

// The sizes span both sides of the 900-byte MTU: 64 fits in one datagram, while 65536 is split
// into at least 73 fragments.
BENCHMARK(reliableThroughput)
    ->Name("ReliableThroughput/Upstream")
    ->Arg(64)
    ->Arg(1024)
    ->Arg(65536)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(roundTrip)->Name("RoundTrip/Upstream")->UseRealTime()->Unit(benchmark::kMicrosecond);
