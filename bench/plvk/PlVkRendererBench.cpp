// PlVkRenderer::prepareToDraw and drawFrame at 1080p on lavapipe (map, render, submit and swap) against
// a bare libplacebo loop doing the same map, pl_render_image and submit on the same frame, with the same
// swap chain settings. Each runs on a window of a private Xvfb, with PLVK_ALLOW_SOFTWARE=1.
#include "PlVkRenderer.h"

extern "C" {
#include <libavutil/frame.h>
}
#include "PlVkLibav.h"
#include "StreamCore.h"

#include "MallocCounter.h"
#include "XvfbDisplay.h"

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_vulkan.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Ties an SDL window to a scope. Creation can fail and leave the pointer null, so users check it
// or the surface made from it.
struct Window {
    Window() {
        window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_VULKAN);
    }
    ~Window() { SDL_DestroyWindow(window); }
    SDL_Window* window;
};

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

std::unique_ptr<AVFrame, FrameDeleter> makeFrame() {
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    frame->color_range = AVCOL_RANGE_JPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    // The format and dimensions must be set before this call, since it sizes the planes from them;
    // an alignment of 0 lets libav choose one.
    av_frame_get_buffer(frame.get(), 0);
    for (int plane = 0; plane < 3; ++plane) {
        // In 4:2:0 the two chroma planes have half the rows of luma: 540 against 1080.
        const int rows = plane == 0 ? kHeight : kHeight / 2;
        for (int row = 0; row < rows; ++row) {
            // Runs over the full line size, so any padding beyond the visible width is filled as
            // well. Values wrap at 256: in plane 1, x = 100 and row = 50 give 150 * 2 = 300,
            // stored as 44.
            for (int x = 0; x < frame->linesize[plane]; ++x) {
                frame->data[plane][row * frame->linesize[plane] + x] =
                    static_cast<uint8_t>((x + row) * (plane + 1));
            }
        }
    }
    return frame;
}

void BM_Draw1080p_Ours(benchmark::State& state) {
    // Declared before the renderer so that it is destroyed after it; the renderer draws to this
    // window until its own destructor has run.
    Window window;
    PlVkRenderer renderer(AV_HWDEVICE_TYPE_NONE);
    DECODER_PARAMETERS params = {};
    params.window = window.window;
    params.videoFormat = VFMT_H264;
    params.width = kWidth;
    params.height = kHeight;
    params.frameRate = 60;
    if (window.window == nullptr || !renderer.initialize(&params)) {
        state.SkipWithError("no Vulkan renderer");
        return;
    }
    auto frame = makeFrame();
    // Three untimed draws let one-off work of the first frames finish before timing and allocation
    // counting begin.
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        renderer.prepareToDraw();
        renderer.drawFrame(frame.get());
    }
    benchsupport::startCountingAllocations();
    for (auto _ : state) {
        renderer.prepareToDraw();
        renderer.drawFrame(frame.get());
    }
    state.counters["allocations_per_frame"] = static_cast<double>(benchsupport::stopCountingAllocations()) /
                                              static_cast<double>(state.iterations());
}

// libplacebo alone: instance, surface, device, swap chain (immediate, depth 1) and renderer, then per
// frame resize, start, map, render with the fast parameters, submit, swap and unmap.
void BM_Draw1080p_BareLibplacebo(benchmark::State& state) {
    Window window;
    unsigned count = 0;
    // The first call asks for the number of extensions, the second fills a vector of that size.
    SDL_Vulkan_GetInstanceExtensions(window.window, &count, nullptr);
    std::vector<const char*> extensions(count);
    SDL_Vulkan_GetInstanceExtensions(window.window, &count, extensions.data());
    pl_log log = pl_log_create(PL_API_VER, nullptr);
    pl_vk_inst_params instanceParams = pl_vk_inst_default_params;
    // Taking the loader entry point from SDL makes libplacebo use the same Vulkan library that SDL
    // creates the surface with.
    instanceParams.get_proc_addr =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    instanceParams.extensions = extensions.data();
    instanceParams.num_extensions = static_cast<int>(extensions.size());
    pl_vk_inst instance = pl_vk_inst_create(log, &instanceParams);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    // The surface needs the instance and comes before the device, because device creation below
    // takes the surface into account. The short circuit avoids dereferencing a null instance.
    if (instance == nullptr || !SDL_Vulkan_CreateSurface(window.window, instance->instance, &surface)) {
        state.SkipWithError("no Vulkan instance or surface");
        pl_vk_inst_destroy(&instance);
        pl_log_destroy(&log);
        return;
    }
    pl_vulkan_params deviceParams = pl_vulkan_default_params;
    deviceParams.instance = instance->instance;
    deviceParams.get_proc_addr = instance->get_proc_addr;
    deviceParams.surface = surface;
    // Lavapipe renders on the CPU and counts as a software device, which libplacebo passes over
    // unless this is set.
    deviceParams.allow_software = true;
    pl_vulkan vulkan = pl_vulkan_create(log, &deviceParams);
    pl_vulkan_swapchain_params swapchainParams = {};
    swapchainParams.surface = surface;
    // Immediate presentation does not wait for a vertical blank, so the display's refresh rate
    // does not cap the measured loop.
    swapchainParams.present_mode = VK_PRESENT_MODE_IMMEDIATE_KHR;
    swapchainParams.swapchain_depth = 1;
    swapchainParams.allow_suboptimal = true;
    // Both creations read from the device, so a failed device leaves null handles here, and the
    // check before the timed loop catches them.
    pl_swapchain swapchain =
        vulkan != nullptr ? pl_vulkan_create_swapchain(vulkan, &swapchainParams) : nullptr;
    pl_renderer renderer = vulkan != nullptr ? pl_renderer_create(log, vulkan->gpu) : nullptr;
    // These live outside drawOne so that the textures carry over from one frame to the next; they
    // are destroyed after the loop.
    pl_tex textures[4] = {};
    auto frame = makeFrame();
    const auto drawOne = [&] {
        int width = 0;
        int height = 0;
        SDL_Vulkan_GetDrawableSize(window.window, &width, &height);
        pl_swapchain_frame swapchainFrame;
        // If the resize fails or no swap chain image can be acquired, no frame has been started,
        // so there is nothing to submit.
        if (!pl_swapchain_resize(swapchain, &width, &height) ||
            !pl_swapchain_start_frame(swapchain, &swapchainFrame)) {
            return;
        }
        pl_frame mapped;
        // A failed mapping skips the rendering alone. The frame has been started by then, so it is
        // still submitted and swapped to keep the start and submit calls paired.
        if (plvkMapFrame(vulkan->gpu, &mapped, textures, frame.get())) {
            pl_frame target;
            pl_frame_from_swapchain(&target, &swapchainFrame);
            pl_render_image(renderer, &mapped, &target, &pl_render_fast_params);
        }
        pl_swapchain_submit_frame(swapchain);
        pl_swapchain_swap_buffers(swapchain);
        // The mapped frame is released once the rendering that reads from it has been submitted.
        plvkUnmapFrame(vulkan->gpu, &mapped);
    };
    if (renderer == nullptr || swapchain == nullptr) {
        state.SkipWithError("no libplacebo device");
    } else {
        for (int warmUp = 0; warmUp < 3; ++warmUp) {
            drawOne();
        }
        // Started after the warm-up, so allocations made while setting up libplacebo and drawing
        // the first frames are not divided among the timed ones.
        benchsupport::startCountingAllocations();
        for (auto _ : state) {
            drawOne();
        }
        state.counters["allocations_per_frame"] =
            static_cast<double>(benchsupport::stopCountingAllocations()) /
            static_cast<double>(state.iterations());
    }
    // Textures belong to the GPU object inside the device, so they go before the device does. If
    // no device was created, none of them was ever filled.
    for (pl_tex& texture : textures) {
        if (vulkan != nullptr) {
            pl_tex_destroy(vulkan->gpu, &texture);
        }
    }
    // Teardown runs in reverse order of dependence: renderer and swap chain, then the device, then
    // the surface, then the instance. The libplacebo destroy calls accept handles that are null.
    pl_renderer_destroy(&renderer);
    pl_swapchain_destroy(&swapchain);
    pl_vulkan_destroy(&vulkan);
    // SDL created this surface and libplacebo does not own it, so it is destroyed by hand. The
    // function is looked up through the instance, which must therefore still exist, while the swap
    // chain built on the surface must already be gone.
    reinterpret_cast<PFN_vkDestroySurfaceKHR>(instance->get_proc_addr(
        instance->instance, "vkDestroySurfaceKHR"))(instance->instance, surface, nullptr);
    pl_vk_inst_destroy(&instance);
    pl_log_destroy(&log);
}

BENCHMARK(BM_Draw1080p_Ours)->Name("PlVkDraw1080p/Ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Draw1080p_BareLibplacebo)
    ->Name("PlVkDraw1080p/BareLibplacebo")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

// A main of its own is needed because the display, the environment variable and SDL's video
// subsystem must be in place before a benchmark opens a window. The display object is a local, so
// it outlives SDL's shutdown at the end.
int main(int argc, char** argv) {
    twtest::XvfbDisplay display("1920x1080x24");
    if (!display.running()) {
        fprintf(stderr, "%s\n", display.error().c_str());
        return 1;
    }
    setenv("PLVK_ALLOW_SOFTWARE", "1", 1);
    // Lets critical messages alone through, which keeps SDL logging out of the benchmark output
    // and its cost out of the timings.
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_InitSubSystem: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}
