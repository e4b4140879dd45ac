#pragma once

// Stateless helpers shared by the session, the decoder, the pacer, the renderers and the input
// translator. The SDL video functions among them run on the thread that owns SDL video.
#include <SDL.h>

namespace DisplayGeometry {

// A hidden 1280 x 720 window with the platform flags (full screen on the desktop under "KMSDRM"),
// retried without the platform flags; null when both attempts fail. The caller destroys it.
SDL_Window* createTestWindow();

// The refresh rate in hertz of the display that shows the window; never 0 (60 when unknown or
// unreadable, with a log line).
int refreshRate(SDL_Window* window);

// The display's native mode: its first listed mode under "wayland", else its desktop mode; bounds
// become (0, 0, mode size). False for an index at or above the display count (silently) or when SDL
// fails (logged).
bool nativeDesktopMode(int displayIndex, SDL_DisplayMode* mode, SDL_Rect* bounds);

// The flags every stream window carries: SDL_WINDOW_VULKAN.
Uint32 platformWindowFlags();

// Fits the source's aspect ratio into the destination, centred; the destination keeps its position and
// is only shifted and narrowed or shortened.
void scaleToFit(const SDL_Rect* source, SDL_Rect* destination);

// Pixel rectangle to normalised device coordinates of the viewport; y is not flipped.
void toNormalizedDeviceCoordinates(const SDL_Rect& source, SDL_FRect& out, int viewportWidth,
                                   int viewportHeight);
void toNormalizedDeviceCoordinatesInPlace(SDL_FRect& rect, int viewportWidth, int viewportHeight);

// True when the processor has the AES instructions; false off x86.
bool hasAesNi();

} // namespace DisplayGeometry
