// Mouse input from the queueing call to the datagram on the wire, at 1000 events a second: the real input
// stream on the real (encrypted) control stream of an extended host, received by an upstream ENet host
// on loopback. The baseline is a bare sendto of the same 12 bytes on a UDP socket, received the same way
// by a thread of its own. Each event waits for the one before it to arrive, so the figure is the latency
// of one event, pacing included. Allocations made with operator new during the timed events are counted
// per event on every thread but the receiving peer's (the transport's own buffers come from malloc and
// are not counted).
#include "AllocationCounter.h"
#include "connection/Connection.h"
#include "control/ControlStream.h"
#include "input/InputStream.h"
#include "PlatformThreads.h"
#include "StreamCore.h"
#include "UpstreamEnetPeer.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kEventIntervalUs = 1000;
constexpr int kWarmUpEvents = 200;
constexpr uint8_t kMouseChannel = 3;
constexpr const char* kLoopback = "127.0.0.1";

// The moment the receiving side saw the latest event, and how many it has seen.
struct Arrivals {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> lastUs{0};

    void arrived() {
        lastUs.store(clockMicros(), std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
    }
    // Spins until more than `seen` events arrived; the arrival time of the newest.
    uint64_t waitBeyond(uint64_t seen) const {
        while (count.load(std::memory_order_acquire) <= seen) {
            std::this_thread::yield();
        }
        return lastUs.load(std::memory_order_relaxed);
    }
};

void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// Sleeps until the monotonic clock reaches `atUs`.
void waitUntil(uint64_t atUs) {
    uint64_t now = clockMicros();
    if (atUs > now) {
        std::this_thread::sleep_for(std::chrono::microseconds(atUs - now));
    }
}

// Sends one event per interval through `send`, each after the previous one arrived, and records the
// latency from the call to the arrival.
template <typename Send>
void runPaced(benchmark::State& state, const Arrivals& arrivals, Send send, uint64_t* allocationsInLoop) {
    uint64_t seen = arrivals.count.load();
    for (int i = 0; i < kWarmUpEvents; ++i) {
        send(i);
        arrivals.waitBeyond(seen++);
    }
    std::vector<double> samples;
    samples.reserve(size_t(state.max_iterations));
    uint64_t next = clockMicros() + kEventIntervalUs;
    int event = 0;
    const uint64_t allocationsBefore = allocationCount();
    for (auto _ : state) {
        waitUntil(next);
        next += kEventIntervalUs;
        const uint64_t begin = clockMicros();
        send(event++);
        const uint64_t end = arrivals.waitBeyond(seen++);
        samples.push_back(double(end - begin));
    }
    *allocationsInLoop = allocationCount() - allocationsBefore;
    reportPercentiles(state, samples);
}

void prepareExtendedHost(uint16_t controlPort) {
    ConnectionState& c = connectionState;
    const int version[4] = {7, 1, 431, -1};
    memcpy(c.appVersion, version, sizeof(version));
    memset(&c.settings, 0, sizeof(c.settings));
    for (int i = 0; i < 16; ++i) {
        c.settings.sessionAesKey[i] = uint8_t(0x40 + i);
        c.settings.sessionAesIv[i] = uint8_t(0x80 + i);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, kLoopback, &address.sin_addr);
    memset(&c.remoteAddress, 0, sizeof(c.remoteAddress));
    memcpy(&c.remoteAddress, &address, sizeof(address));
    c.remoteAddressLength = sizeof(address);
    memcpy(&c.localAddress, &address, sizeof(address));
    c.localAddressLength = sizeof(address);
    c.controlPort = controlPort;
    c.encryptionEnabled = ENCRYPTION_ENABLED_CONTROL;
    c.hostFeatureFlags = 0;
    c.interrupted.store(false);
}

void MouseMoveToDatagram_Ours(benchmark::State& state) {
    auto host = twtest::UpstreamEnetHost::createServer(kLoopback, 0);
    if (!host) {
        state.SkipWithError("no upstream ENet host on loopback");
        return;
    }
    prepareExtendedHost(host->boundPort());

    Arrivals arrivals;
    std::atomic<bool> stopping{false};
    std::thread receiver([&] {
        excludeThisThreadFromAllocationCount();
        twtest::UpstreamEnetEvent event;
        while (!stopping.load()) {
            if (host->service(&event, 1) > 0 && event.type == twtest::UpstreamEnetEvent::Receive &&
                event.channelID == kMouseChannel) {
                arrivals.arrived();
            }
        }
    });

    if (controlStreamInit() != 0 || inputStreamInit() != 0 || controlStreamStart() != 0 ||
        inputStreamStart() != 0) {
        state.SkipWithError("the input stream did not start");
        stopping = true;
        receiver.join();
        return;
    }
    uint64_t allocations = 0;
    runPaced(
        state, arrivals, [](int event) { ScQueueMouseMove(event % 2 ? -1 : 1, 1); }, &allocations);
    state.counters["new_per_event"] = double(allocations) / double(state.iterations());

    inputStreamStop();
    controlStreamStop();
    inputStreamCleanup();
    controlStreamCleanup();
    stopping = true;
    receiver.join();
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
