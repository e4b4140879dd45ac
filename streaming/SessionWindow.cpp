// Where the stream window goes: the display of the Qt window's screen, and a size that fits its usable
// area.
#include "Session.h"

#include "DisplayGeometry.h"

#include <QQuickWindow>
#include <QScreen>

namespace {

// The SDL display whose bounds start at the Qt window's screen, or 0.
int displayOfQtWindow(QQuickWindow* qtWindow) {
    QScreen* screen = qtWindow->screen();
    if (screen == nullptr) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Qt window is not associated with a QScreen!");
        return 0;
    }
    const QPoint origin = screen->geometry().topLeft();
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Qt UI screen is at (%d,%d)", origin.x(), origin.y());
    const int displays = SDL_GetNumVideoDisplays();
    for (int display = 0; display < displays; ++display) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(display, &bounds) != 0) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "SDL_GetDisplayBounds(%d) failed: %s", display,
                        SDL_GetError());
            continue;
        }
        if (bounds.x == origin.x() && bounds.y == origin.y()) {
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "SDL found matching display %d", display);
            return display;
        }
    }
    return 0;
}

} // namespace

void Session::windowRectForDisplay(int* x, int* y, int* width, int* height) {
    int display = 0;
    if (window != nullptr) {
        display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    } else if (qtWindow != nullptr) {
        display = displayOfQtWindow(qtWindow);
    }

    *width = streamSettings.width;
    *height = streamSettings.height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_GetDisplayUsableBounds() failed: %s", SDL_GetError());
    } else if (usable.w < *width || usable.h < *height) {
        // A stream larger than the usable area gets 80 % of it, with even sizes, aspect ratio kept.
        SDL_Rect source{0, 0, *width, *height};
        SDL_Rect box{0, 0, static_cast<int>(usable.w * 0.8f) & ~1, static_cast<int>(usable.h * 0.8f) & ~1};
        DisplayGeometry::scaleToFit(&source, &box);
        *width = box.w;
        *height = box.h;
    }
    *x = *y = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}
