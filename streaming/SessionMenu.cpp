// The in-stream menu's side of the session: holding the stream's input while the menu is open, and the
// menu's mouse-mode and overlay switches.
#include "Session.h"

#include "InputTranslator.h"

void Session::setMenuOpen(bool open) {
    if (streamOver || menuOpen == open) {
        return;
    }
    menuOpen = open;
    if (inputHandler != nullptr) {
        inputHandler->setKeyboardGrabSuppressed(open);
        if (open) {
            captureBeforeMenu = inputHandler->isCaptureActive();
            inputHandler->raiseAllKeys();
            inputHandler->setCaptureActive(false);
        } else {
            inputHandler->setCaptureActive(captureBeforeMenu);
        }
    }
    if (!open && window != nullptr) {
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
    }
}

void Session::setAbsoluteMouseMode(bool absolute) {
    preferences->absoluteMouseMode = absolute;
    if (inputHandler != nullptr) {
        inputHandler->setAbsoluteMouseMode(absolute);
    }
}

void Session::toggleStatsOverlay() {
    const bool enabled = overlays.isEnabled(Overlay::OVERLAY_STATS);
    overlays.setEnabled(Overlay::OVERLAY_STATS, !enabled);
    preferences->showPerformanceOverlay = !enabled;
}
