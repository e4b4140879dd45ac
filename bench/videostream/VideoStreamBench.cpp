// The decoder's stream at 1080p60 H.264 against bare libavcodec and SDL loops, in windows of a private
// Xvfb.
//
// The clip: 600 frames made by libx264 at bench time (one reference frame, no B-frames, an IDR frame each
// second). Ours feeds it, packetized as a host sends it, into the core's video receive path in this
// process; FFmpegVideoDecoder's thread takes the units from the core, decodes them and hands the frames
// to the Pacer, and this thread, standing in for the session's loop, draws each released frame with the
// SdlRenderer (V-sync off).
//
// - DecodePresent: one frame at a time, from its unit being available in the core to the present having
//   returned, against a bare decode (the decoder's context settings) and SDL_UpdateYUVTexture /
//   SDL_RenderCopy / SDL_RenderPresent on the same kind of renderer.
// - Decode: from the unit taken from the core to the frame out of FFmpeg, against the bare decode alone.
// - Pacing: pacing on (the timer vsync source at 60 Hz) with a steady 60 fps feed: the deviation of the
//   intervals between presents from the period, and the frames the pacer dropped, against a bare
//   absolute-deadline present loop at 60 Hz.
// Each reports p50 and p99 in milliseconds and the allocations per frame (every allocation of the
// process, after 120 frames of warm-up; ours always decodes and presents, so its count compares with the
// decode + present baseline); the program ends with the overheads of ours over the bare p50.
#include "FFmpegVideoDecoder.h"
#include "SdlRenderer.h"
#include "SessionUserEvent.h"
#include "StreamCore.h"

#include "connection/Connection.h"
#include "connection/DefaultCallbacks.h"
#include "control/ControlStream.h"
#include "video/RtpVideoQueue.h"
#include "video/VideoPacket.h"
#include "video/VideoStream.h"

#include "GeneratedClip.h"
#include "MallocCounter.h"
#include "VideoPacketizer.h"
#include "XvfbDisplay.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kFrames = 600;
constexpr int kWarmUpFrames = 120;
constexpr int kPacketSize = 1392;
constexpr double kPeriodMs = 1000.0 / kFps;
constexpr Uint32 kFrameWaitMs = 5000;

// The moments the decoder thread took its last unit and FFmpeg gave out its last frame.
std::atomic<int64_t> g_lastTakeUs{0};
std::atomic<int64_t> g_lastFrameOutUs{0};

} // namespace

extern "C" {
bool __real_ScWaitForNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit);
bool __real_ScPollNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit);
int __real_avcodec_receive_frame(AVCodecContext* context, AVFrame* frame);

bool __wrap_ScWaitForNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit) {
    const bool taken = __real_ScWaitForNextDecodeUnit(frameHandle, decodeUnit);
    if (taken) {
        g_lastTakeUs = ScGetTimeMicros();
    }
    return taken;
}

bool __wrap_ScPollNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit) {
    const bool taken = __real_ScPollNextDecodeUnit(frameHandle, decodeUnit);
    if (taken) {
        g_lastTakeUs = ScGetTimeMicros();
    }
    return taken;
}

int __wrap_avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) {
    const int result = __real_avcodec_receive_frame(context, frame);
    if (result == 0) {
        g_lastFrameOutUs = ScGetTimeMicros();
    }
    return result;
}
}

namespace {

const std::vector<twtesthost::EncodedFrame>& clip() {
    static const std::vector<twtesthost::EncodedFrame> frames =
        twtesthost::makeH264Clip(kWidth, kHeight, kFps, kFrames);
    return frames;
}

// Each frame of the clip as the datagrams a host sends for it (no encryption).
const std::vector<std::vector<std::vector<uint8_t>>>& clipDatagrams() {
    static const std::vector<std::vector<std::vector<uint8_t>>> datagrams = [] {
        twtesthost::VideoPacketizerConfig config;
        config.packetSize = kPacketSize;
        config.fecPercentage = 20;
        config.headerLength = 8;
        config.headerForm = 1;
        twtesthost::VideoPacketizer packetizer(config);
        std::vector<std::vector<std::vector<uint8_t>>> frames;
        for (size_t k = 0; k < clip().size(); ++k) {
            twtesthost::VideoFrame frame;
            frame.data = clip()[k].bytes;
            frame.frameNumber = static_cast<uint32_t>(k + 1);
            frame.frameType = clip()[k].keyFrame ? 2 : 1;
            frame.rtpTimestamp = static_cast<uint32_t>((k + 1) * (90000 / kFps));
            std::vector<std::vector<uint8_t>> packets;
            for (twtesthost::VideoDatagram& d : packetizer.packetize(frame)) {
                packets.push_back(std::move(d.bytes));
            }
            frames.push_back(std::move(packets));
        }
        return frames;
    }();
    return datagrams;
}

// The core's video receive side as a connection leaves it: a host of 7.1.431 streaming H.264, the
// control stream not connected (its requests only queue up).
class CoreVideoStream {
  public:
    CoreVideoStream() {
        ConnectionState& c = connectionState;
        const int version[4] = {7, 1, 431, -1};
        memcpy(c.appVersion, version, sizeof(version));
        ScInitStreamSettings(&c.settings);
        c.settings.packetSize = kPacketSize;
        c.negotiatedVideoFormat = VFMT_H264;
        CONNECTION_CALLBACKS callbacks{};
        VIDEO_DECODER_CALLBACKS video{};
        fillDefaultCallbacks(&callbacks, &video, nullptr);
        video.capabilityFlags = CAPABILITY_PULL_RENDERER;
        c.callbacks = callbacks;
        c.videoCallbacks = video;
        controlStreamInit();
        videoStreamInit();
    }
    ~CoreVideoStream() {
        releaseVideoPacket(spare);
        videoStreamCleanup();
        controlStreamCleanup();
    }
    CoreVideoStream(const CoreVideoStream&) = delete;
    CoreVideoStream& operator=(const CoreVideoStream&) = delete;

    // Hands the frame's datagrams to the receive path as its socket would; its unit is queued when this
    // returns.
    void feed(int frameIndex) {
        for (const std::vector<uint8_t>& datagram : clipDatagrams()[static_cast<size_t>(frameIndex)]) {
            if (spare == nullptr) {
                spare = allocateVideoPacket();
            }
            memcpy(spare->data, datagram.data(), datagram.size());
            rtpPacketToHostOrder(spare->data);
            if (rtpVideoQueueAddPacket(spare, static_cast<uint32_t>(datagram.size())) == 0) {
                spare = nullptr;
            }
        }
    }

  private:
    VIDEO_PACKET* spare = nullptr;
};

struct Window {
    Window() {
        window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_VULKAN);
    }
    ~Window() { SDL_DestroyWindow(window); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    SDL_Window* window;
};

std::unique_ptr<FFmpegVideoDecoder> startDecoder(SDL_Window* window, bool pacing) {
    auto decoder = std::make_unique<FFmpegVideoDecoder>(false);
    DECODER_PARAMETERS params = {};
    params.window = window;
    params.videoFormat = VFMT_H264;
    params.width = kWidth;
    params.height = kHeight;
    params.frameRate = kFps;
    params.framePacingEnabled = pacing;
    if (!decoder->initialize(&params)) {
        return nullptr;
    }
    return decoder;
}

// Answers SUE_RENDER_FRAME events until one frame was drawn or a wait passes kFrameWaitMs; false on a
// time-out, else *presentUs is when the draw ended.
bool drawOneFrame(FFmpegVideoDecoder& decoder, int64_t* presentUs) {
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(kFrameWaitMs)) == 0) {
            return false;
        }
        if (event.type == SDL_USEREVENT && event.user.code == SUE_RENDER_FRAME) {
            decoder.drawPendingFrame();
            *presentUs = ScGetTimeMicros();
            return true;
        }
    }
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<size_t>(share * static_cast<double>(values.size())))];
}

// The figure of each run that the closing lines compare (the p50, or for pacing the p99 deviation), by
// benchmark name; the closing lines take the median of the repetitions.
std::map<std::string, std::vector<double>>& closingFigures() {
    static std::map<std::string, std::vector<double>> values;
    return values;
}

// Per frame: the time in milliseconds and the allocations (the mean is the goal's figure; the median
// leaves out the frames that end a statistics window).
void report(benchmark::State& state, const char* name, const std::vector<double>& milliseconds,
            const std::vector<double>& allocations) {
    state.counters["p50_ms"] = percentile(milliseconds, 0.5);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    double total = 0;
    for (double count : allocations) {
        total += count;
    }
    state.counters["allocations_per_frame"] =
        allocations.empty() ? 0 : total / static_cast<double>(allocations.size());
    state.counters["allocations_per_frame_median"] = percentile(allocations, 0.5);
    closingFigures()[name].push_back(percentile(milliseconds, 0.5));
}

void reportJitter(benchmark::State& state, const char* name, const std::vector<double>& deviationsMs) {
    state.counters["deviation_p50_ms"] = percentile(deviationsMs, 0.5);
    state.counters["deviation_p99_ms"] = percentile(deviationsMs, 0.99);
    closingFigures()[name].push_back(percentile(deviationsMs, 0.99));
}

// Ours, one frame at a time: unit available to present returned, and unit taken to frame out.
void runOursStepped(benchmark::State& state, const char* name, bool decodeOnly) {
    Window window;
    CoreVideoStream stream;
    std::unique_ptr<FFmpegVideoDecoder> decoder = startDecoder(window.window, false);
    if (window.window == nullptr || decoder == nullptr) {
        state.SkipWithError("no decoder with the SDL renderer");
        return;
    }
    // Reserved, so that the bookkeeping allocates nothing while allocations are counted.
    std::vector<double> samples;
    std::vector<double> allocations;
    samples.reserve(kFrames);
    allocations.reserve(kFrames);
    for (auto _ : state) {
        benchsupport::startCountingAllocations();
        for (int k = 0; k < kFrames; ++k) {
            const uint64_t allocationsBefore = benchsupport::countedAllocations();
            stream.feed(k);
            const int64_t available = ScGetTimeMicros();
            int64_t present = 0;
            if (!drawOneFrame(*decoder, &present)) {
                state.SkipWithError("a frame did not come");
                break;
            }
            if (k >= kWarmUpFrames) {
                const int64_t start = decodeOnly ? g_lastTakeUs.load() : available;
                const int64_t end = decodeOnly ? g_lastFrameOutUs.load() : present;
                samples.push_back(static_cast<double>(end - start) / 1000.0);
                allocations.push_back(
                    static_cast<double>(benchsupport::countedAllocations() - allocationsBefore));
            }
        }
        benchsupport::stopCountingAllocations();
        // The benchmark's time is that of the measured frames alone.
        double measuredMs = 0;
        for (double sample : samples) {
            measuredMs += sample;
        }
        state.SetIterationTime(measuredMs / 1000.0);
    }
    decoder.reset();
    report(state, name, samples, allocations);
}

void BM_DecodePresent_Ours(benchmark::State& state) {
    runOursStepped(state, "DecodePresent/Ours", false);
}

void BM_Decode_Ours(benchmark::State& state) {
    runOursStepped(state, "Decode/Ours", true);
}

// A decoder with the context settings of ours for a software decoder.
AVCodecContext* openBareDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
    context->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    context->err_recognition = AV_EF_EXPLODE;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = std::min(SDL_GetCPUCount(), 4);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->pkt_timebase = AVRational{1, 90000};
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
    }
    return context;
}

// The SDL renderer ours draws with, made the way SdlRenderer makes it.
std::unique_ptr<SdlRenderer> makeSdlRenderer(SDL_Window* window) {
    auto renderer = std::make_unique<SdlRenderer>();
    DECODER_PARAMETERS params = {};
    params.window = window;
    params.videoFormat = VFMT_H264;
    params.width = kWidth;
    params.height = kHeight;
    params.frameRate = kFps;
    if (!renderer->initialize(&params)) {
        return nullptr;
    }
    return renderer;
}

void presentBare(SDL_Renderer* renderer, SDL_Texture* texture, const AVFrame* frame) {
    SDL_UpdateYUVTexture(texture, nullptr, frame->data[0], frame->linesize[0], frame->data[1],
                         frame->linesize[1], frame->data[2], frame->linesize[2]);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

// The bare loop: send, receive and (with present) upload, copy and present, one frame at a time.
void runBare(benchmark::State& state, const char* name, bool present) {
    Window window;
    std::unique_ptr<SdlRenderer> owner = present ? makeSdlRenderer(window.window) : nullptr;
    AVCodecContext* context = openBareDecoder();
    if (context == nullptr || (present && owner == nullptr)) {
        state.SkipWithError("no bare decoder or renderer");
        avcodec_free_context(&context);
        return;
    }
    SDL_Renderer* renderer = present ? SDL_GetRenderer(window.window) : nullptr;
    SDL_Texture* texture = present ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV,
                                                       SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                   : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Reserved, so that the bookkeeping allocates nothing while allocations are counted.
    std::vector<double> samples;
    std::vector<double> allocations;
    samples.reserve(kFrames);
    allocations.reserve(kFrames);
    for (auto _ : state) {
        benchsupport::startCountingAllocations();
        for (int k = 0; k < kFrames; ++k) {
            const uint64_t allocationsBefore = benchsupport::countedAllocations();
            const twtesthost::EncodedFrame& encoded = clip()[static_cast<size_t>(k)];
            packet->data = const_cast<uint8_t*>(encoded.bytes.data());
            packet->size = static_cast<int>(encoded.bytes.size());
            packet->flags = encoded.keyFrame ? AV_PKT_FLAG_KEY : 0;
            const int64_t start = ScGetTimeMicros();
            if (avcodec_send_packet(context, packet) < 0 ||
                __real_avcodec_receive_frame(context, frame) < 0) {
                state.SkipWithError("the bare decode failed");
                break;
            }
            if (present) {
                presentBare(renderer, texture, frame);
            }
            const int64_t end = ScGetTimeMicros();
            av_frame_unref(frame);
            if (k >= kWarmUpFrames) {
                samples.push_back(static_cast<double>(end - start) / 1000.0);
                allocations.push_back(
                    static_cast<double>(benchsupport::countedAllocations() - allocationsBefore));
            }
        }
        benchsupport::stopCountingAllocations();
        // The benchmark's time is that of the measured frames alone.
        double measuredMs = 0;
        for (double sample : samples) {
            measuredMs += sample;
        }
        state.SetIterationTime(measuredMs / 1000.0);
    }
    packet->data = nullptr;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    if (texture != nullptr) {
        SDL_DestroyTexture(texture);
    }
    report(state, name, samples, allocations);
}

void BM_DecodePresent_Bare(benchmark::State& state) {
    runBare(state, "DecodePresent/BareLibavcodecSdl", true);
}

void BM_Decode_Bare(benchmark::State& state) {
    runBare(state, "Decode/BareLibavcodec", false);
}

int64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void sleepUntilNs(int64_t deadline) {
    timespec at;
    at.tv_sec = static_cast<time_t>(deadline / 1000000000);
    at.tv_nsec = static_cast<long>(deadline % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

// How far each interval between presents (after the warm-up) is from the period, in milliseconds.
std::vector<double> deviations(const std::vector<int64_t>& presentsUs) {
    std::vector<double> result;
    for (size_t i = kWarmUpFrames + 1; i < presentsUs.size(); ++i) {
        result.push_back(
            std::fabs(static_cast<double>(presentsUs[i] - presentsUs[i - 1]) / 1000.0 - kPeriodMs));
    }
    return result;
}

// Ours paced: a feeding thread gives the core one frame each period, on absolute deadlines, and this
// thread draws what the pacer releases.
void BM_Pacing_Ours(benchmark::State& state) {
    Window window;
    CoreVideoStream stream;
    std::unique_ptr<FFmpegVideoDecoder> decoder = startDecoder(window.window, true);
    if (window.window == nullptr || decoder == nullptr) {
        state.SkipWithError("no decoder with the SDL renderer");
        return;
    }
    std::vector<int64_t> presents;
    presents.reserve(2 * kFrames);
    int drawn = 0;
    for (auto _ : state) {
        std::atomic<bool> fed{false};
        std::thread feeder([&] {
            const int64_t start = monotonicNs();
            for (int k = 0; k < kFrames; ++k) {
                sleepUntilNs(start + static_cast<int64_t>(k) * 1000000000 / kFps);
                stream.feed(k);
            }
            fed = true;
        });
        for (;;) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 100) == 0) {
                if (fed) {
                    break;
                }
                continue;
            }
            if (event.type == SDL_USEREVENT && event.user.code == SUE_RENDER_FRAME) {
                decoder->drawPendingFrame();
                presents.push_back(ScGetTimeMicros());
                drawn += 1;
            }
        }
        feeder.join();
    }
    decoder.reset();
    reportJitter(state, "Pacing/Ours", deviations(presents));
    state.counters["pacer_drops"] = kFrames - drawn;
}

// A bare present loop at 60 Hz on absolute deadlines, drawing one decoded frame of the clip.
void BM_Pacing_Bare(benchmark::State& state) {
    Window window;
    std::unique_ptr<SdlRenderer> owner = makeSdlRenderer(window.window);
    AVCodecContext* context = openBareDecoder();
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    packet->data = const_cast<uint8_t*>(clip().front().bytes.data());
    packet->size = static_cast<int>(clip().front().bytes.size());
    if (owner == nullptr || context == nullptr || avcodec_send_packet(context, packet) < 0 ||
        __real_avcodec_receive_frame(context, frame) < 0) {
        state.SkipWithError("no bare renderer or frame");
    } else {
        SDL_Renderer* renderer = SDL_GetRenderer(window.window);
        SDL_Texture* texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        std::vector<int64_t> presents;
        presents.reserve(kFrames);
        for (auto _ : state) {
            const int64_t start = monotonicNs();
            for (int k = 0; k < kFrames; ++k) {
                sleepUntilNs(start + static_cast<int64_t>(k) * 1000000000 / kFps);
                presentBare(renderer, texture, frame);
                presents.push_back(ScGetTimeMicros());
            }
        }
        SDL_DestroyTexture(texture);
        reportJitter(state, "Pacing/BareDeadlineLoop", deviations(presents));
    }
    packet->data = nullptr;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

} // namespace

BENCHMARK(BM_DecodePresent_Ours)->Name("DecodePresent/Ours")->Iterations(1)->UseManualTime();
BENCHMARK(BM_DecodePresent_Bare)->Name("DecodePresent/BareLibavcodecSdl")->Iterations(1)->UseManualTime();
BENCHMARK(BM_Decode_Ours)->Name("Decode/Ours")->Iterations(1)->UseManualTime();
BENCHMARK(BM_Decode_Bare)->Name("Decode/BareLibavcodec")->Iterations(1)->UseManualTime();
BENCHMARK(BM_Pacing_Ours)->Name("Pacing/Ours")->Iterations(1)->UseRealTime();
BENCHMARK(BM_Pacing_Bare)->Name("Pacing/BareDeadlineLoop")->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    twtest::XvfbDisplay display("1920x1080x24");
    if (!display.running()) {
        fprintf(stderr, "%s\n", display.error().c_str());
        return 1;
    }
    // The SDL renderer draws: the CPU Vulkan device stays refused.
    unsetenv("PLVK_ALLOW_SOFTWARE");
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    av_log_set_callback([](void*, int, const char*, va_list) {});
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_InitSubSystem: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    std::map<std::string, double> figures;
    for (const auto& [name, runs] : closingFigures()) {
        figures[name] = percentile(runs, 0.5);
    }
    const auto both = [&](const char* ours, const char* bare) {
        return figures.count(ours) != 0 && figures.count(bare) != 0;
    };
    if (both("DecodePresent/Ours", "DecodePresent/BareLibavcodecSdl")) {
        printf("decode + present p50 overhead of ours: %.3f ms (goal: at most 0.3 ms)\n",
               figures.at("DecodePresent/Ours") - figures.at("DecodePresent/BareLibavcodecSdl"));
    }
    if (both("Decode/Ours", "Decode/BareLibavcodec")) {
        printf("decode p50 overhead of ours: %.3f ms (goal: at most 0.3 ms)\n",
               figures.at("Decode/Ours") - figures.at("Decode/BareLibavcodec"));
    }
    if (both("Pacing/Ours", "Pacing/BareDeadlineLoop") && figures.at("Pacing/Ours") > 0) {
        printf("pacing jitter p99: ours %.3f ms, bare %.3f ms, ratio bare/ours %.3f\n",
               figures.at("Pacing/Ours"), figures.at("Pacing/BareDeadlineLoop"),
               figures.at("Pacing/BareDeadlineLoop") / figures.at("Pacing/Ours"));
    }
    return 0;
}
