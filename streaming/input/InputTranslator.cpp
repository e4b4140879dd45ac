/*
 * Builds and tears down the translator in a fixed order. Construction copies the settings,
 * registers for timer callbacks, sets hints and filters, then starts the joystick subsystem,
 * applies the mappings and starts the game-controller subsystem. Destruction stops the timers and
 * closes the controllers before it unregisters from InputTimers, and only then quits the
 * subsystems.
 */
#include "InputTranslator.h"

#include "EnvironmentSwitches.h"
#include "GamepadMappingStore.h"
#include "InputSessionHooks.h"
#include "InputTimers.h"
#include "StreamingPreferences.h"

#include <cstring>

InputTranslator::InputTranslator(StreamingPreferences* preferences, int streamWidth, int streamHeight)
    : multiController(preferences->multiController), gamepadMouse(preferences->gamepadMouse),
      swapMouseButtons(preferences->swapMouseButtons),
      reverseScrollDirection(preferences->reverseScrollDirection),
      swapFaceButtons(preferences->swapFaceButtons), captureSysKeysMode(preferences->captureSysKeysMode),
      absoluteMouseMode(preferences->absoluteMouseMode), absoluteTouchMode(preferences->absoluteTouchMode),
      streamWidth(streamWidth), streamHeight(streamHeight), timerSerial(InputTimers::attach(this)) {
    const bool desktop = detectDesktopEnvironment();
    if (!desktop) {
        // Overrides the stored preference; the combination that could change the mode is disabled
        // below in the same case.
        captureSysKeysMode = StreamingPreferences::CSK_ALWAYS;
    }

    // SDL before 2.30.50 (the SDL3 compatibility layer) captures the mouse on its own while a button is
    // held, which fights the pointer handling of the absolute mode; notifyMouseLeave does it instead.
    SDL_version linked;
    SDL_GetVersion(&linked);
    const bool newSdl = linked.major == 2 && linked.minor >= 30 && linked.patch >= 50;
    if (!newSdl && SDL_GetHint("SDL3_VERSION") == nullptr) {
        autoCaptureFix = true;
        SDL_SetHint("SDL_MOUSE_AUTO_CAPTURE", "0");
    }

    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, preferences->backgroundGamepad ? "1" : "0");
    SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");

    // Sized by KC_MAX like the member it is copied to. A KeyCombo added without a row here leaves
    // a zero-filled entry, which counts as disabled.
    const SpecialKeyCombo combos[KC_MAX] = {
        {KC_QUIT, SDLK_q, SDL_SCANCODE_Q, true},
        {KC_MOUSE_CAPTURE, SDLK_z, SDL_SCANCODE_Z, desktop},
        {KC_FULL_SCREEN, SDLK_x, SDL_SCANCODE_X, desktop},
        {KC_STATS, SDLK_s, SDL_SCANCODE_S, true},
        {KC_MOUSE_MODE, SDLK_m, SDL_SCANCODE_M, true},
        {KC_SHOW_CURSOR, SDLK_c, SDL_SCANCODE_C, true},
        {KC_MINIMIZE, SDLK_d, SDL_SCANCODE_D, desktop},
        {KC_PASTE_TEXT, SDLK_v, SDL_SCANCODE_V, true},
        {KC_POINTER_REGION_LOCK, SDLK_l, SDL_SCANCODE_L, true},
        {KC_QUIT_AND_EXIT, SDLK_e, SDL_SCANCODE_E, true},
        {KC_KEYBOARD_GRAB, SDLK_k, SDL_SCANCODE_K, desktop},
    };
    std::memcpy(specialKeyCombos, combos, sizeof combos);

    setupDeviceFilters();

    // A failure here or in the game-controller start below is only logged, so the stream goes on
    // without that input.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_JOYSTICK) failed: %s",
                     SDL_GetError());
    }

    // The mapping database and the user's mappings must be known before the controllers open.
    GamepadMappingStore mappingStore;
    mappingStore.applyMappings();

    // Drops controller add and remove events still queued from earlier, so that they don't mix
    // with the add events the start below queues.
    SDL_FlushEvents(SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) failed: %s",
                     SDL_GetError());
    }

    // Asked only after the subsystems have started, since the mask depends on the attached
    // devices.
    activeGamepadMask = getAttachedGamepadMask();

    // The slots have no initial values in the class, and the destructor reads the timer and
    // controller of every slot.
    for (GamepadState& state : gamepads) {
        clearGamepad(&state);
    }
    std::memset(&lastTouchDown, 0, sizeof lastTouchDown);
    std::memset(&lastTouchUp, 0, sizeof lastTouchUp);
    std::memset(trackpadFingers, 0, sizeof trackpadFingers);
}

InputTranslator::~InputTranslator() {
    for (GamepadState& state : gamepads) {
        // A nonzero timer ID marks a gamepad still in mouse emulation, so the session hears of its
        // end before the timer goes.
        if (state.mouseEmulationTimer != 0) {
            InputSession::notifyMouseEmulationMode(false);
            removeTimer(state.mouseEmulationTimer);
        }
        if (state.controller != nullptr) {
            SDL_GameControllerClose(state.controller);
            state.controller = nullptr;
        }
    }
    removeTimer(longPressTimer);
    removeTimer(leftReleaseTimer);
    removeTimer(rightReleaseTimer);
    removeTimer(trackpadLongPressTimer);
    // A callback that SDL had already started when its timer was removed finishes before this returns,
    // and none starts afterwards.
    InputTimers::detach(timerSerial);

    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);

    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");
    restoreDeviceFilters();
}

// SDL_PushEvent copies the event into the queue, so a local variable is enough.
void InputTranslator::pushQuitEvent() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    event.quit.timestamp = SDL_GetTicks();
    SDL_PushEvent(&event);
}
