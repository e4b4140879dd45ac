#pragma once
// SDL's start at step 17 and the video driver that step 26 picks for Qt's platform.

#include <QString>

// Starts SDL's timer and then its video subsystem and registers SDL_Quit for process exit. A failure
// is logged through SDL's error logger ("SDL_InitSubSystem(SDL_INIT_TIMER) failed: %s" or the same for
// SDL_INIT_VIDEO) and returns -1; success returns 0.
int startSdl();

// Sets SDL_VIDEODRIVER for `platformName` (see sdlVideoDriverFor). The video subsystem already runs
// with the driver step 17 found, so when that is another one it is started again with the chosen
// driver; when that fails, SDL's error is logged, the variable gets its earlier value back and the
// subsystem starts with the driver it had. Nothing has used the subsystem yet.
void selectSdlVideoDriver(const QString& platformName);
