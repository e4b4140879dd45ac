// The input packets as the host receives them (before any encryption): a big-endian u32 length of
// everything after it, a little-endian u32 magic (the packet type), then the payload. Payload fields are
// little-endian unless a writer says otherwise. The writers only lay bytes out; which packets a host may
// get, coalescing and pacing belong to the input stream.
#pragma once

#include <cstddef>
#include <cstdint>

// What decides magics and layouts: the host generation and whether it is an extended host.
struct InputHostClass {
    int generation;
    bool extended;
};

// The length field and the magic.
constexpr size_t INPUT_PACKET_HEADER_LENGTH = 8;
// Room every pooled entry has; the longest packet other than text is 36 bytes.
constexpr size_t INPUT_PACKET_STANDARD_ROOM = 72;

// Magics that the input stream needs to tell packets apart.
constexpr uint32_t INPUT_MAGIC_START = 0x0D;
constexpr uint32_t INPUT_MAGIC_TEXT = 23;

// The whole packet's length: 4 + its length field.
size_t inputPacketLength(const uint8_t* packet);

// Each writer fills a whole packet at `packet` (INPUT_PACKET_STANDARD_ROOM bytes of room; text: its
// length + INPUT_PACKET_HEADER_LENGTH) and returns the packet's length. Fields marked "filled when
// sent" are written as 0 here and set by the matching set* function.

// Sent once by hosts of version 7.1.0 and newer, first of all.
size_t writeStartPacket(uint8_t* packet);
// Non-extended hosts get the modifiers corrected from the low byte of the key code (91/92 clear meta;
// 160/162/164 set and 161/163/165 clear shift/ctrl/alt; bit 0x10 always cleared) and key flags 0.
size_t writeKeyboardPacket(uint8_t* packet, InputHostClass host, uint8_t action, int16_t keyCode,
                           uint8_t modifiers, uint8_t keyFlags);
size_t writeMouseButtonPacket(uint8_t* packet, InputHostClass host, uint8_t action, uint8_t button);
// dx and dy big-endian, filled when sent.
size_t writeRelativeMovePacket(uint8_t* packet, InputHostClass host);
void setRelativeMove(uint8_t* packet, int16_t deltaX, int16_t deltaY);
// x, y, width - 1, height - 1 big-endian, filled when sent.
size_t writeAbsolutePositionPacket(uint8_t* packet);
void setAbsolutePosition(uint8_t* packet, int16_t x, int16_t y, int16_t referenceWidth,
                         int16_t referenceHeight);
// The amount big-endian, twice.
size_t writeVerticalScrollPacket(uint8_t* packet, InputHostClass host, int16_t amount);
size_t writeHorizontalScrollPacket(uint8_t* packet, int16_t amount);
size_t writeTextPacket(uint8_t* packet, const char* text, size_t length);
size_t writeTouchPacket(uint8_t* packet, uint8_t eventType, uint32_t pointerId, float x, float y,
                        float pressureOrDistance, float contactAreaMajor, float contactAreaMinor,
                        uint16_t rotation);
size_t writePenPacket(uint8_t* packet, uint8_t eventType, uint8_t toolType, uint8_t penButtons, float x,
                      float y, float pressureOrDistance, float contactAreaMajor, float contactAreaMinor,
                      uint16_t rotation, uint8_t tilt);
// Capability 0x100 (several touchpads) also sets 0x08 (touchpad).
size_t writeControllerArrivalPacket(uint8_t* packet, uint8_t controller, uint8_t controllerType,
                                    uint16_t capabilities, uint32_t supportedButtons);
size_t writeControllerTouchPacket(uint8_t* packet, uint8_t controller, uint8_t eventType,
                                  uint8_t touchpadIndex, uint32_t pointerId, float x, float y,
                                  float pressure);
// x, y, z filled when sent.
size_t writeControllerMotionPacket(uint8_t* packet, uint8_t controller, uint8_t motionType);
void setControllerMotion(uint8_t* packet, float x, float y, float z);
size_t writeControllerBatteryPacket(uint8_t* packet, uint8_t controller, uint8_t batteryState,
                                    uint8_t percentage);

// The analog part of a controller state, rewritten in place while the packet waits.
struct ControllerAnalog {
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t leftStickX;
    int16_t leftStickY;
    int16_t rightStickX;
    int16_t rightStickY;
};

// Generation 3 has a layout of its own without slot and mask; the others carry the high 16 button bits
// for extended hosts only. `buttons` is used as given (the caller has cut it for the host).
size_t writeControllerStatePacket(uint8_t* packet, InputHostClass host, uint16_t slot,
                                  uint16_t activeGamepadMask, uint32_t buttons,
                                  const ControllerAnalog& analog);
void setControllerAnalog(uint8_t* packet, InputHostClass host, const ControllerAnalog& analog);
// The buttons a state packet carries (high bits included where the layout has them).
uint32_t controllerStateButtons(const uint8_t* packet, InputHostClass host);
