// The mouse: the capture, relative motion or absolute positions inside the letterboxed video, the
// pointer-region lock, buttons and the wheel.
#include "InputTranslator.h"

#include "DisplayGeometry.h"
#include "InputCoreCalls.h"

#include <algorithm>

namespace {

// SDL also turns touches into mouse events under this id. The finger handlers deal with touches
// themselves, so letting these through would send the same input twice.
bool fromTouch(Uint32 mouseId) {
    return mouseId == SDL_TOUCH_MOUSEID;
}

} // namespace

// Computes where the video lies in the window, in window coordinates. One negative size is enough
// to have both replaced by the window's own; with no window, negative sizes become 0.
void InputTranslator::videoRect(SDL_Rect& rect, int windowWidth, int windowHeight) {
    if ((windowWidth < 0 || windowHeight < 0) && window != nullptr) {
        SDL_GetWindowSize(window, &windowWidth, &windowHeight);
    }
    SDL_Rect source{0, 0, streamWidth, streamHeight};
    rect = SDL_Rect{0, 0, std::max(windowWidth, 0), std::max(windowHeight, 0)};
    DisplayGeometry::scaleToFit(&source, &rect);
}

// Capture has two forms: SDL's relative mode, or the absoluteCaptureActive flag when the pointer
// stays free.
bool InputTranslator::isCaptureActive() {
    return SDL_GetRelativeMouseMode() || absoluteCaptureActive;
}

void InputTranslator::setCaptureActive(bool active) {
    if (active) {
        // In absolute mode the first test succeeds and relative mode is never requested. If SDL
        // refuses relative mode, the flag marks the capture instead, but absoluteMouseMode stays
        // false, so motion is still sent as relative moves.
        if (absoluteMouseMode || SDL_SetRelativeMouseMode(SDL_TRUE) < 0) {
            SDL_ShowCursor(cursorShown);
            absoluteCaptureActive = true;
        }
        if (absoluteMouseMode && window != nullptr) {
            int globalX = 0;
            int globalY = 0;
            int windowX = 0;
            int windowY = 0;
            SDL_GetGlobalMouseState(&globalX, &globalY);
            SDL_GetWindowPosition(window, &windowX, &windowY);
            const int x = globalX - windowX;
            const int y = globalY - windowY;
            if (isMouseInVideoRegion(x, y)) {
                // The host's cursor jumps to where the local pointer is.
                SDL_MouseMotionEvent motion{};
                motion.type = SDL_MOUSEMOTION;
                motion.timestamp = SDL_GetTicks();
                motion.windowID = SDL_GetWindowID(window);
                motion.x = x;
                motion.y = y;
                // The flag set above makes the handler accept this made-up event. Its zeroed
                // fields mean no button held and a device that is not touch.
                handleMouseMotionEvent(&motion);
            }
        }
    } else if (absoluteCaptureActive) {
        SDL_ShowCursor(SDL_ENABLE);
        absoluteCaptureActive = false;
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
    }
    // These come last because the region lock depends on the capture state just changed.
    updatePointerRegionLock();
    updateKeyboardGrab();
}

void InputTranslator::setAbsoluteMouseMode(bool absolute) {
    if (absolute == absoluteMouseMode) {
        return;
    }
    // The capture is released and taken again around the switch, since setCaptureActive picks its
    // form from absoluteMouseMode. Without the release, relative mode would stay on after a change
    // to absolute positions.
    const bool wasCaptured = isCaptureActive();
    setCaptureActive(false);
    absoluteMouseMode = absolute;
    if (wasCaptured) {
        setCaptureActive(true);
    }
}

// Confines the pointer to the video rectangle while captured, or lifts the confinement. Relative
// mode needs no region, so the method leaves early there.
void InputTranslator::updatePointerRegionLock() {
    if (window == nullptr || SDL_GetRelativeMouseMode()) {
        return;
    }
    if (!pointerRegionLockChosen) {
        const Uint32 flags = SDL_GetWindowFlags(window);
        // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so both tests mask
        // with the wider value; testing the single bit would match both kinds of fullscreen.
        const bool exclusive = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
        const bool desktop = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        // The default, used until a lock has been chosen explicitly: desktop fullscreen locks only
        // with a single display, so with two displays the pointer can still move to the other one.
        pointerRegionLock = exclusive || (desktop && SDL_GetNumVideoDisplays() == 1);
    }
    if (isCaptureActive() && pointerRegionLock) {
        SDL_Rect rect;
        videoRect(rect);
        SDL_SetWindowMouseRect(window, &rect);
    } else {
        SDL_SetWindowMouseRect(window, nullptr);
    }
}

void InputTranslator::notifyMouseLeave() {
    if (autoCaptureFix && absoluteMouseMode && isCaptureActive() &&
        (SDL_GetMouseState(nullptr, nullptr) & (SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK |
                                                SDL_BUTTON_X1MASK | SDL_BUTTON_X2MASK)) != 0) {
        // A drag goes on reporting outside the window.
        SDL_CaptureMouse(SDL_TRUE);
    }
}

bool InputTranslator::isMouseInVideoRegion(int x, int y, int windowWidth, int windowHeight) {
    SDL_Rect rect;
    videoRect(rect, windowWidth, windowHeight);
    // The far edges count as inside, matching the clamp in handleMouseMotionEvent: with rect.x 240
    // and rect.w 1440, x from 240 to 1680 is accepted.
    return x >= rect.x && x <= rect.x + rect.w && y >= rect.y && y <= rect.y + rect.h;
}

void InputTranslator::handleMouseButtonEvent(SDL_MouseButtonEvent* event) {
    if (fromTouch(event->which)) {
        return;
    }
    if (!isCaptureActive()) {
        // The click that captures the mouse is not the host's.
        if (event->button == SDL_BUTTON_LEFT && event->state == SDL_RELEASED &&
            isMouseInVideoRegion(event->x, event->y)) {
            setCaptureActive(true);
        }
        return;
    }
    // Only presses are dropped outside the video. A release goes through wherever it happens, or a
    // button dragged out of the video would stay down on the host.
    if (absoluteMouseMode && event->state == SDL_PRESSED && !isMouseInVideoRegion(event->x, event->y)) {
        return;
    }
    uint8_t button;
    switch (event->button) {
    case SDL_BUTTON_LEFT:
        button = swapMouseButtons ? BUTTON_RIGHT : BUTTON_LEFT;
        break;
    case SDL_BUTTON_MIDDLE:
        button = BUTTON_MIDDLE;
        break;
    case SDL_BUTTON_RIGHT:
        button = swapMouseButtons ? BUTTON_LEFT : BUTTON_RIGHT;
        break;
    case SDL_BUTTON_X1:
        button = BUTTON_X1;
        break;
    case SDL_BUTTON_X2:
        button = BUTTON_X2;
        break;
    default:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Unhandled button event: %d", event->button);
        return;
    }
    InputCore::calls().queueMouseButton(
        event->state == SDL_PRESSED ? BUTTON_ACTION_PRESS : BUTTON_ACTION_RELEASE, button);
}

// Folds the event and the motion waiting in SDL's queue into one message: relative steps are added
// up, while position and button state come from the latest. Steps of 3, 4 and -2 go out as one
// move of 5.
void InputTranslator::handleMouseMotionEvent(SDL_MouseMotionEvent* event) {
    if (!isCaptureActive() || fromTouch(event->which)) {
        return;
    }
    int sumX = event->xrel;
    int sumY = event->yrel;
    int lastX = event->x;
    int lastY = event->y;
    // The buttons held as of the latest motion.
    Uint32 buttons = event->state;
    SDL_Event queued[32];
    int taken;
    // Taken in batches of 32 until the queue has no motion left; an error returns a negative count
    // and ends the loop too. Motion made from touches is removed here and discarded.
    while ((taken = SDL_PeepEvents(queued, SDL_arraysize(queued), SDL_GETEVENT, SDL_MOUSEMOTION,
                                   SDL_MOUSEMOTION)) > 0) {
        for (int i = 0; i < taken; ++i) {
            if (!fromTouch(queued[i].motion.which)) {
                sumX += queued[i].motion.xrel;
                sumY += queued[i].motion.yrel;
                lastX = queued[i].motion.x;
                lastY = queued[i].motion.y;
                buttons = queued[i].motion.state;
            }
        }
    }

    if (!absoluteMouseMode) {
        InputCore::calls().queueMouseMove(static_cast<int16_t>(sumX), static_cast<int16_t>(sumY));
        return;
    }

    SDL_Rect rect;
    videoRect(rect);
    const bool inside = isMouseInVideoRegion(lastX, lastY);
    // Positions are sent relative to the video's corner and limited to its size. With rect.x 240
    // and rect.w 1440, a lastX of 100 gives 0, 960 gives 720 and 1800 gives 1440.
    const int x = std::clamp(lastX, rect.x, rect.x + rect.w) - rect.x;
    const int y = std::clamp(lastY, rect.y, rect.y + rect.h) - rect.y;
    const bool buttonHeld = buttons != 0;
    // Ends a drag before the send test below, so that motion outside the video stops being
    // reported once the buttons are up.
    if (!buttonHeld && dragOutsideRegion) {
        if (autoCaptureFix) {
            SDL_CaptureMouse(SDL_FALSE);
        }
        dragOutsideRegion = false;
    }
    // mouseInVideoRegion still holds the previous motion's answer here. The first motion after
    // leaving is therefore sent as well, which puts the host's cursor on the edge instead of short
    // of it.
    if (inside || mouseInVideoRegion || dragOutsideRegion) {
        InputCore::calls().queueMousePosition(static_cast<int16_t>(x), static_cast<int16_t>(y),
                                              static_cast<int16_t>(rect.w), static_cast<int16_t>(rect.h));
    }
    if (inside != mouseInVideoRegion) {
        // The local cursor changes only when the pointer crosses the border: hidden over the video
        // if cursorShown is 0, and visible otherwise.
        if (inside && cursorShown == 0) {
            SDL_ShowCursor(SDL_DISABLE);
        } else {
            SDL_ShowCursor(SDL_ENABLE);
        }
        if (!inside && buttonHeld) {
            dragOutsideRegion = true;
        }
    }
    mouseInVideoRegion = inside;
}

void InputTranslator::handleMouseWheelEvent(SDL_MouseWheelEvent* event) {
    if (!isCaptureActive() || fromTouch(event->which)) {
        return;
    }
    if (absoluteMouseMode) {
        int x = 0;
        int y = 0;
        // The pointer's position is asked from SDL, and scrolling over the bars beside the video
        // is not sent.
        SDL_GetMouseState(&x, &y);
        if (!isMouseInVideoRegion(x, y)) {
            return;
        }
    }
    float vertical = event->preciseY;
    float horizontal = event->preciseX;
    if (reverseScrollDirection) {
        vertical = -vertical;
        horizontal = -horizontal;
    }
    // Amounts below 1/120 of a notch truncate to nothing.
    const auto verticalAmount = static_cast<int16_t>(vertical * 120);
    const auto horizontalAmount = static_cast<int16_t>(horizontal * 120);
    if (verticalAmount != 0) {
        InputCore::calls().queueHighResScroll(verticalAmount);
    }
    if (horizontalAmount != 0) {
        InputCore::calls().queueHighResHorizontalScroll(horizontalAmount);
    }
}
