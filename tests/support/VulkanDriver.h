// The Vulkan loader unloads lavapipe with the last device; kept mapped, the driver's own leaks stay
// attributable to it (and suppressed under LSan) instead of to an unknown module.
#pragma once

#include <dlfcn.h>

namespace twtest {

inline void keepVulkanDriverLoaded() {
    static void* driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

} // namespace twtest
