// An SDL virtual game controller, an Xbox 360 pad, attached for as long as the object lives. It holds
// SDL's game-controller (and with it the joystick) subsystem open meanwhile, so that the pad stays
// attached whoever else opens and closes those subsystems. SDL maps the pad by its vendor and product
// as a real Xbox 360 pad: the D-pad is a hat.
#pragma once

#include <QString>
#include <SDL.h>

class VirtualGamepad {
  public:
    VirtualGamepad();
    ~VirtualGamepad();
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;

    // Whether the pad is attached; else error() says why.
    bool attached() const { return controller != nullptr; }
    const QString& error() const { return failure; }

    // Presses (down) or releases a game-controller button by SDL's name ("a", "b", "dpup", "dpdown",
    // ...), on the joystick button or hat that SDL's mapping binds it to; false for an unknown name or
    // a detached pad. SDL takes the new state at its next joystick update.
    bool setButton(const QString& name, bool down);
    // The game-controller button's state as SDL's last joystick update took it: 1 pressed,
    // 0 released, -1 for an unknown name or a detached pad.
    int buttonState(const QString& name) const;

  private:
    bool holdsControllers = false;
    int deviceIndex = -1;
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
    QString failure;
};
