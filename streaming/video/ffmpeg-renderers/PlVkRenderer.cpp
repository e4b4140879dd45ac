/*
 * Draws decoded frames into an SDL window through a libplacebo swapchain and, for Vulkan decoding,
 * lends its device to FFmpeg. Setup is a chain in which each step needs the one before: instance,
 * surface, device, swapchain, renderer. For each frame, prepareToDraw acquires a swapchain image
 * and records that in frameStarted, drawFrame renders and presents it, and releaseRenderThread
 * submits an image that was left over. Overlay changes only raise a flag, which the next drawFrame
 * turns into a texture upload. A failed GPU or submit is reported as an SDL render reset event.
 */
#include "PlVkRenderer.h"

#include "DisplayGeometry.h"
#include "PlVkLibav.h"
#include "SessionHooks.h"
#include "StatusOverlays.h"
#include "StreamCore.h"

#include <QtGlobal>

#include <SDL_vulkan.h>

#include <algorithm>
#include <cstring>

namespace {

// The integer in the variable, or fallback when it is unset or not an integer.
int environmentInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The reset is only queued, so the caller carries on and finishes its own cleanup before the event
// is handled.
void pushRenderDeviceReset() {
    SDL_Event event = {};
    event.type = SDL_RENDER_DEVICE_RESET;
    SDL_PushEvent(&event);
}

// Frees the overlay surface once libplacebo has read it.
void freeUploadedSurface(void* surface) {
    SDL_FreeSurface(static_cast<SDL_Surface*>(surface));
}

// Null means the format is in none of the three codec families; tryDevice then refuses the device.
const char* decodeExtensionFor(int videoFormat) {
    if (videoFormat & VFMT_MASK_H264) {
        return "VK_KHR_video_decode_h264";
    }
    if (videoFormat & VFMT_MASK_HEVC) {
        return "VK_KHR_video_decode_h265";
    }
    if (videoFormat & VFMT_MASK_AV1) {
        return "VK_KHR_video_decode_av1";
    }
    return nullptr;
}

} // namespace

// Only the log is made here, because the instance, the device and the renderer are all created
// with it later. An integer in PLVK_LOG_LEVEL replaces the default level of warnings.
PlVkRenderer::PlVkRenderer(int hwDeviceType) : IFFmpegRenderer(RT_VULKAN), hwDeviceType(hwDeviceType) {
    pl_log_params logParams = pl_log_default_params;
    logParams.log_cb = logMessage;
    logParams.log_priv = this;
    logParams.log_level = static_cast<pl_log_level>(environmentInt("PLVK_LOG_LEVEL", PL_LOG_WARN));
    log = pl_log_create(PL_API_VER, &logParams);
}

// The order follows the dependencies: textures need the GPU, the swapchain needs the surface, the
// surface needs the instance, and the log goes last because the others write to it. The null
// checks let an object whose initialize stopped halfway be destroyed too.
PlVkRenderer::~PlVkRenderer() {
    if (vulkan != nullptr) {
        for (OverlayRecord& record : overlays) {
            pl_tex_destroy(vulkan->gpu, &record.overlay.tex);
        }
        for (pl_tex& texture : planeTextures) {
            pl_tex_destroy(vulkan->gpu, &texture);
        }
    }
    pl_renderer_destroy(&renderer);
    pl_swapchain_destroy(&swapchain);
    pl_vulkan_destroy(&vulkan);
    // SDL created this surface and libplacebo only uses it, so it has to be destroyed by hand,
    // once the swapchain is gone and while the instance still exists.
    if (surface != VK_NULL_HANDLE && vkInstance != nullptr && fnDestroySurfaceKHR != nullptr) {
        fnDestroySurfaceKHR(vkInstance->instance, surface, nullptr);
    }
    av_buffer_unref(&hwDeviceContext);
    pl_vk_inst_destroy(&vkInstance);
    pl_log_destroy(&log);
}

void PlVkRenderer::logMessage(void*, pl_log_level level, const char* message) {
    SDL_LogPriority priority;
    switch (level) {
    case PL_LOG_FATAL:
        priority = SDL_LOG_PRIORITY_CRITICAL;
        break;
    case PL_LOG_ERR:
        priority = SDL_LOG_PRIORITY_ERROR;
        break;
    case PL_LOG_WARN:
        // Warnings that begin with this nine-character prefix are dropped; the same text at
        // another level is still logged.
        if (std::strncmp(message, "Masking `", 9) == 0) {
            return;
        }
        priority = SDL_LOG_PRIORITY_WARN;
        break;
    case PL_LOG_INFO:
        priority = SDL_LOG_PRIORITY_INFO;
        break;
    case PL_LOG_DEBUG:
        priority = SDL_LOG_PRIORITY_DEBUG;
        break;
    default:
        priority = SDL_LOG_PRIORITY_VERBOSE;
        break;
    }
    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, priority, "libplacebo: %s", message);
}

// On failure, whatever was already created stays in the members, and the destructor releases it.
bool PlVkRenderer::initialize(PDECODER_PARAMETERS params) {
    window = params->window;

    // The first call yields only the count, the second fills in the names. The instance must be
    // created with these extensions, or SDL could not make a surface from it.
    unsigned int extensionCount = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(window, &extensionCount, nullptr)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_Vulkan_GetInstanceExtensions() #1 failed: %s",
                     SDL_GetError());
        initFailureReason = RF_NEVER_RETRY;
        return false;
    }
    std::vector<const char*> extensions(extensionCount);
    if (!SDL_Vulkan_GetInstanceExtensions(window, &extensionCount, extensions.data())) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_Vulkan_GetInstanceExtensions() #2 failed: %s",
                     SDL_GetError());
        initFailureReason = RF_NEVER_RETRY;
        return false;
    }

    pl_vk_inst_params instanceParams = pl_vk_inst_default_params;
    // PLVK_DEBUG_EXTRA turns on both debug levels, so PLVK_DEBUG is read only when the former is
    // unset, zero or not an integer.
    if (environmentInt("PLVK_DEBUG_EXTRA", 0) != 0) {
        instanceParams.debug = true;
        instanceParams.debug_extra = true;
    } else {
        instanceParams.debug = environmentInt("PLVK_DEBUG", 0) != 0;
    }
    // Taking the loader entry point from SDL keeps libplacebo and SDL on the same Vulkan library,
    // which the shared surface depends on.
    instanceParams.get_proc_addr =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    instanceParams.extensions = extensions.data();
    instanceParams.num_extensions = static_cast<int>(extensionCount);
    vkInstance = pl_vk_inst_create(log, &instanceParams);
    if (vkInstance == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_vk_inst_create() failed");
        initFailureReason = RF_NEVER_RETRY;
        return false;
    }

    // This comes before the surface is created, so that the function that destroys it is already
    // known.
    if (!lookUpEntryPoints()) {
        return false;
    }

    // The surface must exist before a device is chosen, because tryDevice checks presentation and
    // HDR support against it.
    if (!SDL_Vulkan_CreateSurface(window, vkInstance->instance, &surface)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_Vulkan_CreateSurface() failed: %s", SDL_GetError());
        initFailureReason = RF_NEVER_RETRY;
        return false;
    }

    const bool tenBit = (params->videoFormat & VFMT_MASK_10BIT) != 0;
    // A 10-bit stream first looks for a device that offers HDR10 on this surface and, if there is
    // none, starts again without that demand. An 8-bit stream makes only the second kind of pass.
    if (!chooseVulkanDevice(params, tenBit) && (!tenBit || !chooseVulkanDevice(params, false))) {
        return false;
    }

    // The modes are queried from the chosen device for this surface, and the list is cut to the
    // number really returned.
    uint32_t modeCount = 0;
    fnGetPhysicalDeviceSurfacePresentModesKHR(vulkan->phys_device, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    fnGetPhysicalDeviceSurfacePresentModesKHR(vulkan->phys_device, surface, &modeCount, modes.data());
    modes.resize(modeCount);
    presentMode = choosePresentMode(params->vsyncEnabled, modes);

    pl_vulkan_swapchain_params swapchainParams = {};
    swapchainParams.surface = surface;
    swapchainParams.present_mode = presentMode;
    // A depth of one keeps frames from queuing up, which holds latency down. A suboptimal
    // swapchain stays in use; prepareToDraw passes the current size on before each frame.
    swapchainParams.swapchain_depth = 1;
    swapchainParams.allow_suboptimal = true;
    swapchain = pl_vulkan_create_swapchain(vulkan, &swapchainParams);
    if (swapchain == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_vulkan_create_swapchain() failed");
        return false;
    }
    renderer = pl_renderer_create(log, vulkan->gpu);
    if (renderer == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_renderer_create() failed");
        return false;
    }

    // Only Vulkan decoding needs a device context for FFmpeg. It comes last because it is filled
    // from the finished device.
    if (hwDeviceType == AV_HWDEVICE_TYPE_VULKAN && !createDeviceContext()) {
        return false;
    }
    return true;
}

// Each name is resolved through the instance, and the first one missing ends the lookup with false
// after it is logged.
bool PlVkRenderer::lookUpEntryPoints() {
    const auto lookUp = [this](const char* name) -> PFN_vkVoidFunction {
        PFN_vkVoidFunction function = vkInstance->get_proc_addr(vkInstance->instance, name);
        if (function == nullptr) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Missing required Vulkan function: %s", name);
        }
        return function;
    };
// One name yields three identifiers: DestroySurfaceKHR gives the member fnDestroySurfaceKHR, the
// type PFN_vkDestroySurfaceKHR and the string "vkDestroySurfaceKHR". The return inside leaves
// lookUpEntryPoints itself.
#define TW_LOOK_UP(name)                                                                                     \
    fn##name = reinterpret_cast<PFN_vk##name>(lookUp("vk" #name));                                           \
    if (fn##name == nullptr) {                                                                               \
        return false;                                                                                        \
    }
    TW_LOOK_UP(DestroySurfaceKHR)
    TW_LOOK_UP(GetPhysicalDeviceQueueFamilyProperties2)
    TW_LOOK_UP(GetPhysicalDeviceSurfacePresentModesKHR)
    TW_LOOK_UP(GetPhysicalDeviceSurfaceFormatsKHR)
    TW_LOOK_UP(EnumeratePhysicalDevices)
    TW_LOOK_UP(GetPhysicalDeviceProperties)
    TW_LOOK_UP(GetPhysicalDeviceSurfaceSupportKHR)
    TW_LOOK_UP(EnumerateDeviceExtensionProperties)
#undef TW_LOOK_UP
    return true;
}

// Tries the first listed device, then integrated GPUs, then discrete ones, then whatever is left,
// and stops at the first that tryDevice accepts. With a discrete GPU at 0, another at 1 and an
// integrated one at 2, the order is 0, 2, 1.
bool PlVkRenderer::chooseVulkanDevice(PDECODER_PARAMETERS params, bool hdrRequired) {
    uint32_t count = 0;
    fnEnumeratePhysicalDevices(vkInstance->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count > 0) {
        fnEnumeratePhysicalDevices(vkInstance->instance, &count, devices.data());
    }
    // The second call may return fewer devices than the first announced; the unfilled handles are
    // dropped.
    devices.resize(count);
    if (devices.empty()) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "No Vulkan devices found!");
        initFailureReason = RF_NEVER_RETRY;
        return false;
    }

    std::vector<VkPhysicalDeviceProperties> properties(devices.size());
    for (size_t i = 0; i < devices.size(); i++) {
        fnGetPhysicalDeviceProperties(devices[i], &properties[i]);
    }
    // Marks devices already refused, so that the later loops do not test them, and log the
    // refusal, a second time in the same pass.
    std::vector<bool> tried(devices.size(), false);
    const auto attempt = [&](size_t index) {
        tried[index] = true;
        return tryDevice(devices[index], properties[index], params, hdrRequired);
    };
    if (attempt(0)) {
        return true;
    }
    for (const VkPhysicalDeviceType type :
         {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}) {
        for (size_t i = 0; i < devices.size(); i++) {
            if (!tried[i] && properties[i].deviceType == type && attempt(i)) {
                return true;
            }
        }
    }
    for (size_t i = 0; i < devices.size(); i++) {
        if (!tried[i] && attempt(i)) {
            return true;
        }
    }
    // For a 10-bit stream this can be logged and initialize can still succeed, since the pass
    // without the HDR demand follows.
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "No suitable %sVulkan devices found!",
                 hdrRequired ? "HDR-capable " : "");
    return false;
}

// Runs the checks that only query the device first and creates the libplacebo device last. Only
// success leaves a device in the vulkan member, so after a refusal the next candidate can be tried
// with nothing to undo.
bool PlVkRenderer::tryDevice(VkPhysicalDevice device, const VkPhysicalDeviceProperties& properties,
                             PDECODER_PARAMETERS params, bool hdrRequired) {
    const char* name = properties.deviceName;
    if (properties.apiVersion < VK_API_VERSION_1_2) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Vulkan device '%s' does not meet minimum Vulkan version",
                    name);
        return false;
    }

    // The codec extension matters only when FFmpeg decodes on this device; frames decoded in
    // another way need just rendering and presentation.
    if (hwDeviceType == AV_HWDEVICE_TYPE_VULKAN) {
        const char* extension = decodeExtensionFor(params->videoFormat);
        if (extension == nullptr) {
            return false;
        }
        uint32_t count = 0;
        fnEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
        std::vector<VkExtensionProperties> offered(count);
        fnEnumerateDeviceExtensionProperties(device, nullptr, &count, offered.data());
        offered.resize(count);
        const bool found = std::any_of(offered.begin(), offered.end(), [extension](const auto& entry) {
            return std::strcmp(entry.extensionName, extension) == 0;
        });
        if (!found) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Vulkan device '%s' does not support %s", name,
                        extension);
            return false;
        }
        // The exclusion covers Vulkan decoding only, so the same GPU can still render frames
        // decoded elsewhere. A nonzero integer in PLVK_ALLOW_INTEL lifts it.
        if (properties.vendorID == 0x8086 && environmentInt("PLVK_ALLOW_INTEL", 0) == 0) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                        "Skipping Intel GPU for Vulkan Video due to broken drivers");
            return false;
        }
    }

    // Only the number of queue families is needed here. One family that can present to the surface
    // is enough, and a failed query counts as no support.
    uint32_t familyCount = 0;
    fnGetPhysicalDeviceQueueFamilyProperties2(device, &familyCount, nullptr);
    bool canPresent = false;
    for (uint32_t family = 0; family < familyCount && !canPresent; family++) {
        VkBool32 supported = VK_FALSE;
        canPresent =
            fnGetPhysicalDeviceSurfaceSupportKHR(device, family, surface, &supported) == VK_SUCCESS &&
            supported == VK_TRUE;
    }
    if (!canPresent) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                    "Vulkan device '%s' does not support presenting on window surface", name);
        return false;
    }

    // HDR support is judged by the colour space of the surface formats, so the answer depends on
    // the window's surface as well as on the GPU.
    if (hdrRequired) {
        uint32_t formatCount = 0;
        fnGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &formatCount, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(formatCount);
        fnGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &formatCount, formats.data());
        formats.resize(formatCount);
        const bool hdr10 = std::any_of(formats.begin(), formats.end(), [](const VkSurfaceFormatKHR& format) {
            return format.colorSpace == VK_COLOR_SPACE_HDR10_ST2084_EXT;
        });
        if (!hdr10) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                        "Vulkan device '%s' does not support HDR10 (ST.2084 PQ)", name);
            return false;
        }
    }

    // Standing after the other checks, the hint in this warning appears only for a device that
    // passed them. The variable must be exactly "1"; another nonzero number does not count here,
    // unlike with the integer settings.
    if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU && qgetenv("PLVK_ALLOW_SOFTWARE") != "1") {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                    "Vulkan device '%s' is a (probably slow) software renderer. Set PLVK_ALLOW_SOFTWARE=1 to "
                    "allow using this device.",
                    name);
        return false;
    }

    pl_vulkan_params deviceParams = pl_vulkan_default_params;
    deviceParams.instance = vkInstance->instance;
    deviceParams.get_proc_addr = vkInstance->get_proc_addr;
    deviceParams.surface = surface;
    deviceParams.device = device;
#if TW_HAVE_VULKAN_DECODING
    // FFmpeg allocates this list, and it is needed only while the device is being created, so it
    // is freed right after that. Without Vulkan decoding it stays null, which av_free accepts.
    const char** optionalExtensions = nullptr;
    if (hwDeviceType == AV_HWDEVICE_TYPE_VULKAN) {
        int optionalCount = 0;
        optionalExtensions = av_vk_get_optional_device_extensions(&optionalCount);
        deviceParams.opt_extensions = optionalExtensions;
        deviceParams.num_opt_extensions = optionalCount;
        // With all of the lower 31 flag bits set, queues of every kind are requested, not just
        // those libplacebo would use for rendering; decoding needs its own.
        deviceParams.extra_queues = static_cast<VkQueueFlags>(0x7FFFFFFF);
    }
    vulkan = pl_vulkan_create(log, &deviceParams);
    av_free(optionalExtensions);
#else
    vulkan = pl_vulkan_create(log, &deviceParams);
#endif
    if (vulkan == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_vulkan_create() failed for '%s'", name);
        return false;
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Vulkan rendering device chosen: %s", name);
    return true;
}

// With V-Sync off the preference is Immediate, FIFO Relaxed, Mailbox, then FIFO. If only FIFO and
// Mailbox are offered, the latency warning is logged and Mailbox is chosen. FIFO is returned
// without a lookup because Vulkan requires it of every surface that can present.
VkPresentModeKHR PlVkRenderer::choosePresentMode(bool vsyncEnabled,
                                                 const std::vector<VkPresentModeKHR>& offered) {
    if (vsyncEnabled) {
        return VK_PRESENT_MODE_FIFO_KHR;
    }
    const auto has = [&offered](VkPresentModeKHR mode) {
        return std::find(offered.begin(), offered.end(), mode) != offered.end();
    };
    if (has(VK_PRESENT_MODE_IMMEDIATE_KHR)) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using Immediate present mode with V-Sync disabled");
        return VK_PRESENT_MODE_IMMEDIATE_KHR;
    }
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Immediate present mode is not supported by the Vulkan driver. "
                                              "Latency may be higher than normal with V-Sync disabled.");
    if (has(VK_PRESENT_MODE_FIFO_RELAXED_KHR)) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using FIFO Relaxed present mode with V-Sync disabled");
        return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    }
    if (has(VK_PRESENT_MODE_MAILBOX_KHR)) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using Mailbox present mode with V-Sync disabled");
        return VK_PRESENT_MODE_MAILBOX_KHR;
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using FIFO present mode with V-Sync disabled");
    return VK_PRESENT_MODE_FIFO_KHR;
}

// The context has to be filled between allocation and initialisation, because av_hwdevice_ctx_init
// works on the fields set there. If either step fails, the allocated context is left to the
// destructor.
bool PlVkRenderer::createDeviceContext() {
#if TW_HAVE_VULKAN_DECODING
    hwDeviceContext = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_VULKAN);
    if (hwDeviceContext == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_VULKAN) failed");
        return false;
    }
    int result = plvkFillDeviceContext(hwDeviceContext, vkInstance, vulkan);
    // Initialisation is skipped when filling failed, and the error from either step ends in the
    // same report below.
    if (result == 0) {
        result = av_hwdevice_ctx_init(hwDeviceContext);
    }
    if (result < 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "av_hwdevice_ctx_init() failed: %d", result);
        return false;
    }
    return true;
#else
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "This FFmpeg cannot decode into Vulkan images");
    return false;
#endif
}

// The codec context gets a reference of its own, which FFmpeg releases with that context; the one
// in hwDeviceContext remains for the destructor. Without Vulkan decoding there is none to pass on.
bool PlVkRenderer::configureCodecContext(AVCodecContext* context, AVDictionary**) {
    if (hwDeviceContext != nullptr) {
        context->hw_device_ctx = av_buffer_ref(hwDeviceContext);
    }
    if (hwDeviceType == AV_HWDEVICE_TYPE_VULKAN) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using Vulkan video decoding");
    } else {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using Vulkan renderer");
    }
    return true;
}

void PlVkRenderer::prepareToDraw() {
    if (pl_gpu_is_failed(vulkan->gpu)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "GPU is in failed state. Recreating renderer.");
        pushRenderDeviceReset();
        return;
    }
    int width = 0;
    int height = 0;
    // This is the size in pixels, which on a high-DPI display can be larger than the window size.
    SDL_Vulkan_GetDrawableSize(window, &width, &height);
    // The swapchain must take the new size before an image is acquired from it. If either call
    // fails, frameStarted is false and drawFrame skips the frame.
    frameStarted = pl_swapchain_resize(swapchain, &width, &height) &&
                   pl_swapchain_start_frame(swapchain, &swapchainFrame);
}

void PlVkRenderer::drawFrame(AVFrame* frame) {
    if (!frameStarted) {
        return;
    }
    pl_frame mapped = {};
    if (!plvkMapFrame(vulkan->gpu, &mapped, planeTextures, frame)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_map_avframe_ex() failed");
        return;
    }
    // Zero means unknown in libplacebo's HDR metadata. A mastering display that really states a
    // black level of 0 would thus seem to have given none, and the tiny positive value keeps the
    // statement.
    if (av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA) != nullptr &&
        mapped.color.hdr.min_luma == 0) {
        mapped.color.hdr.min_luma = 1e-6f;
    }
    mapped.repr.levels = PL_COLOR_LEVELS_FULL;

    // The swapchain is told about the colour space only when it differs from the last one passed
    // on, for example when a stream goes from SDR to HDR, not on every frame.
    if (!pl_color_space_equal(&mapped.color, &lastColorspace)) {
        lastColorspace = mapped.color;
        pl_swapchain_colorspace_hint(swapchain, &mapped.color);
    }

    pl_frame target = {};
    pl_frame_from_swapchain(&target, &swapchainFrame);

    // Each kind needs two slots: in one pass a new surface can replace the old texture, and the
    // new texture can then be dropped because the overlay is disabled.
    pl_tex doomed[Overlay::OVERLAY_MAX * 2] = {};
    int doomedCount = 0;
    pl_overlay drawn[Overlay::OVERLAY_MAX] = {};
    pl_overlay_part parts[Overlay::OVERLAY_MAX] = {};
    int drawnCount = 0;
    const int targetHeight = swapchainFrame.fbo->params.h;
    StatusOverlays* statusOverlays = VideoSession::overlays();
    for (int kind = 0; kind < Overlay::OVERLAY_MAX; kind++) {
        OverlayRecord& record = overlays[kind];
        const auto overlayKind = static_cast<Overlay::OverlayKind>(kind);
        // A null surface leaves the current overlay: a disabled kind is dropped just below.
        SDL_Surface* surface = nullptr;
        // The flag is cleared before the surface is taken. A change that arrives in between raises
        // it again and is picked up by the next frame; in the opposite order it could be lost.
        if (overlayWaiting[kind].exchange(false) && statusOverlays != nullptr) {
            surface = statusOverlays->takeSurface(overlayKind);
        }
        pl_overlay fresh = {};
        // If the upload fails, the record is untouched and the previous overlay stays on screen.
        if (surface != nullptr && uploadOverlay(surface, &fresh)) {
            if (record.valid) {
                doomed[doomedCount++] = record.overlay.tex;
            }
            record.overlay = fresh;
            record.valid = true;
        }
        if (record.valid && (statusOverlays == nullptr || !statusOverlays->isEnabled(overlayKind))) {
            doomed[doomedCount++] = record.overlay.tex;
            record.overlay = {};
            record.valid = false;
        }
        if (!record.valid) {
            continue;
        }
        const pl_tex texture = record.overlay.tex;
        pl_overlay_part& part = parts[drawnCount];
        part.src = {0, 0, static_cast<float>(texture->params.w), static_cast<float>(texture->params.h)};
        // Statistics sit at the top and other kinds at the bottom, unscaled. On a target 1080
        // pixels high, a 60-pixel overlay starts at row 1020; one taller than the target starts at
        // 0 instead of a negative row.
        const int top = kind == Overlay::OVERLAY_STATS ? 0 : std::max(0, targetHeight - texture->params.h);
        part.dst = {0, static_cast<float>(top), static_cast<float>(texture->params.w),
                    static_cast<float>(top + texture->params.h)};
        drawn[drawnCount] = record.overlay;
        // The overlay holds a pointer to its part, so the parts array has to live until
        // pl_render_image returns. Both arrays are filled without gaps, as disabled kinds do not
        // advance drawnCount.
        drawn[drawnCount].parts = &part;
        drawn[drawnCount].num_parts = 1;
        drawnCount++;
    }
    target.overlays = drawn;
    target.num_overlays = drawnCount;

    // libplacebo describes a crop by its edges, SDL by position and size, so both rectangles are
    // converted for scaleToFit and the result is converted back. A destination with x 240 and
    // width 1440 becomes the edges 240 and 1680.
    SDL_Rect source = {static_cast<int>(mapped.crop.x0), static_cast<int>(mapped.crop.y0),
                       static_cast<int>(mapped.crop.x1 - mapped.crop.x0),
                       static_cast<int>(mapped.crop.y1 - mapped.crop.y0)};
    SDL_Rect destination = {static_cast<int>(target.crop.x0), static_cast<int>(target.crop.y0),
                            static_cast<int>(target.crop.x1 - target.crop.x0),
                            static_cast<int>(target.crop.y1 - target.crop.y0)};
    DisplayGeometry::scaleToFit(&source, &destination);
    target.crop = {static_cast<float>(destination.x), static_cast<float>(destination.y),
                   static_cast<float>(destination.x + destination.w),
                   static_cast<float>(destination.y + destination.h)};

    // A failed render is only logged, because the image that was started must still be submitted.
    if (!pl_render_image(renderer, &mapped, &target, &pl_render_fast_params)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_render_image() failed");
    }
    // Cleared before the submit, whatever its outcome, so that releaseRenderThread does not submit
    // the same image again.
    frameStarted = false;
    if (!pl_swapchain_submit_frame(swapchain)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_swapchain_submit_frame() failed");
        pushRenderDeviceReset();
    } else {
        pl_swapchain_swap_buffers(swapchain);
    }

    // These textures are freed after the submit. The overlay records no longer refer to them, so
    // the destructor will not free them a second time.
    for (int i = 0; i < doomedCount; i++) {
        pl_tex_destroy(vulkan->gpu, &doomed[i]);
    }
    // The mapped planes are read by the render above, so the frame is released only here.
    plvkUnmapFrame(vulkan->gpu, &mapped);
}

// libplacebo expects each started frame to be submitted. This does so for an image that
// prepareToDraw acquired but drawFrame did not use.
void PlVkRenderer::releaseRenderThread() {
    if (frameStarted) {
        pl_swapchain_submit_frame(swapchain);
        frameStarted = false;
    }
}

// Finds out whether libplacebo can take frames of this kind by mapping one and releasing it; no
// swapchain image is touched. It uses the same plane textures as drawFrame.
bool PlVkRenderer::testRenderFrame(AVFrame* frame) {
    pl_frame mapped = {};
    if (!plvkMapFrame(vulkan->gpu, &mapped, planeTextures, frame)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_map_avframe_ex() failed");
        return false;
    }
    plvkUnmapFrame(vulkan->gpu, &mapped);
    return true;
}

// Leaves the GPU work to drawFrame. Several changes before the next frame merge into a single
// takeSurface call.
void PlVkRenderer::overlayChanged(Overlay::OverlayKind kind) {
    overlayWaiting[kind] = true;
}

// Takes over the surface in every case: each failure path frees it here, and after a successful
// upload the callback does. The output overlay is written only on success, when its texture passes
// to the caller.
bool PlVkRenderer::uploadOverlay(SDL_Surface* surface, pl_overlay* overlay) {
    // The pixels are uploaded as they are, without conversion, so the surface must hold its bytes
    // in the order blue, green, red, alpha.
    const pl_fmt format = pl_find_named_fmt(vulkan->gpu, "bgra8");
    if (format == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_find_named_fmt(bgra8) failed");
        SDL_FreeSurface(surface);
        return false;
    }
    pl_tex_params textureParams = {};
    textureParams.w = surface->w;
    textureParams.h = surface->h;
    textureParams.format = format;
    textureParams.sampleable = true;
    textureParams.host_writable = true;
    // Starting from null makes pl_tex_recreate create a new texture, so the one currently shown is
    // not overwritten.
    pl_tex texture = nullptr;
    if (!pl_tex_recreate(vulkan->gpu, &texture, &textureParams)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_tex_recreate() failed");
        SDL_FreeSurface(surface);
        return false;
    }
    pl_tex_transfer_params upload = {};
    upload.tex = texture;
    // SDL may pad its rows, so the pitch is passed on and not derived from the width.
    upload.row_pitch = static_cast<size_t>(surface->pitch);
    upload.ptr = surface->pixels;
    upload.callback = freeUploadedSurface;
    upload.priv = surface;
    if (!pl_tex_upload(vulkan->gpu, &upload)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "pl_tex_upload() failed");
        pl_tex_destroy(vulkan->gpu, &texture);
        SDL_FreeSurface(surface);
        return false;
    }
    *overlay = {};
    overlay->tex = texture;
    overlay->mode = PL_OVERLAY_NORMAL;
    // Positions count from the corner of the whole target frame, so overlays can also lie on the
    // bars beside the scaled video.
    overlay->coords = PL_OVERLAY_COORDS_DST_FRAME;
    overlay->repr = pl_color_repr_rgb;
    overlay->color = pl_color_space_srgb;
    return true;
}

int PlVkRenderer::decoderCapabilities() {
    return CAPABILITY_RFI_HEVC | CAPABILITY_RFI_AV1;
}

// Vulkan images are accepted for every stream, and with Vulkan decoding nothing else is. Otherwise
// the format must match the stream's bit depth and chroma sampling: a 10-bit 4:2:0 stream takes
// YUV420P10LE or P010LE, but not the 8-bit NV12.
bool PlVkRenderer::acceptsPixelFormat(int videoFormat, AVPixelFormat format) {
    if (format == AV_PIX_FMT_VULKAN) {
        return true;
    }
    if (hwDeviceType == AV_HWDEVICE_TYPE_VULKAN) {
        return false;
    }
    const bool tenBit = (videoFormat & VFMT_MASK_10BIT) != 0;
    const bool yuv444 = (videoFormat & VFMT_MASK_444) != 0;
    if (yuv444 && tenBit) {
        return format == AV_PIX_FMT_YUV444P10LE || format == AV_PIX_FMT_P410LE;
    }
    if (yuv444) {
        return format == AV_PIX_FMT_YUV444P || format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_NV24 ||
               format == AV_PIX_FMT_NV42;
    }
    if (tenBit) {
        return format == AV_PIX_FMT_YUV420P10LE || format == AV_PIX_FMT_P010LE;
    }
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12 ||
           format == AV_PIX_FMT_NV21;
}

// True means the renderer can carry on: prepareToDraw reads the drawable size for each frame, so
// size and display changes need no work here. One further flag, even together with these two,
// makes it false.
bool PlVkRenderer::handleWindowChange(const WindowChangeInfo* info) {
    return (info->flags & ~(WindowChangeInfo::SIZE_CHANGED | WindowChangeInfo::DISPLAY_CHANGED)) == 0;
}
