// The session's audio path on SDL's disk audio driver, with 5 ms Opus packets (stereo and 5.1, made by
// the test host's fixture) fed at their rate from this thread, as the core's audio thread feeds them:
// Session::audioSubmitPacket (decode into the renderer's buffer, then queue) against a bare
// opus_multistream_decode_float + SDL_QueueAudio of the same packets on a device opened the same way.
// The time is the submit call's alone. Counters: the milliseconds queued on the device after each submit
// (p50, p99), the floor of one device buffer plus one packet with p99's ratio to it, and the allocations
// per packet of the whole process while submitting.
#include "MallocCounter.h"
#include "NvComputer.h"
#include "OpusFixture.h"
#include "Session.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <opus_multistream.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int kFrameMs = 5;
// 600 packets of 5 ms make 3 s of audio. The same number fixes the iteration count, so each
// benchmark run lasts about 3 s of wall time.
constexpr int kPackets = 600;

// Must be constructed before SDL's audio subsystem starts, because SDL picks its driver from the
// environment at that point. Both benchmarks declare it first, so it is also destroyed last, after
// the device is closed.
struct Output {
    Output() {
        // QCoreApplication keeps references to argc and argv, so they are static like the
        // application itself. One application serves every Output in the process and is never
        // deleted.
        static int argc = 1;
        static char name[] = "tw_bench_audio";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* application = new QCoreApplication(argc, argv);
        (void)application;
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", directory.filePath(QStringLiteral("audio.raw")).toLocal8Bit().constData(),
               1);
        unsetenv("TW_AUDIO");
        SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    }
    // Removes the directory and the raw audio in it on destruction, so it has to outlive the
    // device that writes there.
    QTemporaryDir directory;
};

// Builds the packets once per channel count and keeps them for the life of the process, so both
// benchmarks submit identical data. Adding to a std::map leaves references to its other elements
// valid, so returned references hold.
const twtesthost::OpusFixture& fixture(int channels) {
    static std::map<int, twtesthost::OpusFixture> made;
    auto found = made.find(channels);
    if (found == made.end()) {
        found = made.emplace(channels, twtesthost::makeOpusFixture(channels, kFrameMs, kPackets * kFrameMs))
                    .first;
    }
    return found->second;
}

OPUS_STREAM_LAYOUT layoutOf(const twtesthost::OpusFixture& packets) {
    OPUS_STREAM_LAYOUT layout{};
    layout.sampleRate = 48000;
    layout.channelCount = packets.channels;
    layout.streamCount = packets.streams;
    layout.coupledStreamCount = packets.coupledStreams;
    // Samples per channel: 48 per millisecond at 48 kHz, so a 5 ms packet has 240.
    layout.samplesPerFrame = 48 * packets.frameMs;
    std::copy(packets.mapping.begin(), packets.mapping.end(), layout.mapping);
    return layout;
}

// The device SdlAudioRenderer opened: the only one playing (SDL numbers open devices from 1).
SDL_AudioDeviceID playingDevice() {
    // Returns 0 when nothing is playing, which SDL never uses as the id of an opened device. A
    // paused device is passed over too.
    for (SDL_AudioDeviceID id = 1; id <= 16; ++id) {
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) {
            return id;
        }
    }
    return 0;
}

// Sorts its own copy, so the caller's samples keep their order. The index is share times size,
// capped at the last element: for 600 values, 0.5 picks index 300 and 0.99 picks index 594. Needs
// at least one value.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<size_t>(share * static_cast<double>(values.size())))];
}

// Feeds the packets at their rate, timing submit(index) alone, and reports the counters.
void runPaced(benchmark::State& state, const OPUS_STREAM_LAYOUT& layout, SDL_AudioDeviceID device,
              const std::function<void(size_t)>& submit) {
    // Four bytes per float sample and 48 samples per millisecond for each channel: 384 bytes per
    // millisecond in stereo, so one 5 ms packet is 1920 bytes.
    const double bytesPerMs = layout.channelCount * 4 * 48.0;
    std::vector<double> queuedMs;
    // Reserved before counting starts, so that push_back adds no allocations of its own to the
    // result.
    queuedMs.reserve(kPackets);
    const auto start = std::chrono::steady_clock::now();
    size_t index = 0;
    benchsupport::startCountingAllocations();
    for (auto _ : state) {
        // Deadlines are counted from the start and not from the previous packet: packet 10 is due
        // at 50 ms even if packet 9 ran late, so delays don't add up.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kFrameMs) * index);
        const auto begin = std::chrono::steady_clock::now();
        submit(index);
        const auto end = std::chrono::steady_clock::now();
        // The benchmarks use manual time, so this value is what gets reported; the sleep and the
        // queue query stay out of it.
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        queuedMs.push_back(SDL_GetQueuedAudioSize(device) / bytesPerMs);
        ++index;
    }
    const uint64_t allocations = benchsupport::stopCountingAllocations();
    // With 240 samples per packet the buffer is 720 samples, or 15 ms, and the floor comes to 20
    // ms. The minimum of 480 samples would matter only for packets shorter than 160 samples.
    const double deviceBufferMs = std::max(3 * layout.samplesPerFrame, 480) / 48.0;
    const double floorMs = deviceBufferMs + kFrameMs;
    state.counters["queue_p50_ms"] = percentile(queuedMs, 0.5);
    state.counters["queue_p99_ms"] = percentile(queuedMs, 0.99);
    state.counters["queue_floor"] = floorMs;
    state.counters["queue_p99_over_floor"] = percentile(queuedMs, 0.99) / floorMs;
    state.counters["allocations_per_packet"] = static_cast<double>(allocations) / static_cast<double>(index);
}

void AudioSubmit_Ours(benchmark::State& state) {
    Output output;
    const twtesthost::OpusFixture& packets = fixture(static_cast<int>(state.range(0)));
    const OPUS_STREAM_LAYOUT layout = layoutOf(packets);
    NvComputer computer;
    Session session(&computer, NvApp());
    // The audio calls below take no session argument, so the active session is set before
    // audioSetup and cleared only after audioCleanup.
    Session::activeSession = &session;
    Session::audioSetup(packets.channels == 2 ? AUDIO_LAYOUT_STEREO : AUDIO_LAYOUT_5_1, &layout, nullptr, 0);
    const SDL_AudioDeviceID device = playingDevice();
    if (session.audioRenderer == nullptr || device == 0) {
        state.SkipWithError("no audio renderer on the disk driver");
    } else {
        runPaced(state, layout, device, [&](size_t index) {
            // The index wraps round if there are fewer packets than iterations.
            const std::vector<uint8_t>& packet = packets.packets[index % packets.packets.size()];
            Session::audioSubmitPacket(reinterpret_cast<const char*>(packet.data()),
                                       static_cast<int>(packet.size()));
        });
    }
    Session::audioCleanup();
    Session::activeSession = nullptr;
}

void AudioSubmit_BareDecodeQueue(benchmark::State& state) {
    Output output;
    const twtesthost::OpusFixture& packets = fixture(static_cast<int>(state.range(0)));
    const OPUS_STREAM_LAYOUT layout = layoutOf(packets);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    // Zeroing leaves the callback null, which is what puts the device in the queue mode
    // SDL_QueueAudio needs.
    SDL_AudioSpec want{};
    want.freq = layout.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(layout.channelCount);
    want.samples = static_cast<Uint16>(std::max(3 * layout.samplesPerFrame, 480));
    SDL_AudioSpec have{};
    // Allowing no changes makes SDL convert internally if the hardware format differs, so queued
    // bytes stay in the requested format and the conversion to milliseconds holds.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    int error = 0;
    OpusMSDecoder* decoder =
        opus_multistream_decoder_create(layout.sampleRate, layout.channelCount, layout.streamCount,
                                        layout.coupledStreamCount, layout.mapping, &error);
    std::vector<float> buffer(static_cast<size_t>(layout.channelCount * layout.samplesPerFrame));
    if (device == 0 || decoder == nullptr) {
        state.SkipWithError("no device or decoder");
    } else {
        // SDL opens devices paused; without this the queue would only grow.
        SDL_PauseAudioDevice(device, 0);
        runPaced(state, layout, device, [&](size_t index) {
            const std::vector<uint8_t>& packet = packets.packets[index % packets.packets.size()];
            // Gives samples per channel, or a negative error code, in which case nothing is queued
            // for this packet.
            const int frames =
                opus_multistream_decode_float(decoder, packet.data(), static_cast<opus_int32>(packet.size()),
                                              buffer.data(), layout.samplesPerFrame, 0);
            if (frames > 0) {
                SDL_QueueAudio(device, buffer.data(), static_cast<Uint32>(frames * layout.channelCount * 4));
            }
        });
    }
    // Device and decoder are released separately, since either may exist without the other when
    // setup fails.
    if (decoder != nullptr) {
        opus_multistream_decoder_destroy(decoder);
    }
    if (device != 0) {
        SDL_CloseAudioDevice(device);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

BENCHMARK(AudioSubmit_Ours)
    ->Name("AudioSubmit/Ours")
    ->ArgName("channels")
    ->Arg(2)
    ->Arg(6)
    ->Iterations(kPackets)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(AudioSubmit_BareDecodeQueue)
    ->Name("AudioSubmit/BareDecodeQueue")
    ->ArgName("channels")
    ->Arg(2)
    ->Arg(6)
    ->Iterations(kPackets)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
