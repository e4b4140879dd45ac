#include "StartupSdl.h"

#include "StartupEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

#include <SDL.h>

#include <cstdlib>

int startSdl() {
    if (SDL_InitSubSystem(SDL_INIT_TIMER) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_TIMER) failed: %s",
                     SDL_GetError());
        return -1;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_VIDEO) failed: %s",
                     SDL_GetError());
        return -1;
    }
    atexit(SDL_Quit);
    return 0;
}

void selectSdlVideoDriver(const QString& platformName) {
    const QByteArray driver = sdlVideoDriverFor(platformName);
    if (driver.isEmpty()) {
        return;
    }
    if (driver == "wayland") {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected Wayland");
    }
    const bool wasSet = qEnvironmentVariableIsSet("SDL_VIDEODRIVER");
    const QByteArray earlier = qgetenv("SDL_VIDEODRIVER");
    qputenv("SDL_VIDEODRIVER", driver);

    const char* current = SDL_GetCurrentVideoDriver();
    if (current != nullptr && driver == current) {
        return;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        return;
    }
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_VIDEO) with driver %s failed: %s",
                 driver.constData(), SDL_GetError());
    if (wasSet) {
        qputenv("SDL_VIDEODRIVER", earlier);
    } else {
        qunsetenv("SDL_VIDEODRIVER");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_VIDEO) failed: %s",
                     SDL_GetError());
    }
}
