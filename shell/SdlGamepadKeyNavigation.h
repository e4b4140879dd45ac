#pragma once

// Gamepad navigation of the QML interface outside a stream: while enabled and focused it polls SDL every
// 50 ms and turns game-controller buttons and left-stick pushes into key events for the focused window.
// GUI thread only; while polling it consumes every SDL event.
#include <QEvent>
#include <QList>
#include <QObject>
#include <QTimer>
#include <SDL.h>

class StreamingPreferences;

class SdlGamepadKeyNavigation : public QObject {
    Q_OBJECT

  public:
    // The clock of the stick repeat; SDL_GetTicks unless a test replaces it.
    using TickSource = Uint32 (*)();

    // Polling starts once the object is enabled and focused; `preferences` is read live for
    // swapFaceButtons and must outlive the object.
    explicit SdlGamepadKeyNavigation(StreamingPreferences* preferences);
    // Does what disable does.
    ~SdlGamepadKeyNavigation() override;

    // Replaces the tick source for every object; nullptr restores SDL_GetTicks.
    static void setTickSource(TickSource source);

  private slots:
    void onPollingTimerFired();

  public:
    // Initialises SDL's game-controller subsystem, loads the gamepad mappings and opens every attached
    // game controller. Logs and stays disabled when SDL fails.
    Q_INVOKABLE void enable();
    // Stops polling, closes the controllers and releases the game-controller subsystem.
    Q_INVOKABLE void disable();
    // The main window's focus (visible and active); polling runs only with it.
    Q_INVOKABLE void notifyWindowFocus(bool hasFocus);
    // In settings mode A sends Space and up and down move the focus like Shift+Tab and Tab.
    Q_INVOKABLE void setUiNavMode(bool settingsMode);
    // The number of attached game controllers, whether or not the object is enabled.
    Q_INVOKABLE int getConnectedGamepads();

  private:
    void updateTimerState();
    void sendKey(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void handleButton(const SDL_ControllerButtonEvent& event);
    void addController(int deviceIndex);
    void navigateWithSticks();

    StreamingPreferences* preferences;
    QTimer* pollingTimer;
    QList<SDL_GameController*> gamepads;
    bool enabled = false;
    bool settingsMode = false;
    bool hasFocus = false;
    bool firstPoll = false;
    Uint32 lastStickKeyTime = 0;
};
