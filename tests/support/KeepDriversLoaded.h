// The Vulkan loader unloads lavapipe with the last device, and SDL unloads libGL (with Mesa's DRI driver)
// with the last GL window; kept mapped, the drivers' own leaks stay attributable to them (and suppressed
// under LSan) instead of to an unknown module.
#pragma once

#include <dlfcn.h>

namespace twtest {

inline void keepVulkanDriverLoaded() {
    static void* driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

inline void keepGlDriverLoaded() {
    static void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
    static void* glx = dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)gl;
    (void)glx;
    (void)dri;
}

} // namespace twtest
