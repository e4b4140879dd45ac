// The stream window: its creation with title and icon, its full-screen display mode, the full-screen
// toggle and minimising. GUI thread only.
//
// The menu tab beside the window is a Win32 tool window; SDL never reports an X11 or Wayland window as
// one, so this platform has no tab and the in-stream menu opens by its shortcut.
#include "Session.h"

#include "DisplayGeometry.h"
#include "EnvironmentSwitches.h"
#include "IVideoDecoder.h"
#include "InputTranslator.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QReadLocker>
#include <QSvgRenderer>

#include <cmath>
#include <cstring>

namespace {

constexpr int kIconSize = 32;

// For 60 frames, 120 Hz fits and 144 Hz does not (remainder 24). The tests above 0 prevent a
// division by zero and reject an unknown rate of 0, which would otherwise pass as a multiple.
bool isMultiple(int refreshRate, int fps) {
    return refreshRate > 0 && fps > 0 && refreshRate % fps == 0;
}

// The icon as a surface that owns its pixels; null when the resource does not render.
SDL_Surface* renderIcon() {
    QSvgRenderer svg(QStringLiteral(":/res/tidewatch.svg"));
    if (!svg.isValid()) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Unable to load the window icon");
        return nullptr;
    }
    // This format stores bytes in the order R, G, B, A, the same as SDL's RGBA32, so the rows can
    // be copied without conversion.
    QImage image(kIconSize, kIconSize, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read, so the drawing is finished
        // by then.
        QPainter painter(&image);
        svg.render(&painter);
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, kIconSize, kIconSize, 32, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        return nullptr;
    }
    for (int y = 0; y < kIconSize; ++y) {
        // Copied row by row, as the surface's pitch may be larger than the 128 bytes of a row. The
        // copy also lets the image go when the function returns.
        memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch, image.constScanLine(y), kIconSize * 4);
    }
    return surface;
}

} // namespace

// Returns false only if no window could be made; a missing icon or display mode is tolerated. The
// input handler must already exist, which start takes care of.
bool Session::createStreamWindow() {
    int x, y, width, height;
    windowRectForDisplay(&x, &y, &width, &height);
    // SDL reads these attributes when it creates a window for OpenGL, so they have to be set
    // before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
    // A windowed stream takes over the maximised or minimised state of the Qt window; a
    // full-screen one ignores it.
    if (!isFullScreen && qtWindow != nullptr) {
        const Qt::WindowStates states = qtWindow->windowStates();
        if (states & Qt::WindowMaximized) {
            flags |= SDL_WINDOW_MAXIMIZED;
        }
        if (states & Qt::WindowMinimized) {
            flags |= SDL_WINDOW_MINIMIZED;
        }
    }

    QByteArray title;
    {
        // The lock covers only the reading of the name and is released before the window is
        // created, which may take a while.
        QReadLocker locker(&computer->lock);
        title = (computer->name + QStringLiteral(" - Pebblecast")).toUtf8();
    }
    window = SDL_CreateWindow(title.constData(), x, y, width, height, flags | DisplayGeometry::platformWindowFlags());
    if (window == nullptr) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "SDL_CreateWindow() failed with platform flags: %s",
                    SDL_GetError());
        // The second try leaves out the platform flags, so a driver that rejects them still gets a
        // plain window.
        window = SDL_CreateWindow(title.constData(), x, y, width, height, flags);
        if (window == nullptr) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_CreateWindow() failed: %s", SDL_GetError());
            return false;
        }
    }

    inputHandler->setWindow(window);
    iconSurface = renderIcon();
    if (iconSurface != nullptr) {
        SDL_SetWindowIcon(window, iconSurface);
    }

    // The mode is set before going full screen, so the switch already uses it and the display does
    // not change twice.
    matchDisplayMode();
    if (isFullScreen) {
        SDL_SetWindowFullscreen(window, fullScreenFlag);
    }
    return true;
}

// The environment variable wins in both directions, with 0 forcing the match off. Text that is not
// a number leaves set at false and falls through to the driver test.
bool Session::matchDisplayModeToVideo() {
    bool set = false;
    const int value = qEnvironmentVariableIntValue("MATCH_DISPLAY_MODE_TO_VIDEO", &set);
    if (set) {
        return value != 0;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    return isGlSlow() || (driver != nullptr && strcmp(driver, "KMSDRM") == 0);
}

// Looks first for a mode at desktop size, unless matching the video is wanted, then for one at
// least as large as the video. Both passes accept only refresh rates that are multiples of the
// stream's, and the desktop mode is the last resort.
SDL_DisplayMode Session::chooseDisplayMode(const SDL_DisplayMode& desktop, const QList<SDL_DisplayMode>& modes,
                                           int videoWidth, int videoHeight, int streamFps, bool matchToVideo) {
    SDL_DisplayMode best = desktop;
    // Starting at 0 lets the first fitting mode win even if its rate is below the desktop's own.
    best.refresh_rate = 0;
    bool found = false;

    if (!matchToVideo) {
        for (const SDL_DisplayMode& mode : modes) {
            if (mode.w == desktop.w && mode.h == desktop.h && isMultiple(mode.refresh_rate, streamFps)) {
                SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Found display mode with desktop resolution: %dx%dx%d",
                            mode.w, mode.h, mode.refresh_rate);
                // The highest multiple wins: with 60, 120 and 144 Hz at desktop size and a 60 fps
                // stream, 120 is chosen.
                if (mode.refresh_rate > best.refresh_rate) {
                    best = mode;
                    found = true;
                }
            }
        }
    }

    if (!found) {
        const float videoAspect = videoHeight > 0 ? float(videoWidth) / float(videoHeight) : 0.0f;
        float bestAspectDistance = 0;
        for (const SDL_DisplayMode& mode : modes) {
            if (mode.w < videoWidth || mode.h < videoHeight || !isMultiple(mode.refresh_rate, streamFps)) {
                continue;
            }
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Found display mode with video resolution: %dx%dx%d", mode.w,
                        mode.h, mode.refresh_rate);
            const float distance = std::fabs(float(mode.w) / float(mode.h) - videoAspect);
            // SDL lists larger modes first, so accepting equal values moves on to the smaller
            // mode. For 1920x1080 video and modes of 3840x2160, 1920x1200 and 1920x1080 at one
            // rate, the first is taken at distance 0, the second fails at about 0.18, and the
            // third replaces the first.
            if (mode.refresh_rate >= best.refresh_rate && (!found || distance <= bestAspectDistance)) {
                best = mode;
                bestAspectDistance = distance;
                found = true;
            }
        }
    }

    if (!found) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "No matching display mode found; using desktop mode");
        // The whole mode is copied again because the refresh rate in best was set to 0 at the
        // start.
        best = desktop;
    }
    return best;
}

void Session::matchDisplayMode() {
    // SDL returns a negative index on failure; the first display is used then.
    const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "SDL_GetDesktopDisplayMode() failed: %s", SDL_GetError());
        return;
    }
    // A desktop mode smaller than the video may not show the panel's full size, so the native mode
    // is asked for. Without one, the window's display mode is left as it is.
    if (desktop.w < activeVideoWidth || desktop.h < activeVideoHeight) {
        SDL_Rect bounds;
        if (!DisplayGeometry::nativeDesktopMode(display, &desktop, &bounds)) {
            return;
        }
    }

    QList<SDL_DisplayMode> modes;
    const int count = SDL_GetNumDisplayModes(display);
    // A failed count is negative, so the loop does not run, and the empty list makes
    // chooseDisplayMode return the desktop mode.
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) == 0) {
            modes.append(mode);
        }
    }
    SDL_DisplayMode best = chooseDisplayMode(desktop, modes, activeVideoWidth, activeVideoHeight,
                                             streamSettings.fps, matchDisplayModeToVideo());
    // The desktop flag contains the plain full-screen bit plus one more, so masking with it and
    // comparing with the plain flag is true only for exclusive full screen.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Chosen best display mode: %dx%dx%d", best.w, best.h,
                    best.refresh_rate);
    }
    SDL_SetWindowDisplayMode(window, &best);
}

void Session::toggleFullScreenMode() {
    if (window == nullptr) {
        return;
    }
    const Uint32 flags = SDL_GetWindowFlags(window);
    // The decoder is destroyed under its lock and before the window changes, so no other holder of
    // the lock can draw with it during the switch. The pointer is set to null in the same locked
    // section to show that it is gone.
    SDL_LockMutex(decoderLock);
    delete videoDecoder;
    videoDecoder = nullptr;
    SDL_UnlockMutex(decoderLock);
    // The flags were read before the change, so a window that was full screen goes back to 0 and
    // any other gets the configured kind. The grab and the pointer region are updated afterwards,
    // so they follow the new state.
    SDL_SetWindowFullscreen(window, (flags & Uint32(fullScreenFlag)) != 0 ? 0 : fullScreenFlag);
    inputHandler->updateKeyboardGrab();
    inputHandler->updatePointerRegionLock();
}

void Session::minimizeStreamWindow() {
    if (window != nullptr) {
        SDL_MinimizeWindow(window);
    }
}
