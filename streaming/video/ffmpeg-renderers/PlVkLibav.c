/*
 * Connects FFmpeg and libplacebo in both directions: decoded frames are mapped to libplacebo
 * frames, and, where the build has Vulkan decoding, a libplacebo device is described to FFmpeg so
 * that both work on the same VkDevice. The queue callbacks get back to that device through
 * user_opaque, which plvkFillDeviceContext sets.
 */
#include "PlVkLibav.h"

#include <libplacebo/utils/libav.h>

bool plvkMapFrame(pl_gpu gpu, struct pl_frame* out, pl_tex textures[4], const AVFrame* frame) {
    return pl_map_avframe_ex(gpu, out, pl_avframe_params(.frame = frame, .tex = textures));
}

void plvkUnmapFrame(pl_gpu gpu, struct pl_frame* frame) {
    pl_unmap_avframe(gpu, frame);
}

#if TW_HAVE_VULKAN_DECODING
#include <libavutil/error.h>
#include <libavutil/hwcontext_vulkan.h>

/* Vulkan wants access to a queue serialised by its users. Decoder and renderer share queues here,
   so FFmpeg has to take the same lock as libplacebo. */
static void lockQueue(AVHWDeviceContext* context, uint32_t family, uint32_t index) {
    pl_vulkan vulkan = context->user_opaque;
    vulkan->lock_queue(vulkan, (int)family, (int)index);
}

static void unlockQueue(AVHWDeviceContext* context, uint32_t family, uint32_t index) {
    pl_vulkan vulkan = context->user_opaque;
    vulkan->unlock_queue(vulkan, (int)family, (int)index);
}

int plvkFillDeviceContext(AVBufferRef* deviceContext, pl_vk_inst instance, pl_vulkan vulkan) {
    AVHWDeviceContext* device = (AVHWDeviceContext*)deviceContext->data;
    AVVulkanDeviceContext* vk = device->hwctx;
    device->user_opaque = (void*)vulkan;
    vk->get_proc_addr = instance->get_proc_addr;
    vk->inst = instance->instance;
    vk->phys_dev = vulkan->phys_device;
    vk->act_dev = vulkan->device;
    vk->device_features = *vulkan->features;
    /* The extension lists are handed over as pointers, not copied; the arrays still belong to the
       libplacebo objects. */
    vk->enabled_inst_extensions = instance->extensions;
    vk->nb_enabled_inst_extensions = instance->num_extensions;
    vk->enabled_dev_extensions = vulkan->extensions;
    vk->nb_enabled_dev_extensions = vulkan->num_extensions;
    vk->lock_queue = lockQueue;
    vk->unlock_queue = unlockQueue;

    PFN_vkGetPhysicalDeviceQueueFamilyProperties2 getFamilies =
        (PFN_vkGetPhysicalDeviceQueueFamilyProperties2)instance->get_proc_addr(
            instance->instance, "vkGetPhysicalDeviceQueueFamilyProperties2");
    if (getFamilies == NULL) {
        return AVERROR(ENOSYS);
    }
    uint32_t count = 0;
    getFamilies(vulkan->phys_device, &count, NULL);
    /* The arrays below have as many entries as FFmpeg's qf table, so a larger family count is cut
       to that size before the second query fills them. */
    if (count > (uint32_t)(sizeof(vk->qf) / sizeof(vk->qf[0]))) {
        count = (uint32_t)(sizeof(vk->qf) / sizeof(vk->qf[0]));
    }
    VkQueueFamilyProperties2 families[sizeof(vk->qf) / sizeof(vk->qf[0])];
    VkQueueFamilyVideoPropertiesKHR video[sizeof(vk->qf) / sizeof(vk->qf[0])];
    /* Each video struct is chained to its family entry, so one query returns both queue counts and
       codec operations. */
    for (uint32_t i = 0; i < count; i++) {
        video[i] =
            (VkQueueFamilyVideoPropertiesKHR){.sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_VIDEO_PROPERTIES_KHR};
        families[i] = (VkQueueFamilyProperties2){.sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_PROPERTIES_2,
                                                 .pNext = &video[i]};
    }
    getFamilies(vulkan->phys_device, &count, families);
    for (uint32_t i = 0; i < count; i++) {
        vk->qf[i].idx = (int)i;
        vk->qf[i].num = (int)families[i].queueFamilyProperties.queueCount;
        vk->qf[i].flags = families[i].queueFamilyProperties.queueFlags;
        vk->qf[i].video_caps = video[i].videoCodecOperations;
    }
    vk->nb_qf = (int)count;
    return 0;
}
#endif
