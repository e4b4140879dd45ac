// Gamepads: the device filters, slots and controller numbers, buttons, sticks and triggers as controller
// state, the two button combinations, the gamepad-driven mouse, sensors, touchpads, battery, and the
// host's feedback.
#include "InputTranslator.h"

#include "InputCoreCalls.h"
#include "InputSessionHooks.h"
#include "InputTimers.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by SDL_GameControllerButton, so the entries must keep the order of SDL's enum. Leaving
// one out would shift the flags of all buttons after it without a compiler error.
constexpr int kButtonFlags[SDL_CONTROLLER_BUTTON_MAX] = {
    PAD_FLAG_A,       PAD_FLAG_B,        PAD_FLAG_X,        PAD_FLAG_Y,    PAD_FLAG_BACK,    PAD_FLAG_GUIDE,
    PAD_FLAG_START,   PAD_FLAG_LS_CLICK, PAD_FLAG_RS_CLICK, PAD_FLAG_LB,   PAD_FLAG_RB,      PAD_FLAG_UP,
    PAD_FLAG_DOWN,    PAD_FLAG_LEFT,     PAD_FLAG_RIGHT,    PAD_FLAG_MISC, PAD_FLAG_PADDLE1, PAD_FLAG_PADDLE2,
    PAD_FLAG_PADDLE3, PAD_FLAG_PADDLE4,  PAD_FLAG_TOUCHPAD,
};

constexpr Uint32 kMouseEmulationIntervalMs = 50;
constexpr Uint32 kLongStartPressMs = 750;
// SDL ends a rumble by itself after this time, so the motors cannot run on for good when no
// further command arrives; a new call replaces the running effect.
constexpr Uint32 kRumbleDurationMs = 30000;
// Both combinations are compared for equality with the held buttons, so one more held button keeps
// them from matching.
constexpr int kQuitCombo = PAD_FLAG_START | PAD_FLAG_BACK | PAD_FLAG_LB | PAD_FLAG_RB;
constexpr int kStatsCombo = PAD_FLAG_X | PAD_FLAG_BACK | PAD_FLAG_LB | PAD_FLAG_RB;
constexpr uint16_t kValveProducts[] = {0x1101, 0x1102, 0x1105, 0x1106, 0x1142, 0x1201,
                                       0x1202, 0x1205, 0x1302, 0x1303, 0x1304, 0x1305};

QString guidText(SDL_JoystickGUID guid) {
    // 32 hex digits for the 16 bytes of a GUID, plus the terminator.
    char text[33];
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    return QString::fromLatin1(text);
}

// SDL's own type decides first. Only a gamepad outside these cases reaches the vendor check, and
// there both the vendor and a product from the table must match; everything else is reported as
// unknown.
uint8_t controllerType(SDL_GameController* controller) {
    switch (SDL_GameControllerGetType(controller)) {
    case SDL_CONTROLLER_TYPE_XBOX360:
    case SDL_CONTROLLER_TYPE_XBOXONE:
        return CONTROLLER_TYPE_XBOX;
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5:
        return CONTROLLER_TYPE_PLAYSTATION;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
        return CONTROLLER_TYPE_NINTENDO;
    default:
        break;
    }
    if (SDL_GameControllerGetVendor(controller) == 0x28DE) {
        const uint16_t product = SDL_GameControllerGetProduct(controller);
        for (const uint16_t valve : kValveProducts) {
            if (product == valve) {
                return CONTROLLER_TYPE_VALVE;
            }
        }
    }
    return CONTROLLER_TYPE_UNKNOWN;
}

bool hasBinding(SDL_GameController* controller, SDL_GameControllerButton button) {
    return SDL_GameControllerGetBindForButton(controller, button).bindType != SDL_CONTROLLER_BINDTYPE_NONE;
}

// A trigger can also be bound to a button or a hat; that one knows only pressed and released and
// is not analog.
bool triggerIsAxis(SDL_GameController* controller, SDL_GameControllerAxis axis) {
    return SDL_GameControllerGetBindForAxis(controller, axis).bindType == SDL_CONTROLLER_BINDTYPE_AXIS;
}

// The mouse button a gamepad button stands for during mouse emulation; 0 for none.
uint8_t emulatedMouseButton(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return BUTTON_LEFT;
    case SDL_CONTROLLER_BUTTON_B:
        return BUTTON_RIGHT;
    case SDL_CONTROLLER_BUTTON_X:
        return BUTTON_MIDDLE;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return BUTTON_X1;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return BUTTON_X2;
    default:
        return 0;
    }
}

// SDL's stick Y grows downwards, the stored and reported Y grows upwards. -32768 has no positive
// counterpart in 16 bits, and negating it would wrap back to -32768, so full deflection up would
// turn into full deflection down; it is raised to -32767 first and becomes 32767.
int16_t upPositive(int16_t value) {
    return static_cast<int16_t>(-(value == -32768 ? -32767 : value));
}

} // namespace

// Saves the current hints before overwriting them, so that restoreDeviceFilters has something to
// put back; it must therefore run first. The ignore list is extended: a variable of "a" and a hint
// of "b" give "a,b". The exception list is replaced by its variable, without the earlier hint.
void InputTranslator::setupDeviceFilters() {
    savedIgnoreDevices = QString::fromUtf8(SDL_GetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES));
    savedIgnoreDevicesExcept = QString::fromUtf8(SDL_GetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT));

    QString ignore = qEnvironmentVariable("STREAM_GAMECONTROLLER_IGNORE_DEVICES");
    if (!ignore.isEmpty() && !ignore.endsWith(QLatin1Char(','))) {
        ignore += QLatin1Char(',');
    }
    ignore += savedIgnoreDevices;
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES, ignore.toUtf8().constData());
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT,
                qEnvironmentVariable("STREAM_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT").toUtf8().constData());
    ignoredGuids =
        qEnvironmentVariable("STREAM_IGNORE_DEVICE_GUIDS").split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void InputTranslator::restoreDeviceFilters() {
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES, savedIgnoreDevices.toUtf8().constData());
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, savedIgnoreDevicesExcept.toUtf8().constData());
}

// Entries are compared whole, but the hex digits may be written in either case.
bool InputTranslator::isIgnoredGuid(SDL_JoystickGUID guid) const {
    return ignoredGuids.contains(guidText(guid), Qt::CaseInsensitive);
}

// Counts the devices SDL lists now, not the open slots, so it does not depend on add events having
// been handled. The bits are packed: with gamepads at device indexes 0 and 2 and an unmapped
// joystick at 1, the result is 3, not 5. Without multiController the one shared controller is
// reported even when no gamepad is attached.
int InputTranslator::getAttachedGamepadMask() {
    if (!multiController) {
        return 1;
    }
    int mask = 0;
    int bit = 0;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i) && !isIgnoredGuid(SDL_JoystickGetDeviceGUID(i))) {
            mask |= 1 << bit++;
        }
    }
    return mask;
}

// Only resets the fields. Closing the controller and removing the timer must come before, because
// both handles are lost here. A null controller is what marks a slot as free.
void InputTranslator::clearGamepad(GamepadState* state) {
    state->controller = nullptr;
    state->instanceId = 0;
    state->controllerNumber = 0;
    state->mouseEmulationTimer = 0;
    state->startPressTime = 0;
    state->miscEmulationEnabled = false;
    state->miscEmulationActive = false;
    state->gyroIntervalMs = 0;
    state->accelIntervalMs = 0;
    std::memset(state->lastGyro, 0, sizeof state->lastGyro);
    std::memset(state->lastAccel, 0, sizeof state->lastAccel);
    state->lastGyroTime = 0;
    state->lastAccelTime = 0;
    state->buttons = 0;
    state->lsX.store(0);
    state->lsY.store(0);
    state->rsX.store(0);
    state->rsY.store(0);
    state->leftTrigger = 0;
    state->rightTrigger = 0;
}

InputTranslator::GamepadState* InputTranslator::findGamepad(SDL_JoystickID instanceId) {
    for (GamepadState& state : gamepads) {
        // A free slot holds instance id 0, which SDL can also give to a real device, so the id
        // alone would not tell them apart.
        if (state.controller != nullptr && state.instanceId == instanceId) {
            return &state;
        }
    }
    return nullptr;
}

// SDL puts a device index into which for an added controller but an instance id for a removed one.
// The two numbers are not interchangeable: the index can shift as devices come and go, the
// instance id stays with the device.
void InputTranslator::handleControllerDeviceEvent(SDL_ControllerDeviceEvent* event) {
    if (event->type == SDL_CONTROLLERDEVICEADDED) {
        controllerAdded(event->which);
    } else if (event->type == SDL_CONTROLLERDEVICEREMOVED) {
        controllerRemoved(event->which);
    }
}

void InputTranslator::controllerAdded(int deviceIndex) {
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (controller == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to open gamepad: %s", SDL_GetError());
        return;
    }
    // The loop goes on after the first free slot is found, because a later slot may already hold
    // this controller. Opening an already open device gives the same pointer, which is how the
    // duplicate shows.
    int slot = -1;
    for (int i = 0; i < kMaxGamepads; ++i) {
        if (gamepads[i].controller == controller) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Received duplicate add event for controller index: %d",
                        deviceIndex);
            // SDL counted this open as another reference.
            SDL_GameControllerClose(controller);
            return;
        }
        if (slot < 0 && gamepads[i].controller == nullptr) {
            slot = i;
        }
    }
    if (slot < 0) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "No open gamepad slots found!");
        SDL_GameControllerClose(controller);
        return;
    }
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
    // Checked before the slot is written, so a rejected device leaves no trace there; the close
    // balances the open above.
    if (isIgnoredGuid(guid)) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Skipping ignored device with GUID: %s",
                    guidText(guid).toLatin1().constData());
        SDL_GameControllerClose(controller);
        return;
    }

    GamepadState* state = &gamepads[slot];
    // With multiController the number equals the slot, and feedbackGamepad relies on that when it
    // uses the host's number as an index. Otherwise all gamepads share number 0.
    state->controllerNumber = multiController ? static_cast<int16_t>(slot) : 0;
    if (multiController) {
        SDL_GameControllerSetPlayerIndex(controller, state->controllerNumber);
    }
    state->controller = controller;
    state->instanceId = SDL_JoystickInstanceID(joystick);

    const bool canRumble = SDL_GameControllerHasRumble(controller);
    const bool canRumbleTriggers = SDL_GameControllerHasRumbleTriggers(controller);
    const char* name = SDL_GameControllerName(controller);
    char* mapping = SDL_GameControllerMapping(controller);
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                "Gamepad %d (player %d) is: %s (VID/PID: 0x%.4x/0x%.4x) (haptic capabilities: 0x%x) "
                "(mapping: %s -> %s)",
                slot, state->controllerNumber, name != nullptr ? name : "<null>",
                SDL_GameControllerGetVendor(controller), SDL_GameControllerGetProduct(controller),
                (canRumble ? 0x10000u : 0u) | (canRumbleTriggers ? 0x40000u : 0u),
                guidText(guid).toLatin1().constData(), mapping != nullptr ? mapping : "<null>");
    // SDL hands the mapping string to the caller, who has to free it; a null is accepted.
    SDL_free(mapping);

    if (multiController) {
        // Set before the arrival is queued, since that message carries the mask and has to include
        // the new controller.
        activeGamepadMask |= 1 << state->controllerNumber;
    }

    uint32_t supportedButtons = 0;
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        if (SDL_GameControllerHasButton(controller, static_cast<SDL_GameControllerButton>(button))) {
            supportedButtons |= static_cast<uint32_t>(kButtonFlags[button]);
        }
    }
    uint16_t capabilities = CONTROLLER_CAP_BATTERY_STATE;
    // One analog trigger is enough for the capability.
    if (triggerIsAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) ||
        triggerIsAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) {
        capabilities |= CONTROLLER_CAP_ANALOG_TRIGGERS;
    }
    if (canRumble) {
        capabilities |= CONTROLLER_CAP_RUMBLE;
    }
    if (canRumbleTriggers) {
        capabilities |= CONTROLLER_CAP_TRIGGER_RUMBLE;
    }
    const int touchpads = SDL_GameControllerGetNumTouchpads(controller);
    if (touchpads >= 1) {
        capabilities |= CONTROLLER_CAP_TOUCHPAD;
    }
    if (touchpads >= 2) {
        capabilities |= CONTROLLER_CAP_MULTI_TOUCHPAD;
    }
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
        capabilities |= CONTROLLER_CAP_ACCEL;
    }
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO)) {
        capabilities |= CONTROLLER_CAP_GYRO;
    }
    if (SDL_GameControllerHasLED(controller)) {
        capabilities |= CONTROLLER_CAP_RGB_LED;
    }
    const uint8_t type = controllerType(controller);
    // Meant for PlayStation gamepads whose mapping has no touchpad button; sendGamepadState then
    // turns Back and Guide held together into PAD_FLAG_MISC.
    state->miscEmulationEnabled =
        type == CONTROLLER_TYPE_PLAYSTATION && !hasBinding(controller, SDL_CONTROLLER_BUTTON_TOUCHPAD);

    InputCore::calls().queueControllerArrival(static_cast<uint8_t>(state->controllerNumber),
                                              static_cast<uint16_t>(activeGamepadMask), type,
                                              supportedButtons, capabilities);

    // Comes after the arrival, so the level refers to a controller that has already been
    // announced. An unknown level is not sent here; later battery events can still report one.
    const SDL_JoystickPowerLevel level = SDL_JoystickCurrentPowerLevel(joystick);
    if (level != SDL_JOYSTICK_POWER_UNKNOWN) {
        sendGamepadBatteryState(state, level);
    }
}

// A timer id of 0 means that emulation is off, and then the session must not be told about a
// change that did not happen.
void InputTranslator::stopMouseEmulation(GamepadState* state) {
    if (state->mouseEmulationTimer != 0) {
        InputSession::notifyMouseEmulationMode(false);
        removeTimer(state->mouseEmulationTimer);
    }
}

void InputTranslator::controllerRemoved(SDL_JoystickID instanceId) {
    GamepadState* state = findGamepad(instanceId);
    if (state == nullptr) {
        return;
    }
    // The order matters. Emulation stops while the state is still whole, and the mask bit goes
    // before the neutral report, so that the report itself shows the host that the controller has
    // left. clearGamepad comes last because the controller number is needed until then.
    stopMouseEmulation(state);
    SDL_GameControllerClose(state->controller);
    if (multiController) {
        activeGamepadMask &= ~(1 << state->controllerNumber);
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Gamepad %d is gone", state->controllerNumber);
    sendNeutralState(state->controllerNumber);
    // A mouse-emulation callback that SDL had already started may still read the sticks; they are atomics.
    clearGamepad(state);
}

// Only the message is neutral, with buttons, triggers and sticks at 0; the stored state keeps
// tracking what is physically held.
void InputTranslator::sendNeutralState(int16_t controllerNumber) {
    InputCore::calls().queueControllerState(controllerNumber, static_cast<int16_t>(activeGamepadMask), 0, 0,
                                            0, 0, 0, 0, 0);
}

void InputTranslator::handleControllerButtonEvent(SDL_ControllerButtonEvent* event) {
    GamepadState* state = findGamepad(event->which);
    if (state == nullptr) {
        return;
    }
    int button = event->button;
    if (button >= SDL_CONTROLLER_BUTTON_MAX) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "No mapping for gamepad button: %u", event->button);
        return;
    }
    // Swapped before anything else looks at the button, so the flags, the combinations and mouse
    // emulation all follow the new meaning. With the swap on, SDL's A counts as B and clicks the
    // right mouse button during emulation.
    if (swapFaceButtons) {
        switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            button = SDL_CONTROLLER_BUTTON_B;
            break;
        case SDL_CONTROLLER_BUTTON_B:
            button = SDL_CONTROLLER_BUTTON_A;
            break;
        case SDL_CONTROLLER_BUTTON_X:
            button = SDL_CONTROLLER_BUTTON_Y;
            break;
        case SDL_CONTROLLER_BUTTON_Y:
            button = SDL_CONTROLLER_BUTTON_X;
            break;
        default:
            break;
        }
    }
    const bool emulating = state->mouseEmulationTimer != 0;
    if (event->state == SDL_PRESSED) {
        // The flags are tracked during mouse emulation too. That keeps the two combinations
        // working there, although no controller state is sent.
        state->buttons |= kButtonFlags[button];
        if (button == SDL_CONTROLLER_BUTTON_START) {
            state->startPressTime = SDL_GetTicks();
        } else if (emulating) {
            // Mouse buttons get a press here and a release in the branch below, while each D-pad
            // press scrolls one step and its release sends nothing.
            if (const uint8_t mouseButton = emulatedMouseButton(button); mouseButton != 0) {
                InputCore::calls().queueMouseButton(BUTTON_ACTION_PRESS, mouseButton);
            } else if (button == SDL_CONTROLLER_BUTTON_DPAD_UP) {
                InputCore::calls().queueScroll(1);
            } else if (button == SDL_CONTROLLER_BUTTON_DPAD_DOWN) {
                InputCore::calls().queueScroll(-1);
            } else if (button == SDL_CONTROLLER_BUTTON_DPAD_LEFT) {
                InputCore::calls().queueHorizontalScroll(-1);
            } else if (button == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
                InputCore::calls().queueHorizontalScroll(1);
            }
        }
    } else {
        state->buttons &= ~kButtonFlags[button];
        if (button == SDL_CONTROLLER_BUTTON_START) {
            // Decided on release, so Start still works as a normal button when tapped. Exactly 750
            // ms is still a tap, and the unsigned subtraction stays right when the tick counter
            // wraps. Switching emulation on needs gamepadMouse, switching it off does not.
            if (SDL_GetTicks() - state->startPressTime > kLongStartPressMs) {
                if (emulating) {
                    removeTimer(state->mouseEmulationTimer);
                    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Mouse emulation deactivated");
                    InputSession::notifyMouseEmulationMode(false);
                } else if (gamepadMouse) {
                    // Must go out before the timer exists, because later reports are held back
                    // while its id is not 0. The Start flag has just been cleared, so this report
                    // releases Start on the host; without it the button would stay pressed there
                    // for the whole emulation.
                    sendGamepadState(state);
                    // The pointer difference is the slot index; mouseEmulationBody uses it to find
                    // this state again.
                    state->mouseEmulationTimer =
                        SDL_AddTimer(kMouseEmulationIntervalMs, mouseEmulationTimerCallback,
                                     InputTimers::param(timerSerial, static_cast<int>(state - gamepads)));
                    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Mouse emulation active");
                    InputSession::notifyMouseEmulationMode(true);
                }
            }
        } else if (emulating) {
            if (const uint8_t mouseButton = emulatedMouseButton(button); mouseButton != 0) {
                InputCore::calls().queueMouseButton(BUTTON_ACTION_RELEASE, mouseButton);
            }
        }
    }

    // Runs after presses and releases alike: letting go of a fifth button so that exactly these
    // four remain also triggers it. Only the value "1" switches the combination off; an unset
    // variable or another value leaves it on.
    if (state->buttons == kQuitCombo && qEnvironmentVariable("NO_GAMEPAD_QUIT") != QLatin1String("1")) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected quit gamepad button combo");
        pushQuitEvent();
        // The earlier presses of the combination may already have been reported, so the neutral
        // report releases them on the host. Returning here keeps the full state from being sent
        // right after it.
        sendNeutralState(state->controllerNumber);
        return;
    }
    if (state->buttons == kStatsCombo) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected stats toggle gamepad combo");
        InputSession::toggleStatsOverlay();
        sendNeutralState(state->controllerNumber);
        return;
    }
    if (state->mouseEmulationTimer == 0) {
        sendGamepadState(state);
    }
}

void InputTranslator::handleControllerAxisEvent(SDL_ControllerAxisEvent* event) {
    GamepadState* state = findGamepad(event->which);
    if (state == nullptr) {
        return;
    }
    const SDL_JoystickID instanceId = event->which;
    // A working copy, since the loop replaces it with the queued events that it takes over.
    SDL_ControllerAxisEvent current = *event;
    bool changed = false;
    for (;;) {
        const int16_t value = current.value;
        switch (current.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            // The exchange stores the new value and returns the old one, so the comparison needs
            // no second read. The results are gathered with |=, so a later event that changes
            // nothing cannot hide an earlier change.
            changed |= state->lsX.exchange(value) != value;
            break;
        case SDL_CONTROLLER_AXIS_LEFTY:
            changed |= state->lsY.exchange(upPositive(value)) != upPositive(value);
            break;
        case SDL_CONTROLLER_AXIS_RIGHTX:
            changed |= state->rsX.exchange(value) != value;
            break;
        case SDL_CONTROLLER_AXIS_RIGHTY:
            changed |= state->rsY.exchange(upPositive(value)) != upPositive(value);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: {
            // Scales 0..32767 to 0..255, rounding down: 32767 gives 255, 16384 gives 127. The
            // product is computed as int, where 32767 * 255 still fits.
            const auto trigger = static_cast<uint8_t>(value * 255 / 32767);
            changed |= state->leftTrigger != trigger;
            state->leftTrigger = trigger;
            break;
        }
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
            const auto trigger = static_cast<uint8_t>(value * 255 / 32767);
            changed |= state->rightTrigger != trigger;
            state->rightTrigger = trigger;
            break;
        }
        default:
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Unhandled controller axis: %d", current.axis);
            return;
        }
        // All queued axis motion of this controller becomes one report.
        SDL_Event next;
        // Peeks first and removes the event only when it belongs to the same controller. One from
        // another controller ends the merging and stays queued for its own handling. The type
        // filter passes over other kinds of events, so axis motion queued behind a button event is
        // merged as well.
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERAXISMOTION) !=
                1 ||
            next.caxis.which != instanceId) {
            break;
        }
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERAXISMOTION);
        current = next.caxis;
    }
    // During emulation the values are only stored; the timer callback reads the sticks from there.
    // Motion that leaves the values as they were sends nothing.
    if (changed && state->mouseEmulationTimer == 0) {
        sendGamepadState(state);
    }
}

// Builds a complete report from the stored state each time, so callers update the fields first and
// then call this. With multiController it covers this gamepad alone; otherwise it combines the
// gamepads that share the number.
void InputTranslator::sendGamepadState(GamepadState* state) {
    int buttons = state->buttons;
    if (state->miscEmulationEnabled) {
        // Needs exactly these two buttons; a third one held leaves the flags as they are.
        if (buttons == (PAD_FLAG_BACK | PAD_FLAG_GUIDE)) {
            buttons = PAD_FLAG_MISC;
            state->miscEmulationActive = true;
        } else if (state->miscEmulationActive) {
            buttons &= ~PAD_FLAG_MISC;
            state->miscEmulationActive = false;
        }
    }
    uint8_t leftTrigger = state->leftTrigger;
    uint8_t rightTrigger = state->rightTrigger;
    int16_t lsX = state->lsX.load();
    int16_t lsY = state->lsY.load();
    int16_t rsX = state->rsX.load();
    int16_t rsY = state->rsY.load();
    if (!multiController) {
        // Every gamepad plays controller 0: merge them all.
        for (GamepadState& other : gamepads) {
            // Free slots also have number 0 and pass this check, but clearGamepad left their
            // buttons, triggers and sticks at 0, so they add nothing.
            if (other.controllerNumber != state->controllerNumber) {
                continue;
            }
            buttons |= other.buttons;
            leftTrigger = std::max(leftTrigger, other.leftTrigger);
            rightTrigger = std::max(rightTrigger, other.rightTrigger);
            const int16_t otherLsX = other.lsX.load();
            const int16_t otherLsY = other.lsY.load();
            // Both axes are taken over together, so the direction comes from one gamepad and is
            // not a mixture. With (100, 0) so far and (0, 200) on the other, the second axis is
            // larger and the result is (0, 200). The absolute values are ints, so -32768 is no
            // problem.
            if (std::abs(otherLsX) > std::abs(lsX) || std::abs(otherLsY) > std::abs(lsY)) {
                lsX = otherLsX;
                lsY = otherLsY;
            }
            const int16_t otherRsX = other.rsX.load();
            const int16_t otherRsY = other.rsY.load();
            if (std::abs(otherRsX) > std::abs(rsX) || std::abs(otherRsY) > std::abs(rsY)) {
                rsX = otherRsX;
                rsY = otherRsY;
            }
        }
    }
    InputCore::calls().queueControllerState(state->controllerNumber, static_cast<int16_t>(activeGamepadMask),
                                            buttons, leftTrigger, rightTrigger, lsX, lsY, rsX, rsY);
}

// Turns a stick position into the pointer movement of one timer tick. The cube makes small
// deflections fine and large ones fast. An x of 16383 gives 0.5 * 4 = 2, cubed 8, less 2 = 6; full
// deflection to the right gives about 62. Below roughly 10321 the cube stays under 2 and the
// pointer rests.
void InputTranslator::mouseEmulationDelta(int16_t x, int16_t y, float& dx, float& dy) {
    const float rawX = static_cast<float>(std::pow(static_cast<double>(x / 32766.0f * 4), 3));
    // The stored Y grows upwards while mouse movement grows downwards, hence the sign.
    const float rawY = static_cast<float>(std::pow(static_cast<double>(-y / 32766.0f * 4), 3));
    // The dead zone takes 2 off the signed value, so at full deflection left moves a little faster than
    // right.
    dx = std::fabs(rawX) > 2 ? rawX - 2 : 0.0f;
    dy = std::fabs(rawY) > 2 ? rawY - 2 : 0.0f;
}

Uint32 InputTranslator::mouseEmulationTimerCallback(Uint32 interval, void* param) {
    return InputTimers::dispatch(param, interval, mouseEmulationBody);
}

// SDL runs timer callbacks on a thread of its own, which is why the sticks are atomics and only
// they are read from the state here. At 50 ms per tick, full deflection to the right moves about
// 62 * 20 = 1240 units a second.
Uint32 InputTranslator::mouseEmulationBody(InputTranslator* self, int slot, Uint32 interval) {
    const GamepadState& state = self->gamepads[slot];
    const int16_t lsX = state.lsX.load();
    const int16_t lsY = state.lsY.load();
    const int16_t rsX = state.rsX.load();
    const int16_t rsY = state.rsY.load();
    // The stick pushed further, by the sum of both axes, drives the pointer alone; on a tie it is
    // the right one. The sums are ints and cannot overflow.
    const bool right = std::abs(rsX) + std::abs(rsY) >= std::abs(lsX) + std::abs(lsY);
    float dx;
    float dy;
    mouseEmulationDelta(right ? rsX : lsX, right ? rsY : lsY, dx, dy);
    if (dx != 0.0f || dy != 0.0f) {
        // The casts drop the fraction towards zero: 6.9 moves 6 units.
        InputCore::calls().queueMouseMove(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
    }
    // In SDL's timer rules the returned value is the time until the next call, and 0 would end the
    // timer.
    return interval;
}

void InputTranslator::handleControllerSensorEvent(SDL_ControllerSensorEvent* event) {
    GamepadState* state = findGamepad(event->which);
    if (state == nullptr) {
        return;
    }
    if (event->sensor == SDL_SENSOR_ACCEL) {
        // A sample is dropped when reporting is off (interval 0), when it comes too early, or when
        // it equals the last one sent. With an interval of 10 and the last report at 1000, a
        // sample at 1009 is dropped and one at 1010 passes. Dropped samples leave the time and
        // values alone, so both checks refer to the last report.
        if (state->accelIntervalMs == 0 || event->timestamp < state->lastAccelTime + state->accelIntervalMs ||
            std::memcmp(event->data, state->lastAccel, sizeof state->lastAccel) == 0) {
            return;
        }
        std::memcpy(state->lastAccel, event->data, sizeof state->lastAccel);
        state->lastAccelTime = event->timestamp;
        InputCore::calls().queueControllerMotion(static_cast<uint8_t>(state->controllerNumber),
                                                 MOTION_TYPE_ACCEL, event->data[0], event->data[1],
                                                 event->data[2]);
    } else if (event->sensor == SDL_SENSOR_GYRO) {
        // The gyroscope has its own interval, time and last values, so the two sensors can run at
        // different rates without holding each other back.
        if (state->gyroIntervalMs == 0 || event->timestamp < state->lastGyroTime + state->gyroIntervalMs ||
            std::memcmp(event->data, state->lastGyro, sizeof state->lastGyro) == 0) {
            return;
        }
        std::memcpy(state->lastGyro, event->data, sizeof state->lastGyro);
        state->lastGyroTime = event->timestamp;
        // Radians to degrees per second.
        InputCore::calls().queueControllerMotion(static_cast<uint8_t>(state->controllerNumber),
                                                 MOTION_TYPE_GYRO, event->data[0] * 57.29578f,
                                                 event->data[1] * 57.29578f, event->data[2] * 57.29578f);
    }
}

void InputTranslator::handleControllerTouchpadEvent(SDL_ControllerTouchpadEvent* event) {
    GamepadState* state = findGamepad(event->which);
    if (state == nullptr) {
        return;
    }
    uint8_t eventType;
    switch (event->type) {
    case SDL_CONTROLLERTOUCHPADDOWN:
        eventType = TOUCH_EVENT_DOWN;
        break;
    case SDL_CONTROLLERTOUCHPADMOTION:
        eventType = TOUCH_EVENT_MOVE;
        break;
    case SDL_CONTROLLERTOUCHPADUP:
        eventType = TOUCH_EVENT_UP;
        break;
    default:
        return;
    }
    // Position and pressure go on as SDL gives them, normalised to 0..1, so the size of the
    // touchpad does not matter here.
    InputCore::calls().queueControllerTouch(
        static_cast<uint8_t>(state->controllerNumber), eventType, static_cast<uint8_t>(event->touchpad),
        static_cast<uint32_t>(event->finger), event->x, event->y, event->pressure);
}

void InputTranslator::handleJoystickBatteryEvent(SDL_JoyBatteryEvent* event) {
    GamepadState* state = findGamepad(event->which);
    if (state != nullptr) {
        sendGamepadBatteryState(state, event->level);
    }
}

// SDL knows only coarse levels, so each one stands for a fixed percentage, for example 50 for
// medium. Wired and unknown levels say nothing about the charge and carry
// BATTERY_PERCENTAGE_UNKNOWN.
void InputTranslator::sendGamepadBatteryState(GamepadState* state, SDL_JoystickPowerLevel level) {
    uint8_t batteryState;
    uint8_t percentage;
    switch (level) {
    case SDL_JOYSTICK_POWER_EMPTY:
        batteryState = BATTERY_STATE_ON_BATTERY;
        percentage = 5;
        break;
    case SDL_JOYSTICK_POWER_LOW:
        batteryState = BATTERY_STATE_ON_BATTERY;
        percentage = 20;
        break;
    case SDL_JOYSTICK_POWER_MEDIUM:
        batteryState = BATTERY_STATE_ON_BATTERY;
        percentage = 50;
        break;
    case SDL_JOYSTICK_POWER_FULL:
        batteryState = BATTERY_STATE_ON_BATTERY;
        percentage = 90;
        break;
    case SDL_JOYSTICK_POWER_WIRED:
        batteryState = BATTERY_STATE_WIRED;
        percentage = BATTERY_PERCENTAGE_UNKNOWN;
        break;
    case SDL_JOYSTICK_POWER_UNKNOWN:
        batteryState = BATTERY_STATE_UNKNOWN;
        percentage = BATTERY_PERCENTAGE_UNKNOWN;
        break;
    default:
        // A level outside the list sends nothing; going on would use both variables unset.
        return;
    }
    InputCore::calls().queueControllerBattery(static_cast<uint8_t>(state->controllerNumber), batteryState,
                                              percentage);
}

// Handles only joysticks without a gamepad mapping; mapped ones come in through the controller
// events. It just logs what helps to write a mapping and keeps no state.
void InputTranslator::handleJoystickArrivalEvent(SDL_JoyDeviceEvent* event) {
    if (event->type != SDL_JOYDEVICEADDED || SDL_IsGameController(event->which)) {
        return;
    }
    const char* name = SDL_JoystickNameForIndex(event->which);
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Joystick discovered with no mapping: %s %s",
                name != nullptr ? name : "<UNKNOWN>",
                guidText(SDL_JoystickGetDeviceGUID(event->which)).toLatin1().constData());
    // The counts of axes, buttons and hats can be read only from an open joystick, so it is opened
    // for the log and closed again.
    SDL_Joystick* joystick = SDL_JoystickOpen(event->which);
    if (joystick == nullptr) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Unable to open joystick for query: %s", SDL_GetError());
        return;
    }
    SDL_LogWarn(
        SDL_LOG_CATEGORY_APPLICATION, "Number of axes: %d | Number of buttons: %d | Number of hats: %d",
        SDL_JoystickNumAxes(joystick), SDL_JoystickNumButtons(joystick), SDL_JoystickNumHats(joystick));
    SDL_JoystickClose(joystick);
}

// Uses the controller number directly as the slot index and returns null for a number out of range
// or a free slot. The feedback methods then skip the device call, so a command that arrives after
// its controller has left is dropped.
InputTranslator::GamepadState* InputTranslator::feedbackGamepad(uint16_t controllerNumber) {
    if (controllerNumber >= kMaxGamepads || gamepads[controllerNumber].controller == nullptr) {
        return nullptr;
    }
    return &gamepads[controllerNumber];
}

void InputTranslator::rumble(uint16_t controllerNumber, uint16_t lowFreqMotor, uint16_t highFreqMotor) {
    if (GamepadState* state = feedbackGamepad(controllerNumber); state != nullptr) {
        SDL_GameControllerRumble(state->controller, lowFreqMotor, highFreqMotor, kRumbleDurationMs);
    }
}

void InputTranslator::rumbleTriggers(uint16_t controllerNumber, uint16_t leftTrigger, uint16_t rightTrigger) {
    if (GamepadState* state = feedbackGamepad(controllerNumber); state != nullptr) {
        SDL_GameControllerRumbleTriggers(state->controller, leftTrigger, rightTrigger, kRumbleDurationMs);
    }
}

void InputTranslator::setControllerLed(uint16_t controllerNumber, uint8_t r, uint8_t g, uint8_t b) {
    if (GamepadState* state = feedbackGamepad(controllerNumber); state != nullptr) {
        SDL_GameControllerSetLED(state->controller, r, g, b);
    }
}

// Takes ownership of effect and frees it on each path, also when the slot is free or the gamepad
// is not a PS5 one. It must therefore come from SDL's allocator, hold at least 47 bytes and not be
// used by the caller afterwards.
void InputTranslator::setAdaptiveTriggers(uint16_t controllerNumber, uint8_t* effect) {
    constexpr int kEffectSize = 47;
    GamepadState* state = feedbackGamepad(controllerNumber);
    if (state != nullptr && SDL_GameControllerGetType(state->controller) == SDL_CONTROLLER_TYPE_PS5) {
        SDL_GameControllerSendEffect(state->controller, effect, kEffectSize);
    }
    SDL_free(effect);
}

// Turns a rate into the shortest time between two reports: 100 Hz gives 10 ms, 3 Hz gives 333 and
// is capped at 255, 2000 Hz gives 0 and is raised to 1. Only a rate of 0 returns 0, which the
// sensor handler reads as off.
uint8_t InputTranslator::sensorIntervalMs(unsigned reportRateHz) {
    if (reportRateHz == 0) {
        return 0;
    }
    // 1-3 Hz would wrap a byte, and rates above 1000 Hz would read as "off".
    return static_cast<uint8_t>(std::clamp(1000 / static_cast<int>(reportRateHz), 1, 255));
}

void InputTranslator::setMotionEventState(uint16_t controllerNumber, uint8_t motionType,
                                          uint16_t reportRateHz) {
    if (controllerNumber >= kMaxGamepads) {
        return;
    }
    bool isInt = false;
    const int limit = qEnvironmentVariableIntValue("SENSOR_REPORT_RATE_LIMIT_HZ", &isInt);
    // A limit of 100 turns a request for 200 Hz into an interval of 10 ms instead of 5. A limit of
    // 0 makes the rate 0 and so switches the sensor off. A variable that is unset or not a number
    // leaves isInt false and the rate untouched.
    if (isInt && static_cast<uint16_t>(limit) < reportRateHz) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                    "Sensor report rate limited to %u Hz by environment variable",
                    static_cast<unsigned>(static_cast<uint16_t>(limit)));
        reportRateHz = static_cast<uint16_t>(limit);
    }
    GamepadState* state = &gamepads[controllerNumber];
    if (state->controller == nullptr) {
        return;
    }
    SDL_SensorType sensor;
    if (motionType == MOTION_TYPE_ACCEL) {
        state->accelIntervalMs = sensorIntervalMs(reportRateHz);
        sensor = SDL_SENSOR_ACCEL;
    } else if (motionType == MOTION_TYPE_GYRO) {
        state->gyroIntervalMs = sensorIntervalMs(reportRateHz);
        sensor = SDL_SENSOR_GYRO;
    } else {
        return;
    }
    // SDL delivers sensor events only for enabled sensors. The interval set above merely thins
    // them out, so both are needed for reports to flow, and a rate of 0 stops them at the source.
    SDL_GameControllerSetSensorEnabled(state->controller, sensor, reportRateHz != 0 ? SDL_TRUE : SDL_FALSE);
}
