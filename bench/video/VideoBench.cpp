// Packets per second through the RTP video queue and the depacketizer (FEC repair, frame assembly, the
// decode-unit queue and the release of each unit), against a bare loop that only copies the same bytes,
// at 0 %, 1 % and 5 % loss of 1392-byte packets. "Ours" also reports how long the packet that completes a
// frame takes until its decode unit can be taken (p50_us, p99_us) and the allocations per packet.
//
// The stream: frames of 20 data packets in one FEC block with 20 % parity (4 shards), an IDR frame every
// 30 frames, made by the test host's packetizer with ISA-L parity. It is replayed over and over: frame and
// sequence numbers are spread over their ranges so that every replay moves on, and each copy gets the
// next frame number written into it.
#include "connection/Connection.h"
#include "connection/DefaultCallbacks.h"
#include "control/ControlStream.h"
#include "video/RtpVideoQueue.h"
#include "video/VideoStream.h"
#include "VideoPacketizer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kPacketSize = 1392;
constexpr int kFrames = 60;
constexpr int kPacketsPerFrame = 20;
constexpr int kKeyFrameInterval = 30;
constexpr int kHeaderLength = 12; // RTP header; the video header's frame number follows at +4

std::atomic<uint64_t> g_mallocs{0};

} // namespace

extern "C" {
void* __real_malloc(size_t size);

// Counts the allocations of the core (the statically linked code).
void* __wrap_malloc(size_t size) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __real_malloc(size);
}
}

namespace {

struct Stream {
    std::vector<std::vector<uint8_t>> datagrams;
    std::vector<uint32_t> frameOffset; // of each datagram: its frame's place in the replay
    uint64_t bytes = 0;
};

// One replay of the stream, with the datagrams a seeded network loses at lossPercent left out.
Stream makeStream(double lossPercent) {
    twtesthost::VideoPacketizerConfig config;
    config.packetSize = kPacketSize;
    config.fecPercentage = 20;
    config.headerLength = 8;
    config.headerForm = 1;
    twtesthost::VideoPacketizer packetizer(config);
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> chance(0.0, 100.0);
    Stream stream;
    for (int k = 0; k < kFrames; ++k) {
        twtesthost::VideoFrame frame;
        frame.frameNumber = uint32_t(k + 1);
        bool key = k % kKeyFrameInterval == 0;
        frame.frameType = key ? 2 : 1;
        frame.data.resize(size_t(packetizer.chunkSize() * kPacketsPerFrame - 8));
        for (auto& b : frame.data) {
            b = uint8_t(random());
        }
        // An IDR frame begins with its parameter sets; the rest is random bytes after a slice's start code.
        const std::vector<uint8_t> keyStart = {0, 0,    0,    1,    0x67, 0x42, 0xC0, 0x1E, 0, 0,   0,
                                               1, 0x68, 0xCE, 0x3C, 0x80, 0,    0,    0,    1, 0x65};
        const std::vector<uint8_t> predictedStart = {0, 0, 0, 1, 0x41};
        const auto& start = key ? keyStart : predictedStart;
        std::copy(start.begin(), start.end(), frame.data.begin());
        // Sequence numbers and packet indexes of each frame a 1/60 of their ranges apart, so that a replay
        // always moves forward.
        packetizer.setNextSequenceNumber(uint16_t(k * (65536 / kFrames)));
        packetizer.setNextStreamPacketIndex(uint32_t(k * ((1u << 24) / kFrames)));
        for (auto& d : packetizer.packetize(frame)) {
            if (chance(random) < lossPercent) {
                continue;
            }
            stream.bytes += d.bytes.size();
            stream.frameOffset.push_back(uint32_t(k));
            stream.datagrams.push_back(std::move(d.bytes));
        }
    }
    return stream;
}

void writeLe32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = char(v >> (8 * i));
    }
}

// The parts of a connection the video receive side reads, and the control stream's state (not connected:
// its requests only queue up).
void setUpStream() {
    ConnectionState& c = connectionState;
    int version[4] = {7, 1, 431, -1};
    memcpy(c.appVersion, version, sizeof(version));
    ScInitStreamSettings(&c.settings);
    c.settings.packetSize = kPacketSize;
    c.negotiatedVideoFormat = VFMT_H264;
    CONNECTION_CALLBACKS callbacks{};
    VIDEO_DECODER_CALLBACKS video{};
    fillDefaultCallbacks(&callbacks, &video, nullptr);
    c.callbacks = callbacks;
    c.videoCallbacks = video;
    controlStreamInit();
    videoStreamInit();
}

void tearDownStream() {
    videoStreamCleanup();
    controlStreamCleanup();
}

// Takes and releases every queued unit, as the decoder thread would; the number taken.
int drainUnits() {
    int taken = 0;
    VIDEO_FRAME_HANDLE handle;
    VIDEO_DECODE_UNIT* unit;
    while (ScPollNextDecodeUnit(&handle, &unit)) {
        ScCompleteDecodeUnit(handle, DECODE_STATUS_OK);
        taken++;
    }
    return taken;
}

struct Receiver {
    uint32_t frameBase = 0;
    VIDEO_PACKET* spare = nullptr;

    // Copies the datagram into a packet buffer as the socket would, gives it the frame number of this
    // replay and hands it to the queue.
    void receive(const std::vector<uint8_t>& datagram, uint32_t frameOffset) {
        if (spare == nullptr) {
            spare = allocateVideoPacket();
        }
        memcpy(spare->data, datagram.data(), datagram.size());
        writeLe32(spare->data + kHeaderLength + 4, frameBase + frameOffset);
        rtpPacketToHostOrder(spare->data);
        if (rtpVideoQueueAddPacket(spare, uint32_t(datagram.size())) == 0) {
            spare = nullptr;
        }
    }
};

constexpr int kLatencyReplays = 20;

void runOurs(benchmark::State& state, double lossPercent) {
    Stream stream = makeStream(lossPercent);
    setUpStream();
    Receiver receiver;
    receiver.frameBase = 1;

    // Untimed replays first find the datagram that completes each frame, then time it: from handing it
    // over to taking its unit.
    std::vector<bool> completes(stream.datagrams.size(), false);
    for (size_t i = 0; i < stream.datagrams.size(); ++i) {
        receiver.receive(stream.datagrams[i], stream.frameOffset[i]);
        completes[i] = drainUnits() > 0;
    }
    receiver.frameBase += kFrames;
    std::vector<double> latencies;
    for (int replay = 0; replay < kLatencyReplays; ++replay) {
        for (size_t i = 0; i < stream.datagrams.size(); ++i) {
            if (!completes[i]) {
                receiver.receive(stream.datagrams[i], stream.frameOffset[i]);
                continue;
            }
            auto begin = std::chrono::steady_clock::now();
            receiver.receive(stream.datagrams[i], stream.frameOffset[i]);
            VIDEO_FRAME_HANDLE handle;
            VIDEO_DECODE_UNIT* unit;
            bool available = ScPollNextDecodeUnit(&handle, &unit);
            auto end = std::chrono::steady_clock::now();
            if (available) {
                latencies.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
                ScCompleteDecodeUnit(handle, DECODE_STATUS_OK);
            }
            drainUnits();
        }
        receiver.frameBase += kFrames;
    }

    uint64_t packets = 0;
    uint64_t units = 0;
    uint64_t mallocsBefore = g_mallocs.load();
    for (auto _ : state) {
        for (size_t i = 0; i < stream.datagrams.size(); ++i) {
            receiver.receive(stream.datagrams[i], stream.frameOffset[i]);
            units += uint64_t(drainUnits());
        }
        packets += stream.datagrams.size();
        receiver.frameBase += kFrames;
    }
    uint64_t mallocs = g_mallocs.load() - mallocsBefore;
    releaseVideoPacket(receiver.spare);
    tearDownStream();

    state.SetItemsProcessed(int64_t(packets));
    state.SetBytesProcessed(int64_t(stream.bytes * uint64_t(state.iterations())));
    state.counters["packets_per_second"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
    state.counters["frames_delivered_percent"] =
        100.0 * double(units) / double(uint64_t(kFrames) * uint64_t(state.iterations()));
    state.counters["allocations_per_packet"] = double(mallocs) / double(packets);
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}

// The same bytes, copied into a buffer of the same size and given the same frame number.
void runCopy(benchmark::State& state, double lossPercent) {
    Stream stream = makeStream(lossPercent);
    std::vector<char> buffer(size_t(kPacketSize + 16));
    uint32_t frameBase = 1;
    uint64_t packets = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < stream.datagrams.size(); ++i) {
            memcpy(buffer.data(), stream.datagrams[i].data(), stream.datagrams[i].size());
            writeLe32(buffer.data() + kHeaderLength + 4, frameBase + stream.frameOffset[i]);
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
        packets += stream.datagrams.size();
        frameBase += kFrames;
    }
    state.SetItemsProcessed(int64_t(packets));
    state.SetBytesProcessed(int64_t(stream.bytes * uint64_t(state.iterations())));
    state.counters["packets_per_second"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(runOurs, Ours, 0.0)->Name("Loss0/Ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(runCopy, Copy, 0.0)->Name("Loss0/Copy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(runOurs, Ours, 1.0)->Name("Loss1/Ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(runCopy, Copy, 1.0)->Name("Loss1/Copy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(runOurs, Ours, 5.0)->Name("Loss5/Ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(runCopy, Copy, 5.0)->Name("Loss5/Copy")->Unit(benchmark::kMicrosecond);

} // namespace
