/*
 * Wraps SDL's window and display queries and does the rectangle arithmetic around them, keeping no
 * state between calls. The query functions turn an SDL failure into a log line and then a retry, a
 * fallback value or false, so their callers need not read SDL's error. The scaling and coordinate
 * functions work only on the caller's rectangles and divide by the sizes passed in, so those must
 * not be zero.
 */
#include "DisplayGeometry.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace DisplayGeometry {

namespace {

bool videoDriverIs(const char* name) {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, name) == 0;
}

} // namespace

SDL_Window* createTestWindow() {
    SDL_StopTextInput();
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (videoDriverIs("KMSDRM")) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1280, 720, flags | platformWindowFlags());
    if (window == nullptr) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Failed to create test window with platform flags: %s",
                    SDL_GetError());
        window = SDL_CreateWindow("", 0, 0, 1280, 720, flags);
    }
    return window;
}

int refreshRate(SDL_Window* window) {
    int displayIndex = SDL_GetWindowDisplayIndex(window);
    // Display 0 stands in for an unknown display, so the mode query below still has a valid
    // target.
    if (displayIndex < 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to get current display: %s", SDL_GetError());
        displayIndex = 0;
    }
    SDL_DisplayMode mode;
    const Uint32 windowFlags = SDL_GetWindowFlags(window);
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes the SDL_WINDOW_FULLSCREEN bit plus one more, so this
    // equality holds only for exclusive full screen. Borderless and ordinary windows run at the
    // display's current mode instead.
    if ((windowFlags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN) {
        if (SDL_GetWindowDisplayMode(window, &mode) != 0) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_GetWindowDisplayMode() failed: %s",
                         SDL_GetError());
            return 60;
        }
    } else if (SDL_GetCurrentDisplayMode(displayIndex, &mode) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_GetCurrentDisplayMode() failed: %s", SDL_GetError());
        return 60;
    }
    // SDL reports 0 for an unspecified rate; replacing it lets callers divide by the result.
    if (mode.refresh_rate == 0) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Refresh rate unknown; assuming 60 Hz");
        return 60;
    }
    return mode.refresh_rate;
}

bool nativeDesktopMode(int displayIndex, SDL_DisplayMode* mode, SDL_Rect* bounds) {
    if (displayIndex >= SDL_GetNumVideoDisplays()) {
        return false;
    }
    if (videoDriverIs("wayland")) {
        // SDL sorts a display's modes from the largest down, so index 0 is the largest.
        if (SDL_GetDisplayMode(displayIndex, 0, mode) != 0) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_GetDisplayMode() failed: %s", SDL_GetError());
            return false;
        }
    } else if (SDL_GetDesktopDisplayMode(displayIndex, mode) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_GetDesktopDisplayMode() failed: %s", SDL_GetError());
        return false;
    }
    bounds->x = 0;
    bounds->y = 0;
    bounds->w = mode->w;
    bounds->h = mode->h;
    return true;
}

Uint32 platformWindowFlags() {
    return SDL_WINDOW_VULKAN;
}

// A 1920 x 1080 source in a 1280 x 1024 destination needs height 720, so y moves down by 152. In
// 2560 x 1080 it would need height 1440, so the width becomes 1920 and x moves right by 320.
void scaleToFit(const SDL_Rect* source, SDL_Rect* destination) {
    const int heightForWidth = static_cast<int>(std::ceil(
        static_cast<float>(source->h) * static_cast<float>(destination->w) / static_cast<float>(source->w)));
    const int widthForHeight = static_cast<int>(std::ceil(
        static_cast<float>(destination->h) * static_cast<float>(source->w) / static_cast<float>(source->h)));
    if (heightForWidth > destination->h) {
        destination->x += (destination->w - widthForHeight) / 2;
        destination->w = widthForHeight;
    } else {
        destination->y += (destination->h - heightForWidth) / 2;
        destination->h = heightForWidth;
    }
}

void toNormalizedDeviceCoordinates(const SDL_Rect& source, SDL_FRect& out, int viewportWidth,
                                   int viewportHeight) {
    out.x = static_cast<float>(source.x);
    out.y = static_cast<float>(source.y);
    out.w = static_cast<float>(source.w);
    out.h = static_cast<float>(source.h);
    toNormalizedDeviceCoordinatesInPlace(out, viewportWidth, viewportHeight);
}

// Positions map 0..viewport to -1..1, while sizes are differences and are only scaled. With a
// viewport 1920 wide, x 960 becomes 0 and w 480 becomes 0.5.
void toNormalizedDeviceCoordinatesInPlace(SDL_FRect& rect, int viewportWidth, int viewportHeight) {
    const float halfWidth = static_cast<float>(viewportWidth) * 0.5f;
    const float halfHeight = static_cast<float>(viewportHeight) * 0.5f;
    rect.x = rect.x / halfWidth - 1.0f;
    rect.y = rect.y / halfHeight - 1.0f;
    rect.w = rect.w / halfWidth;
    rect.h = rect.h / halfHeight;
}

bool hasAesNi() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    // Zero means the processor does not offer leaf 1, whose ecx holds the AES bit.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ecx & bit_AES) != 0;
#else
    return false;
#endif
}

} // namespace DisplayGeometry
