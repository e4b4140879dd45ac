#pragma once

// Draws frames with libplacebo on a Vulkan device and presents them through a Vulkan swap chain on the
// stream window, converting each frame for the swap chain's colour space (which it hints from the
// frames'). It takes software frames from any decoder; where FFmpeg decodes into Vulkan images it also
// supplies FFmpeg's Vulkan device.
//
// Threads: prepareToDraw, drawFrame and releaseRenderThread run on the render thread, overlayChanged on
// whichever thread renders an overlay. libplacebo is driven from the render thread alone once the renderer
// is set up: libplacebo 4.208's Vulkan device records every thread's commands through one command pool
// without the external synchronisation Vulkan requires, so use from two threads at once corrupts command
// buffers in flight. overlayChanged therefore only notes the new surface; drawFrame takes and uploads it.
#include "IFFmpegRenderer.h"

#include <libplacebo/log.h>
#include <libplacebo/renderer.h>
#include <libplacebo/swapchain.h>
#include <libplacebo/vulkan.h>

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <atomic>
#include <vector>

class PlVkRenderer : public IFFmpegRenderer {
  public:
    // hwDeviceType: AV_HWDEVICE_TYPE_VULKAN for Vulkan decoding, AV_HWDEVICE_TYPE_NONE for software
    // frames. The log level comes from "PLVK_LOG_LEVEL" (an integer; warnings by default).
    explicit PlVkRenderer(int hwDeviceType);
    ~PlVkRenderer() override;
    PlVkRenderer(const PlVkRenderer&) = delete;
    PlVkRenderer& operator=(const PlVkRenderer&) = delete;

    // Instance, surface, device, present mode, swap chain and renderer; for Vulkan decoding also
    // FFmpeg's device context. RF_NEVER_RETRY when Vulkan itself is unusable here.
    bool initialize(PDECODER_PARAMETERS params) override;
    bool configureCodecContext(AVCodecContext* context, AVDictionary** options) override;
    bool configureCodecContextInGetFormat(AVCodecContext* context, AVPixelFormat format) override {
        return true;
    }
    // Opens a swap-chain frame at the window's drawable size, or asks for a new renderer when the GPU
    // has failed (SDL_RENDER_DEVICE_RESET).
    void prepareToDraw() override;
    // Draws the frame and the overlays into the open swap-chain frame and presents it.
    void drawFrame(AVFrame* frame) override;
    void releaseRenderThread() override;
    // True when libplacebo can map the frame.
    bool testRenderFrame(AVFrame* frame) override;
    // Notes that the session's overlays hold a new surface of the kind; the next drawFrame takes it.
    void overlayChanged(Overlay::OverlayKind kind) override;
    int decoderCapabilities() override;
    int attributes() override { return RA_HDR; }
    int streamColorspace() override { return COLORSPACE_REC_709; }
    int streamColorRange() override { return COLOR_RANGE_FULL; }
    AVPixelFormat preferredPixelFormat(int videoFormat) override { return AV_PIX_FMT_VULKAN; }
    bool acceptsPixelFormat(int videoFormat, AVPixelFormat format) override;
    // True for size and display changes: the swap chain follows the window at every frame.
    bool handleWindowChange(const WindowChangeInfo* info) override;

    // The present mode for the V-sync choice among the offered ones, with its log lines.
    static VkPresentModeKHR choosePresentMode(bool vsyncEnabled,
                                              const std::vector<VkPresentModeKHR>& offered);

  private:
    struct OverlayRecord {
        bool valid = false;
        pl_overlay overlay{};
    };

    bool chooseVulkanDevice(PDECODER_PARAMETERS params, bool hdrRequired);
    bool tryDevice(VkPhysicalDevice device, const VkPhysicalDeviceProperties& properties,
                   PDECODER_PARAMETERS params, bool hdrRequired);
    bool lookUpEntryPoints();
    bool createDeviceContext();
    static void logMessage(void* context, pl_log_level level, const char* message);
    // A new texture holding the surface's pixels, described as an overlay; the upload frees the surface.
    // False after a failure, which is logged; the surface is freed then too.
    bool uploadOverlay(SDL_Surface* surface, pl_overlay* overlay);

    const int hwDeviceType;
    SDL_Window* window = nullptr;
    pl_log log = nullptr;
    pl_vk_inst vkInstance = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    pl_vulkan vulkan = nullptr;
    pl_swapchain swapchain = nullptr;
    pl_renderer renderer = nullptr;
    pl_tex planeTextures[4] = {};
    pl_color_space lastColorspace{};
    pl_swapchain_frame swapchainFrame{};
    bool frameStarted = false;
    // Set by overlayChanged, cleared by the drawFrame that takes the surface.
    std::atomic<bool> overlayWaiting[Overlay::OVERLAY_MAX] = {};
    OverlayRecord overlays[Overlay::OVERLAY_MAX];
    AVBufferRef* hwDeviceContext = nullptr;

    PFN_vkDestroySurfaceKHR fnDestroySurfaceKHR = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties2 fnGetPhysicalDeviceQueueFamilyProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceSurfacePresentModesKHR fnGetPhysicalDeviceSurfacePresentModesKHR = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceFormatsKHR fnGetPhysicalDeviceSurfaceFormatsKHR = nullptr;
    PFN_vkEnumeratePhysicalDevices fnEnumeratePhysicalDevices = nullptr;
    PFN_vkGetPhysicalDeviceProperties fnGetPhysicalDeviceProperties = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceSupportKHR fnGetPhysicalDeviceSurfaceSupportKHR = nullptr;
    PFN_vkEnumerateDeviceExtensionProperties fnEnumerateDeviceExtensionProperties = nullptr;
};
