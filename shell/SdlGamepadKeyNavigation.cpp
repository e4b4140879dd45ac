#include "SdlGamepadKeyNavigation.h"

#include "GamepadMappingStore.h"
#include "StreamingPreferences.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QtDebug>
#include <QWindow>

namespace {

constexpr int POLLING_INTERVAL_MS = 50;
constexpr Sint16 STICK_THRESHOLD = 30000;
constexpr Uint32 STICK_REPEAT_MS = 150;

SdlGamepadKeyNavigation::TickSource tickSource = SDL_GetTicks;

struct NavigationKey {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The key of a button; Key_unknown for the buttons that navigate nowhere.
NavigationKey keyForButton(int button, bool settingsMode) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return {settingsMode ? Qt::Key_Space : Qt::Key_Return};
    case SDL_CONTROLLER_BUTTON_B:
        return {Qt::Key_Escape};
    case SDL_CONTROLLER_BUTTON_X:
        return {Qt::Key_Menu};
    case SDL_CONTROLLER_BUTTON_Y:
    case SDL_CONTROLLER_BUTTON_START:
        return {Qt::Key_Hangup};
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return settingsMode ? NavigationKey{Qt::Key_Tab, Qt::ShiftModifier} : NavigationKey{Qt::Key_Up};
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return {settingsMode ? Qt::Key_Tab : Qt::Key_Down};
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return {Qt::Key_Left};
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return {Qt::Key_Right};
    default:
        return {};
    }
}

int swappedFaceButton(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return SDL_CONTROLLER_BUTTON_B;
    case SDL_CONTROLLER_BUTTON_B:
        return SDL_CONTROLLER_BUTTON_A;
    case SDL_CONTROLLER_BUTTON_X:
        return SDL_CONTROLLER_BUTTON_Y;
    case SDL_CONTROLLER_BUTTON_Y:
        return SDL_CONTROLLER_BUTTON_X;
    default:
        return button;
    }
}

} // namespace

SdlGamepadKeyNavigation::SdlGamepadKeyNavigation(StreamingPreferences* preferences)
    : preferences(preferences), pollingTimer(new QTimer(this)) {
    connect(pollingTimer, &QTimer::timeout, this, &SdlGamepadKeyNavigation::onPollingTimerFired);
}

SdlGamepadKeyNavigation::~SdlGamepadKeyNavigation() {
    disable();
}

void SdlGamepadKeyNavigation::setTickSource(TickSource source) {
    tickSource = source != nullptr ? source : SDL_GetTicks;
}

void SdlGamepadKeyNavigation::enable() {
    if (enabled) {
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        qWarning("SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) failed: %s", SDL_GetError());
        return;
    }

    GamepadMappingStore().applyMappings();

    // The controllers attached now are opened below; their queued arrivals would open them again.
    SDL_JoystickUpdate();
    SDL_FlushEvent(SDL_CONTROLLERDEVICEADDED);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) {
            continue;
        }
        SDL_GameController* controller = SDL_GameControllerOpen(i);
        if (controller != nullptr) {
            gamepads.append(controller);
        } else {
            qWarning("SDL_GameControllerOpen(%d) failed: %s", i, SDL_GetError());
        }
    }

    enabled = true;
    updateTimerState();
}

void SdlGamepadKeyNavigation::disable() {
    if (!enabled) {
        return;
    }
    enabled = false;
    updateTimerState();
    for (SDL_GameController* controller : std::as_const(gamepads)) {
        SDL_GameControllerClose(controller);
    }
    gamepads.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepadKeyNavigation::notifyWindowFocus(bool hasFocus) {
    this->hasFocus = hasFocus;
    updateTimerState();
}

void SdlGamepadKeyNavigation::setUiNavMode(bool settingsMode) {
    this->settingsMode = settingsMode;
}

int SdlGamepadKeyNavigation::getConnectedGamepads() {
    // SDL sees no joysticks while its joystick subsystem is down.
    const bool initialised = enabled || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!initialised) {
        qWarning("SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) failed: %s", SDL_GetError());
        return 0;
    }
    int count = 0;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i)) {
            ++count;
        }
    }
    if (!enabled) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    return count;
}

void SdlGamepadKeyNavigation::updateTimerState() {
    if (pollingTimer->isActive() && (!hasFocus || !enabled)) {
        pollingTimer->stop();
    } else if (!pollingTimer->isActive() && hasFocus && enabled) {
        // Buttons pressed while polling was off must not act now.
        firstPoll = true;
        pollingTimer->start(POLLING_INTERVAL_MS);
    }
}

void SdlGamepadKeyNavigation::onPollingTimerFired() {
    SDL_JoystickUpdate();
    if (firstPoll) {
        SDL_FlushEvents(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP);
        firstPoll = false;
    }

    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            QCoreApplication::quit();
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            handleButton(event.cbutton);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            addController(event.cdevice.which);
            break;
        default:
            break;
        }
    }

    navigateWithSticks();
}

void SdlGamepadKeyNavigation::handleButton(const SDL_ControllerButtonEvent& event) {
    int button = event.button;
    if (preferences->swapFaceButtons) {
        button = swappedFaceButton(button);
    }
    const NavigationKey key = keyForButton(button, settingsMode);
    if (key.key == Qt::Key_unknown) {
        return;
    }
    sendKey(event.type == SDL_CONTROLLERBUTTONDOWN ? QEvent::KeyPress : QEvent::KeyRelease, key.key,
            key.modifiers);
}

void SdlGamepadKeyNavigation::addController(int deviceIndex) {
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (controller == nullptr) {
        return;
    }
    // SDL hands out the same handle, with one more reference, for a controller already open.
    if (gamepads.contains(controller)) {
        SDL_GameControllerClose(controller);
    } else {
        gamepads.append(controller);
    }
}

void SdlGamepadKeyNavigation::navigateWithSticks() {
    for (SDL_GameController* controller : std::as_const(gamepads)) {
        const Uint32 now = tickSource();
        if (now - lastStickKeyTime < STICK_REPEAT_MS) {
            continue;
        }
        const Sint16 x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
        const Sint16 y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
        int direction = SDL_CONTROLLER_BUTTON_INVALID;
        if (y < -STICK_THRESHOLD) {
            direction = SDL_CONTROLLER_BUTTON_DPAD_UP;
        } else if (y > STICK_THRESHOLD) {
            direction = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
        } else if (x < -STICK_THRESHOLD) {
            direction = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
        } else if (x > STICK_THRESHOLD) {
            direction = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
        }
        if (direction == SDL_CONTROLLER_BUTTON_INVALID) {
            continue;
        }
        const NavigationKey key = keyForButton(direction, settingsMode);
        sendKey(QEvent::KeyPress, key.key, key.modifiers);
        sendKey(QEvent::KeyRelease, key.key, key.modifiers);
        lastStickKeyTime = now;
    }
}

void SdlGamepadKeyNavigation::sendKey(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWindow* window = QGuiApplication::focusWindow();
    if (window == nullptr) {
        return;
    }
    QKeyEvent event(type, key, modifiers, QString(), false, 1);
    QCoreApplication::sendEvent(window, &event);
}
