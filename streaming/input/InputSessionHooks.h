#pragma once

// The running stream's session, as the input translator sees it: the four things the translator asks
// of it. The session registers itself for its length (together with becoming the active session) and
// clears the registration at its end; with none registered the calls do nothing. GUI thread only.
class StatusOverlays;

class InputSessionHooks {
  public:
    virtual ~InputSessionHooks() = default;
    // Quit the host's app when the stream ends, and leave the program.
    virtual void setQuitAndExit(bool enabled) = 0;
    virtual void toggleFullScreenMode() = 0;
    // One gamepad entered (true) or left (false) mouse emulation.
    virtual void notifyMouseEmulationMode(bool enabled) = 0;
    // The session's overlays; null when it has none.
    virtual StatusOverlays* overlays() = 0;
};

namespace InputSession {

// Registers the active session's hooks (not owned); null clears them.
void setActive(InputSessionHooks* hooks);
InputSessionHooks* active();

void setQuitAndExit(bool enabled);
void toggleFullScreenMode();
void notifyMouseEmulationMode(bool enabled);
// Flips the statistics overlay of the active session.
void toggleStatsOverlay();

} // namespace InputSession
