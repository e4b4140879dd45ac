// A private X display for the tests of this program that need real windows, and SDL video on it.
#pragma once

#include "XvfbDisplay.h"

#include <gtest/gtest.h>
#include <SDL.h>

#include <dlfcn.h>
#include <memory>

class VideoDisplayTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The Vulkan loader unloads lavapipe with the last device; kept mapped, the driver's own leaks
        // stay attributable to it (and suppressed under LSan by name).
        static void* vulkanDriver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
        (void)vulkanDriver;
        display = std::make_unique<twtest::XvfbDisplay>();
        if (display->running() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            videoStarted = true;
        }
    }
    static void TearDownTestSuite() {
        if (videoStarted) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            videoStarted = false;
        }
        display.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(display->running()) << display->error();
        ASSERT_TRUE(videoStarted) << SDL_GetError();
    }

    static inline std::unique_ptr<twtest::XvfbDisplay> display;
    static inline bool videoStarted = false;
};
