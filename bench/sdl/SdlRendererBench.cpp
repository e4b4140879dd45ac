// SdlRenderer::drawFrame at 1080p against a bare upload / copy / present loop on the same SDL renderer,
// the 4:4:4 CPU conversion against a bare sws_scale_frame to BGR0 into the same kind of texture, and the
// time of a probe-only decoder initialize beside a bare open and decode of the same test frame. Runs on
// the X display of DISPLAY, else on SDL's dummy video driver (its software renderer).
#include "FFmpegVideoDecoder.h"
#include "MallocCounter.h"
#include "SdlRenderer.h"
#include "StreamCore.h"
#include "TestFrames.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <SDL.h>

#include <cstdlib>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Keeps SDL's video subsystem and one window alive for a benchmark's scope. The draw benchmarks
// declare it first, so it is destroyed last, after whatever was made on top of the window.
struct Window {
    Window(int width, int height) {
        // The hint is read when the video subsystem starts, so it has to be set before
        // SDL_InitSubSystem.
        if (getenv("DISPLAY") == nullptr) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        }
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        window = SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_SHOWN);
    }
    ~Window() {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_Window* window;
};

// Builds a test picture of three 8-bit planes that the caller frees with av_frame_free. Any format
// but YUV444P is filled as if its chroma had half the rows, so only 4:2:0 and 4:4:4 planar formats
// fit.
AVFrame* makeFrame(AVPixelFormat format, int width, int height) {
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    // Needs format, width and height set first. Alignment 0 lets libavutil choose the line size,
    // which may be wider than the picture.
    av_frame_get_buffer(frame, 0);
    for (int plane = 0; plane < 3; ++plane) {
        // At a height of 1080 the chroma planes get 540 rows in 4:2:0 and 1080 in 4:4:4.
        const int rows = plane == 0 || format == AV_PIX_FMT_YUV444P ? height : height / 2;
        for (int row = 0; row < rows; ++row) {
            // Runs over the whole line size, so the padding at the end of a row is filled too.
            for (int x = 0; x < frame->linesize[plane]; ++x) {
                // The cast keeps the low 8 bits, giving each plane its own diagonal gradient:
                // plane 1, row 10, x 300 is 310 * 2 = 620, stored as 108.
                frame->data[plane][row * frame->linesize[plane] + x] =
                    static_cast<uint8_t>((x + row) * (plane + 1));
            }
        }
    }
    return frame;
}

// The bare loops count too: what the GL driver allocates per frame is in both, so ours adds none
// when the two counts agree.
void startCounting() {
    benchsupport::startCountingAllocations();
}

// Call it after the timing loop, when iterations() holds the number of frames drawn: 1200
// allocations over 600 iterations are reported as 2.
void stopCounting(benchmark::State& state) {
    state.counters["allocations_per_frame"] = static_cast<double>(benchsupport::stopCountingAllocations()) /
                                              static_cast<double>(state.iterations());
}

// Makes a 1080p60 renderer on the given window, or returns null when initialize refuses.
// afterRendererChosen runs only once initialize has succeeded.
std::unique_ptr<SdlRenderer> makeRenderer(SDL_Window* window, int videoFormat) {
    auto renderer = std::make_unique<SdlRenderer>();
    DECODER_PARAMETERS params = {};
    params.window = window;
    params.videoFormat = videoFormat;
    params.width = 1920;
    params.height = 1080;
    params.frameRate = 60;
    if (!renderer->initialize(&params)) {
        return nullptr;
    }
    renderer->afterRendererChosen();
    return renderer;
}

// Shared body of both Ours draw benchmarks. The frame's pixel format and videoFormat have to
// describe the same chroma layout: YUV420P goes with VFMT_H264, YUV444P with VFMT_H264_444.
void drawOurs(benchmark::State& state, AVPixelFormat format, int videoFormat) {
    Window window(1920, 1080);
    auto renderer = makeRenderer(window.window, videoFormat);
    if (renderer == nullptr) {
        state.SkipWithError("no SDL renderer");
        return;
    }
    AVFrame* frame = makeFrame(format, 1920, 1080);
    // One draw ahead of the loop keeps first-draw work out of both the time and the allocation
    // count.
    renderer->drawFrame(frame);
    startCounting();
    for (auto _ : state) {
        renderer->drawFrame(frame);
    }
    stopCounting(state);
    // The renderer goes before the frame it drew and, as Window is destroyed at scope exit, before
    // its window.
    renderer.reset();
    av_frame_free(&frame);
}

void BM_Draw1080p_Ours(benchmark::State& state) {
    drawOurs(state, AV_PIX_FMT_YUV420P, VFMT_H264);
}

void BM_Draw1080p_Bare(benchmark::State& state) {
    Window window(1920, 1080);
    // Not drawn with here: it puts the SDL renderer on the window, which SDL_GetRenderer then
    // fetches, and stays in scope while the loop uses it.
    auto owner = makeRenderer(window.window, VFMT_H264);
    SDL_Renderer* renderer = SDL_GetRenderer(window.window);
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, 1920, 1080);
    AVFrame* frame = makeFrame(AV_PIX_FMT_YUV420P, 1920, 1080);
    startCounting();
    for (auto _ : state) {
        // The planes are passed in Y, U, V order even though YV12 stores V first; SDL sorts that
        // out. The line sizes serve as pitches, so row padding is skipped.
        SDL_UpdateYUVTexture(texture, nullptr, frame->data[0], frame->linesize[0], frame->data[1],
                             frame->linesize[1], frame->data[2], frame->linesize[2]);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    stopCounting(state);
    SDL_DestroyTexture(texture);
    av_frame_free(&frame);
}

void BM_CpuConversion444_Ours(benchmark::State& state) {
    drawOurs(state, AV_PIX_FMT_YUV444P, VFMT_H264_444);
}

void BM_CpuConversion444_Bare(benchmark::State& state) {
    Window window(1920, 1080);
    auto owner = makeRenderer(window.window, VFMT_H264_444);
    SDL_Renderer* renderer = SDL_GetRenderer(window.window);
    // XRGB8888 is a packed 32-bit value, which on a little-endian machine lies in memory as B, G,
    // R, X. That is BGR0, so swscale can write straight into the texture.
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, 1920, 1080);
    AVFrame* frame = makeFrame(AV_PIX_FMT_YUV444P, 1920, 1080);
    // The context is set up through options because sws_getContext takes no thread count; they
    // must all be set before sws_init_context.
    SwsContext* scaler = sws_alloc_context();
    av_opt_set_int(scaler, "srcw", 1920, 0);
    av_opt_set_int(scaler, "srch", 1080, 0);
    av_opt_set_int(scaler, "src_format", AV_PIX_FMT_YUV444P, 0);
    av_opt_set_int(scaler, "dstw", 1920, 0);
    av_opt_set_int(scaler, "dsth", 1080, 0);
    av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(scaler, "dst_range", 1, 0);
    // At most four threads: 16 cores give 4, 2 cores give 2.
    av_opt_set_int(scaler, "threads", std::min(SDL_GetCPUCount(), 4), 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        state.SkipWithError("sws_init_context() failed");
        return;
    }
    // Gets no buffer of its own; each iteration points it at the locked texture.
    AVFrame* destination = av_frame_alloc();
    destination->format = AV_PIX_FMT_BGR0;
    destination->width = 1920;
    destination->height = 1080;
    startCounting();
    for (auto _ : state) {
        void* pixels = nullptr;
        int pitch = 0;
        SDL_LockTexture(texture, nullptr, &pixels, &pitch);
        // sws_scale_frame allocates its own output when buf[0] is empty, so the texture memory is
        // wrapped in a buffer reference. The free callback does nothing because SDL owns the
        // pixels. The wrapper is remade only when the lock returns another address, which saves an
        // allocation per frame.
        if (destination->buf[0] == nullptr || destination->buf[0]->data != pixels) {
            av_buffer_unref(&destination->buf[0]);
            destination->buf[0] = av_buffer_create(
                static_cast<uint8_t*>(pixels), pitch * 1080, [](void*, uint8_t*) {}, nullptr, 0);
        }
        destination->data[0] = static_cast<uint8_t*>(pixels);
        destination->linesize[0] = pitch;
        // Has to finish before the unlock, after which the pixel pointer is no longer valid.
        sws_scale_frame(scaler, destination, frame);
        SDL_UnlockTexture(texture);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    stopCounting(state);
    av_frame_free(&destination);
    sws_freeContext(scaler);
    SDL_DestroyTexture(texture);
    av_frame_free(&frame);
}

// Probe time, reported without a goal: what a probe-only initialize costs beside a bare decode.
void BM_Probe_Ours(benchmark::State& state) {
    Window window(1280, 720);
    const int videoFormat = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new decoder for each iteration, so construction and destruction are timed along with
        // initialize.
        FFmpegVideoDecoder decoder(true);
        DECODER_PARAMETERS params = {};
        params.window = window.window;
        params.rendererSelection = -1;
        params.videoFormat = videoFormat;
        params.width = 1920;
        params.height = 1080;
        params.frameRate = 60;
        params.probeOnly = true;
        benchmark::DoNotOptimize(decoder.initialize(&params));
    }
}

void BM_Probe_BareDecode(benchmark::State& state) {
    const int videoFormat = static_cast<int>(state.range(0));
    const TestFrame testFrame = testFrameFor(videoFormat);
    // AV1 is tested first, then HEVC, and anything else falls to H.264. libdav1d is asked for by
    // name because a lookup by codec ID may return a different AV1 decoder.
    const AVCodec* codec = (videoFormat & VFMT_MASK_AV1) != 0    ? avcodec_find_decoder_by_name("libdav1d")
                           : (videoFormat & VFMT_MASK_HEVC) != 0 ? avcodec_find_decoder(AV_CODEC_ID_HEVC)
                                                                 : avcodec_find_decoder(AV_CODEC_ID_H264);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        // Opening and freeing the context are part of the measured time; the packet and frame
        // shells are reused.
        AVCodecContext* context = avcodec_alloc_context3(codec);
        // Slice threading adds no frame delay, so a single packet can yield its picture at once.
        // Frame threading would hold it back until more packets came.
        context->thread_type = FF_THREAD_SLICE;
        context->thread_count = std::min(SDL_GetCPUCount(), 4);
        avcodec_open2(context, codec, nullptr);
        // The packet only borrows the test frame's bytes: its buf stays null, so av_packet_free
        // leaves them alone.
        packet->data = const_cast<uint8_t*>(testFrame.data);
        packet->size = testFrame.size;
        avcodec_send_packet(context, packet);
        benchmark::DoNotOptimize(avcodec_receive_frame(context, frame));
        av_frame_unref(frame);
        avcodec_free_context(&context);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

} // namespace

// Wall-clock time is used because decoding, scaling and presenting may run or wait outside the
// main thread's CPU time.
BENCHMARK(BM_Draw1080p_Ours)->Name("SdlDraw1080p/Ours")->UseRealTime();
BENCHMARK(BM_Draw1080p_Bare)->Name("SdlDraw1080p/BareSdl")->UseRealTime();
BENCHMARK(BM_CpuConversion444_Ours)->Name("CpuConversion444/Ours")->UseRealTime();
BENCHMARK(BM_CpuConversion444_Bare)->Name("CpuConversion444/BareSwscale")->UseRealTime();
BENCHMARK(BM_Probe_Ours)
    ->Name("Probe/Ours")
    ->Arg(VFMT_H264)
    ->Arg(VFMT_HEVC)
    ->Arg(VFMT_AV1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Probe_BareDecode)
    ->Name("Probe/BareDecode")
    ->Arg(VFMT_H264)
    ->Arg(VFMT_HEVC)
    ->Arg(VFMT_AV1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    // An empty callback drops libav's messages, which would otherwise mix with the benchmark
    // table.
    av_log_set_callback([](void*, int, const char*, va_list) {});
    // Removes the benchmark flags it recognises from argv, and must run before the benchmarks do.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
