#pragma once

// Turns the stream window's SDL input events into the streaming core's input calls for the length of
// one stream, and the host's controller feedback into SDL calls. Not a QObject; lives on the GUI thread.
// SDL's timer thread runs the touch, trackpad and gamepad-mouse timers, which reach the object only
// through InputTimers, so none of them outlives it.
//
// One source file per concern: construction (InputTranslator.cpp), keyboard and key combinations
// (KeyboardInput.cpp), mouse and capture (MouseInput.cpp), touch and pen (TouchInput.cpp), gamepads and
// their feedback (GamepadInput.cpp), the unmapped-joystick check (UnmappedGamepads.cpp).
#include <QSet>
#include <QString>
#include <QStringList>

#include <SDL.h>

#include <atomic>
#include <cstdint>

class StreamingPreferences;

class InputTranslator {
  public:
    enum KeyCombo {
        KC_QUIT,
        KC_MOUSE_CAPTURE,
        KC_FULL_SCREEN,
        KC_STATS,
        KC_MOUSE_MODE,
        KC_SHOW_CURSOR,
        KC_MINIMIZE,
        KC_PASTE_TEXT,
        KC_POINTER_REGION_LOCK,
        KC_QUIT_AND_EXIT,
        KC_KEYBOARD_GRAB,
        KC_MAX
    };

    static constexpr int kMaxGamepads = 16;

    // Copies the settings, sets the stream's SDL hints and device filters, starts SDL's joystick and
    // game-controller subsystems with the gamepad mappings applied (SDL then queues an add event for
    // every attached controller).
    InputTranslator(StreamingPreferences* preferences, int streamWidth, int streamHeight);
    // Closes the controllers, removes the timers and waits for a running callback, quits the
    // subsystems and restores the hints.
    ~InputTranslator();
    InputTranslator(const InputTranslator&) = delete;
    InputTranslator& operator=(const InputTranslator&) = delete;

    // ---- Keyboard ----
    void handleKeyEvent(SDL_KeyboardEvent* event);
    // Sends a key-up for every key still held on the host.
    void raiseAllKeys();
    void setKeyboardGrabSuppressed(bool suppressed);
    void setWindow(SDL_Window* window);
    void notifyFocusGained();
    // Windowed relative streams also lose the capture; held keys are raised.
    void notifyFocusLost();
    void updateKeyboardGrab();

    // ---- Mouse ----
    // SDL's relative mode is on, or the capture runs without it.
    bool isCaptureActive();
    void setCaptureActive(bool active);
    void setAbsoluteMouseMode(bool absolute);
    // Confines the pointer to the video when the capture runs and the lock is on; the lock follows the
    // window state until the user toggles it.
    void updatePointerRegionLock();
    // A negative size means the window's; both edges of the video rectangle count as inside.
    bool isMouseInVideoRegion(int x, int y, int windowWidth = -1, int windowHeight = -1);
    void notifyMouseLeave();
    void handleMouseButtonEvent(SDL_MouseButtonEvent* event);
    // Takes the further motion events out of SDL's queue and sends them as one.
    void handleMouseMotionEvent(SDL_MouseMotionEvent* event);
    void handleMouseWheelEvent(SDL_MouseWheelEvent* event);

    // ---- Touch and pen ----
    void handleTouchFingerEvent(SDL_TouchFingerEvent* event);

    // ---- Gamepads ----
    void handleControllerAxisEvent(SDL_ControllerAxisEvent* event);
    void handleControllerButtonEvent(SDL_ControllerButtonEvent* event);
    void handleControllerDeviceEvent(SDL_ControllerDeviceEvent* event);
    void handleControllerSensorEvent(SDL_ControllerSensorEvent* event);
    void handleControllerTouchpadEvent(SDL_ControllerTouchpadEvent* event);
    void handleJoystickArrivalEvent(SDL_JoyDeviceEvent* event);
    void handleJoystickBatteryEvent(SDL_JoyBatteryEvent* event);
    // Host feedback; controller numbers without a controller are dropped.
    void rumble(uint16_t controllerNumber, uint16_t lowFreqMotor, uint16_t highFreqMotor);
    void rumbleTriggers(uint16_t controllerNumber, uint16_t leftTrigger, uint16_t rightTrigger);
    void setMotionEventState(uint16_t controllerNumber, uint8_t motionType, uint16_t reportRateHz);
    void setControllerLed(uint16_t controllerNumber, uint8_t r, uint8_t g, uint8_t b);
    // Takes ownership of the 47-byte effect record (allocated with SDL_malloc) and always frees it.
    void setAdaptiveTriggers(uint16_t controllerNumber, uint8_t* effect);
    // Bit n for each game controller attached (not ignored) with multiController; else 1.
    int getAttachedGamepadMask();
    // The names of attached joysticks that look like game controllers without a mapping, ", "-joined;
    // leaves no device events queued.
    static QString unmappedGamepadsText();

    // The one-byte sensor report interval in milliseconds for a requested rate: 0 for 0 (off), else
    // 1000 / rate kept within 1-255.
    static uint8_t sensorIntervalMs(unsigned reportRateHz);
    // The 16-bit pointer ID of a touch finger: the finger ID when it fits in 32 bits, else the CRC-16
    // (ISO 3309) of its 8 bytes.
    static uint32_t touchPointerId(SDL_FingerID fingerId);
    // One mouse-emulation step for a stick: the pointer's move for (x, y up-positive).
    static void mouseEmulationDelta(int16_t x, int16_t y, float& dx, float& dy);

    // The touch-device queries SDL makes; replaceable, since SDL2 cannot create a touch device.
    struct TouchDeviceQueries {
        SDL_TouchDeviceType (*deviceType)(SDL_TouchID touchId);
        // The device's name, or null.
        const char* (*deviceName)(SDL_TouchID touchId);
        int (*fingerCount)(SDL_TouchID touchId);
        SDL_Finger* (*finger)(SDL_TouchID touchId, int index);
    };
    // Null restores SDL's own.
    static void setTouchDeviceQueries(const TouchDeviceQueries* queries);

  private:
    struct SpecialKeyCombo {
        KeyCombo keyCombo;
        SDL_Keycode keyCode;
        SDL_Scancode scanCode;
        bool enabled;
    };

    struct GamepadState {
        SDL_GameController* controller;
        SDL_JoystickID instanceId;
        int16_t controllerNumber;
        SDL_TimerID mouseEmulationTimer;
        uint32_t startPressTime;
        bool miscEmulationEnabled;
        bool miscEmulationActive;
        uint8_t gyroIntervalMs;
        uint8_t accelIntervalMs;
        float lastGyro[3];
        float lastAccel[3];
        uint32_t lastGyroTime;
        uint32_t lastAccelTime;
        int buttons;
        // Read by the mouse-emulation timer on SDL's timer thread.
        std::atomic<int16_t> lsX, lsY, rsX, rsY;
        uint8_t leftTrigger;
        uint8_t rightTrigger;
    };

    enum TimerTag : int { TAG_LONG_PRESS = 16, TAG_TRACKPAD_LONG_PRESS, TAG_LEFT_RELEASE, TAG_RIGHT_RELEASE };

    // Ends the session's loop: an SDL_QUIT event stamped now.
    static void pushQuitEvent();

    // Keyboard
    void handleKeyCombo(KeyCombo combo);
    bool isSystemKeyCaptureActive();

    // Mouse
    void videoRect(SDL_Rect& rect, int windowWidth = -1, int windowHeight = -1);

    // Touch
    void handleAbsoluteFingerEvent(SDL_TouchFingerEvent* event);
    void emulateAbsoluteFingerEvent(SDL_TouchFingerEvent* event);
    void handleRelativeFingerEvent(SDL_TouchFingerEvent* event);
    void disableTouchFeedback();
    void replaceTimer(SDL_TimerID& timer, Uint32 ms, SDL_TimerCallback callback, int tag);
    static void removeTimer(SDL_TimerID& timer);
    static Uint32 longPressTimerCallback(Uint32 interval, void* param);
    static Uint32 trackpadLongPressTimerCallback(Uint32 interval, void* param);
    static Uint32 leftClickReleaseTimerCallback(Uint32 interval, void* param);
    static Uint32 rightClickReleaseTimerCallback(Uint32 interval, void* param);
    static Uint32 timerBody(InputTranslator* self, int tag, Uint32 interval);

    // Gamepads
    void setupDeviceFilters();
    void restoreDeviceFilters();
    void controllerAdded(int deviceIndex);
    void controllerRemoved(SDL_JoystickID instanceId);
    GamepadState* findGamepad(SDL_JoystickID instanceId);
    GamepadState* feedbackGamepad(uint16_t controllerNumber);
    bool isIgnoredGuid(SDL_JoystickGUID guid) const;
    void sendGamepadState(GamepadState* state);
    void sendNeutralState(int16_t controllerNumber);
    void sendGamepadBatteryState(GamepadState* state, SDL_JoystickPowerLevel level);
    void stopMouseEmulation(GamepadState* state);
    void clearGamepad(GamepadState* state);
    static Uint32 mouseEmulationTimerCallback(Uint32 interval, void* param);
    static Uint32 mouseEmulationBody(InputTranslator* self, int slot, Uint32 interval);

    // Settings
    bool multiController;
    bool gamepadMouse;
    bool swapMouseButtons;
    bool reverseScrollDirection;
    bool swapFaceButtons;
    int captureSysKeysMode;
    bool absoluteMouseMode;
    bool absoluteTouchMode;
    int streamWidth;
    int streamHeight;

    SDL_Window* window = nullptr;
    bool keyboardGrabSuppressed = false;
    bool keyboardGrabActive = false;
    QSet<uint32_t> keysDown;
    SpecialKeyCombo specialKeyCombos[KC_MAX];
    bool autoCaptureFix = false;

    // Mouse
    bool absoluteCaptureActive = false;
    int cursorShown = 0;
    bool mouseInVideoRegion = false;
    bool dragOutsideRegion = false;
    bool pointerRegionLock = false;
    bool pointerRegionLockChosen = false;

    // Touch
    SDL_TouchFingerEvent lastTouchDown;
    SDL_TouchFingerEvent lastTouchUp;
    SDL_TimerID longPressTimer = 0;
    SDL_TouchFingerEvent trackpadFingers[2];
    SDL_TimerID leftReleaseTimer = 0;
    SDL_TimerID rightReleaseTimer = 0;
    SDL_TimerID trackpadLongPressTimer = 0;
    // Shared with the trackpad long-press callback.
    std::atomic<uint8_t> trackpadHeldButton{0};
    std::atomic<int> trackpadFingerCount{0};
    bool touchFeedbackDisabled = false;

    // Gamepads
    GamepadState gamepads[kMaxGamepads];
    int activeGamepadMask = 0;
    QString savedIgnoreDevices;
    QString savedIgnoreDevicesExcept;
    QStringList ignoredGuids;

    // The serial through which the timer callbacks reach this object.
    uint64_t timerSerial;
};
