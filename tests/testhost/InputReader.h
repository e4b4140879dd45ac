// The host's reading of the input packets that the input sink decrypted, written from the input wire
// format alone: each packet becomes one typed event. A packet is u32 BE length of what follows, u32 LE
// magic, payload (little-endian unless marked BE):
//
//   start          13                      6   u16 1                                  (hosts 7.1.0+)
//   key            3 down / 4 up          10   u8 key flags, u16 virtual key, u8 modifiers, u16 0
//   mouse button   action + 1 (gen 5+)     5   u8 button            (actions: 7 press, 8 release)
//   relative move  7 (gen 5+), else 6      8   s16 BE dx, s16 BE dy
//   position       5                      14   s16 BE x, y, u16 0, s16 BE width - 1, height - 1
//   scroll         10 (gen 5+), else 9    10   s16 BE amount twice, u16 0
//   h. scroll      0x55000001              6   s16 BE amount
//   text           23                  n + 4   UTF-8 bytes
//   touch, pen     0x55000002, 0x55000003 32
//   arrival        0x55000004             12   u8 controller, u8 type, u16 capabilities, u32 buttons
//   touchpad       0x55000005             24
//   motion         0x55000006             20   u8 controller, u8 motion type, u16 0, f32 x, y, z
//   battery        0x55000007              8   u8 controller, u8 state, u8 percentage, u8 0
//   state (gen 3)  10                     24   u16 0x1400, u16 buttons, u8 LT, u8 RT, s16 sticks x4,
//                                              u32 0x9C, u16 0x55
//   state          0x0D (gen < 5), 0x0C   30   u16 26, u16 slot, u16 mask, u16 20, u16 buttons, u8 LT,
//                                              u8 RT, s16 sticks x4, u16 0x9C, u16 high buttons, u16 0x55
//
// A packet whose length, magic or constant fields do not fit its kind is an error, never an event.
#pragma once

#include "InputSink.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace twtest {

struct HostInputEvent {
    enum class Kind {
        Start,
        Key,
        MouseButton,
        RelativeMove,
        AbsolutePosition,
        Scroll,
        HorizontalScroll,
        Text,
        Touch,
        Pen,
        ControllerArrival,
        ControllerTouchpad,
        ControllerMotion,
        ControllerBattery,
        ControllerState,
    };

    Kind kind = Kind::Start;
    int channel = -1; // the control-stream channel it came on; -1 over TCP

    // Key: action 3 down / 4 up. Mouse button: action 7 press / 8 release (whatever the magic).
    uint8_t action = 0;
    uint16_t keyCode = 0;
    uint8_t modifiers = 0;
    uint8_t keyFlags = 0;
    uint8_t button = 0;
    // Relative move (dx, dy) or absolute position (x, y) with its reference size (as meant, not - 1).
    int16_t x = 0;
    int16_t y = 0;
    int16_t referenceWidth = 0;
    int16_t referenceHeight = 0;
    // Vertical or horizontal scroll, 120 a notch.
    int16_t scrollAmount = 0;
    std::string text;

    // Controller packets: the controller number (the state's slot).
    uint16_t controllerNumber = 0;
    uint8_t controllerType = 0;
    uint16_t capabilities = 0;
    uint32_t supportedButtons = 0;
    uint16_t activeGamepadMask = 0;
    uint32_t buttons = 0; // state: low 16 bits | high 16 bits << 16
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t leftStickX = 0;
    int16_t leftStickY = 0;
    int16_t rightStickX = 0;
    int16_t rightStickY = 0;
    uint8_t batteryState = 0;
    uint8_t batteryPercentage = 0;
    // Motion: MOTION_TYPE_* and the sample (m/s² for the accelerometer, degrees per second for the gyro).
    uint8_t motionType = 0;
    std::array<float, 3> motion{};
};

class InputReader {
  public:
    // The host's generation (the first number of its version) chooses among the magics that differ.
    explicit InputReader(int hostGeneration) : m_generation(hostGeneration) {}

    // One packet; false (and why in *error) when it is not a well-formed packet of a known kind.
    bool read(const ReceivedInput& received, HostInputEvent* event, std::string* error) const;
    // Every packet in order; the ones that do not read add a line to *errors (which may be null).
    std::vector<HostInputEvent> readAll(const std::vector<ReceivedInput>& packets,
                                        std::vector<std::string>* errors) const;

  private:
    int m_generation;
};

} // namespace twtest
