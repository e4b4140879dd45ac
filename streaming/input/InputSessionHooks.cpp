/*
 * Forwards the input translator's requests to the one registered session through a global pointer.
 * The forwarders drop a request while the pointer is null, and setActive simply replaces whatever
 * was registered before.
 */
#include "InputSessionHooks.h"

#include "StatusOverlays.h"

namespace InputSession {

namespace {

InputSessionHooks* g_active = nullptr;

} // namespace

void setActive(InputSessionHooks* hooks) {
    g_active = hooks;
}

InputSessionHooks* active() {
    return g_active;
}

void setQuitAndExit(bool enabled) {
    if (g_active != nullptr) {
        g_active->setQuitAndExit(enabled);
    }
}

void toggleFullScreenMode() {
    if (g_active != nullptr) {
        g_active->toggleFullScreenMode();
    }
}

void notifyMouseEmulationMode(bool enabled) {
    if (g_active != nullptr) {
        g_active->notifyMouseEmulationMode(enabled);
    }
}

void toggleStatsOverlay() {
    // Either the session or its overlays can be absent, and both cases end in null here.
    StatusOverlays* overlays = g_active != nullptr ? g_active->overlays() : nullptr;
    if (overlays != nullptr) {
        overlays->setEnabled(Overlay::OVERLAY_STATS, !overlays->isEnabled(Overlay::OVERLAY_STATS));
    }
}

} // namespace InputSession
