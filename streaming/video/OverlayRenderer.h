#pragma once

// What the status overlays tell the active renderer.
namespace Overlay {

enum OverlayKind { OVERLAY_STATS = 0, OVERLAY_STATUS = 1, OVERLAY_MAX };

class IOverlayRenderer {
  public:
    virtual ~IOverlayRenderer() = default;

    // A new surface of the kind waits in StatusOverlays::takeSurface. Called from any thread; it must
    // only note the hand-over.
    virtual void overlayChanged(OverlayKind kind) {}
};

} // namespace Overlay
