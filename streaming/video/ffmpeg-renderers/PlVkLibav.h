/* The libplacebo libav helpers, which only compile as C, behind plain functions for PlVkRenderer. */
#pragma once

#include <libplacebo/renderer.h>
#include <libplacebo/vulkan.h>

#include <libavutil/frame.h>
#include <libavutil/version.h>

/* FFmpeg decodes into Vulkan images from 7.1 on (with its optional-extension list and the queue-family
 * table of its device context); libplacebo gives a device the extra queues that needs from API 6.338. */
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(59, 39, 100) && PL_API_VER >= 338
#define TW_HAVE_VULKAN_DECODING 1
#else
#define TW_HAVE_VULKAN_DECODING 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Maps the frame into out with the four reusable plane textures; false when libplacebo cannot. */
bool plvkMapFrame(pl_gpu gpu, struct pl_frame* out, pl_tex textures[4], const AVFrame* frame);
/* Releases what plvkMapFrame took; the plane textures stay for the next frame. */
void plvkUnmapFrame(pl_gpu gpu, struct pl_frame* frame);

#if TW_HAVE_VULKAN_DECODING
#include <libavutil/hwcontext.h>
/* Fills FFmpeg's Vulkan device context (not yet initialised) from the libplacebo device; the queue locks
 * go through the device's own. 0, or a negative errno value. */
int plvkFillDeviceContext(AVBufferRef* deviceContext, pl_vk_inst instance, pl_vulkan vulkan);
#endif

#ifdef __cplusplus
}
#endif
