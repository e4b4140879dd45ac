// The check for attached joysticks that look like game controllers but have no mapping.
#include "InputTranslator.h"

#include "GamepadMappingStore.h"

#include <QStringList>

// Returns the names of the likely controllers joined by commas, or an empty string when there are
// none.
QString InputTranslator::unmappedGamepadsText() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) failed: %s",
                     SDL_GetError());
    }
    GamepadMappingStore mappingStore;
    // Must come before the loop: SDL_IsGameController answers from the mappings loaded so far, and
    // a pad whose mapping is missing would be listed as unmapped.
    mappingStore.applyMappings();

    QStringList names;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i)) {
            continue;
        }
        const char* name = SDL_JoystickNameForIndex(i);
        // Room for the 32 hex digits of a GUID and the terminating zero.
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Unmapped joystick: %s %s",
                    name != nullptr ? name : "<UNKNOWN>", guid);
        // The axis, button and hat counts can be read only from an opened device. One that does
        // not open is left out of the result.
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (joystick == nullptr) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Unable to open joystick for query: %s",
                        SDL_GetError());
            continue;
        }
        const int axes = SDL_JoystickNumAxes(joystick);
        const int buttons = SDL_JoystickNumButtons(joystick);
        const int hats = SDL_JoystickNumHats(joystick);
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                    "Number of axes: %d | Number of buttons: %d | Number of hats: %d", axes, buttons, hats);
        // Judges by shape: 6 axes, 11 buttons and 1 hat pass, while a stick with 3 axes or a
        // device with 2 hats does not.
        if (axes >= 4 && axes <= 8 && buttons >= 8 && hats <= 1) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Joystick likely to be an unmapped game controller");
            names.append(QString::fromUtf8(name != nullptr ? name : "<UNKNOWN>"));
        }
        SDL_JoystickClose(joystick);
    }

    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    // The probe leaves no device events behind for whoever handles SDL's events next.
    SDL_FlushEvents(SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED);
    SDL_FlushEvents(SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMAPPED);
    return names.join(QStringLiteral(", "));
}
