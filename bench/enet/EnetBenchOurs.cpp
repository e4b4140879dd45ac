// Our transport's side of the benchmark: reliable throughput and round-trip time on loopback.
#include "EnetBenchShape.h"

#include "EnetHost.h"
#include "EnetService.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace enetbench;

// Holds both ends of one loopback connection. After open() succeeds, the benchmark thread drives
// the client and a second thread the server; that thread must be joined before this object is
// destroyed.
struct Connection {
    ENET_HOST* server = nullptr;
    ENET_HOST* client = nullptr;
    ENET_PEER* clientPeer = nullptr;

    // Services both hosts in turn on the calling thread, because the handshake needs each side to
    // answer the other. Each of the 5000 rounds waits at most about 1 ms per host, so a failed
    // connection gives up after roughly 10 s.
    bool open() {
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ENET_ADDRESS bind{};
        enetAddressSetAddress(&bind, reinterpret_cast<sockaddr*>(&loopback), sizeof(loopback));
        server = enetHostCreate(AF_INET, &bind, 1, CHANNELS, 0, 0);
        client = enetHostCreate(AF_INET, nullptr, 1, CHANNELS, 0, 0);
        if (server == nullptr || client == nullptr) {
            return false;
        }
        // The bind address leaves the port at zero, so the target is taken from the server host
        // and not from a fixed number.
        clientPeer = enetHostConnect(client, &server->address, CHANNELS, 0);
        bool serverUp = false, clientUp = false;
        for (int i = 0; i < 5000 && !(serverUp && clientUp); ++i) {
            ENET_EVENT event;
            if (enetHostService(client, &event, 1) > 0 && event.type == EVENT_CONNECT) {
                clientUp = true;
            }
            if (enetHostService(server, &event, 1) > 0 && event.type == EVENT_CONNECT) {
                serverUp = true;
            }
        }
        return serverUp && clientUp;
    }

    ~Connection() {
        if (clientPeer != nullptr) {
            enetPeerDisconnectNow(clientPeer, 0);
        }
        enetHostDestroy(client);
        enetHostDestroy(server);
    }
};

void reliableThroughput(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    Connection connection;
    if (!connection.open()) {
        state.SkipWithError("no connection");
        return;
    }
    // Relaxed order is enough for both atomics: one is a running total and the other a flag, and
    // no other data is published through them.
    std::atomic<uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        ENET_EVENT event;
        while (!stop.load(std::memory_order_relaxed)) {
            if (enetHostService(connection.server, &event, 1) > 0 && event.type == EVENT_RECEIVE) {
                received.fetch_add(event.packet->dataLength, std::memory_order_relaxed);
                enetPacketDestroy(event.packet);
            }
        }
    });
    std::vector<uint8_t> payload(size, 0x5A);
    uint64_t sent = 0;
    for (auto _ : state) {
        // The loop ends only when everything sent has arrived, so each iteration starts with an
        // empty backlog. For 1024-byte messages it moves 4096 of them, 4 MiB.
        const uint64_t target = sent + messagesPerIteration(size) * size;
        while (received.load(std::memory_order_relaxed) < target) {
            // Tops up until 512 KiB is outstanding, which is eight messages of 65536 bytes, then
            // goes back to servicing the client.
            while (sent < target && sent - received.load(std::memory_order_relaxed) < BACKLOG_BYTES) {
                enetPeerSend(connection.clientPeer, 0,
                             enetPacketCreate(payload.data(), size, PACKET_RELIABLE));
                sent += size;
            }
            ENET_EVENT event;
            // A zero timeout keeps this thread from blocking, so it can refill the backlog as soon
            // as the receiver's count moves.
            enetHostService(connection.client, &event, 0);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent));
    // The receiver sees the flag after its current wait of at most about 1 ms. Joining it comes
    // before the connection is torn down.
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
    std::thread echo([&] {
        ENET_EVENT event;
        while (!stop.load(std::memory_order_relaxed)) {
            if (enetHostService(connection.server, &event, 1) > 0 && event.type == EVENT_RECEIVE) {
                // Replies on the channel the message came in on, and only then destroys the
                // received packet, whose data the reply is made from.
                enetPeerSend(event.peer, event.channelID,
                             enetPacketCreate(event.packet->data, event.packet->dataLength, PACKET_RELIABLE));
                enetPacketDestroy(event.packet);
                // Sends the echo at once; otherwise it would wait for the next service call and
                // lengthen the measured time.
                enetHostFlush(connection.server);
            }
        }
    });
    std::vector<uint8_t> payload(LATENCY_MESSAGE, 0x33);
    std::vector<double> samples;
    for (auto _ : state) {
        auto begin = Clock::now();
        enetPeerSend(connection.clientPeer, 1,
                     enetPacketCreate(payload.data(), payload.size(), PACKET_RELIABLE));
        enetHostFlush(connection.client);
        ENET_EVENT event;
        // Only one message is in flight at a time, so the next receive event is this message's
        // echo. There is no timeout: a lost connection would keep the loop waiting.
        for (;;) {
            if (enetHostService(connection.client, &event, 1) > 0 && event.type == EVENT_RECEIVE) {
                enetPacketDestroy(event.packet);
                break;
            }
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    stop = true;
    echo.join();
    reportPercentiles(state, samples);
}

} // namespace

// Wall time is used because much of the work happens on the receiver thread, which the benchmark
// thread's CPU time would leave out.
BENCHMARK(reliableThroughput)
    ->Name("ReliableThroughput/Ours")
    ->Arg(64)
    ->Arg(1024)
    ->Arg(65536)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(roundTrip)->Name("RoundTrip/Ours")->UseRealTime()->Unit(benchmark::kMicrosecond);
