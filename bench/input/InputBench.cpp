// Mouse input from the queueing call to the datagram on the wire, at 1000 events a second: the real input
// stream on the real (encrypted) control stream of an extended host, received by an upstream ENet host
// on loopback. The baseline is a bare sendto of the same 12 bytes on a UDP socket, received the same way
// by a thread of its own. Each event waits for the one before it to arrive, so the figure is the latency
// of one event, pacing included. Allocations made with operator new during the timed events are counted
// per event on every thread but the receiving peer's (the transport's own buffers come from malloc and
// are not counted).
#include "InputBenchHarness.h"
#include "StreamCore.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

void MouseMoveToDatagram_Ours(benchmark::State& state) {
    CoreInputStream stream(kMouseChannel);
    if (!stream.start(state)) {
        return;
    }
    uint64_t allocations = 0;
    runPaced(
        state, stream.arrivals(), [](int event) { ScQueueMouseMove(event % 2 ? -1 : 1, 1); }, &allocations);
    state.counters["new_per_event"] = double(allocations) / double(state.iterations());
}

void MouseMoveToDatagram_BareSendto(benchmark::State& state) {
    int receiving = socket(AF_INET, SOCK_DGRAM, 0);
    int sending = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, kLoopback, &address.sin_addr);
    socklen_t length = sizeof(address);
    if (bind(receiving, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(receiving, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("no UDP socket on loopback");
        return;
    }
    timeval slice{0, 1000};
    setsockopt(receiving, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof(slice));

    Arrivals arrivals;
    std::atomic<bool> stopping{false};
    std::thread receiver([&] {
        excludeThisThreadFromAllocationCount();
        uint8_t datagram[64];
        while (!stopping.load()) {
            if (recv(receiving, datagram, sizeof(datagram), 0) > 0) {
                arrivals.arrived();
            }
        }
    });
    // A relative move as the packet carries it: length 8, magic 7, dx 1, dy 1.
    const uint8_t packet[12] = {0, 0, 0, 8, 7, 0, 0, 0, 0, 1, 0, 1};
    uint64_t allocations = 0;
    runPaced(
        state, arrivals,
        [&](int) {
            sendto(sending, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&address),
                   sizeof(address));
        },
        &allocations);
    state.counters["new_per_event"] = double(allocations) / double(state.iterations());

    stopping = true;
    receiver.join();
    close(sending);
    close(receiving);
}

BENCHMARK(MouseMoveToDatagram_Ours)
    ->Name("MouseMoveToDatagram/Ours")
    ->Iterations(3000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(MouseMoveToDatagram_BareSendto)
    ->Name("MouseMoveToDatagram/BareSendto")
    ->Iterations(3000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
