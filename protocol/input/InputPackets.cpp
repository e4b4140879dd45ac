/*
 * Lays out input packets byte by byte in the caller's buffer and reads back the few fields the
 * sender or a merge needs. Each writer starts with header(), which sets length and magic, and then
 * appends the payload through a moving cursor. Packets whose values are known only at sending time
 * are laid out with zeros first, and a set function later overwrites them at fixed offsets. Those
 * offsets and the writers' field order must therefore change together, as must the payload length
 * given to header() and the returned total.
 */
#include "InputPackets.h"

#include "ByteOrder.h"

#include <cstring>

namespace {

// A magic identifies a packet only together with the host generation: 10 is the vertical scroll
// from generation 5 on but the controller state of generation 3, and 0x0D is both the generation 4
// controller state and the start packet.
constexpr uint32_t MAGIC_MOUSE_MOVE_REL_GEN5 = 7;
constexpr uint32_t MAGIC_MOUSE_MOVE_REL = 6;
constexpr uint32_t MAGIC_MOUSE_MOVE_ABS = 5;
constexpr uint32_t MAGIC_SCROLL_GEN5 = 10;
constexpr uint32_t MAGIC_SCROLL = 9;
constexpr uint32_t MAGIC_HORIZONTAL_SCROLL = 0x55000001;
constexpr uint32_t MAGIC_TOUCH = 0x55000002;
constexpr uint32_t MAGIC_PEN = 0x55000003;
constexpr uint32_t MAGIC_CONTROLLER_ARRIVAL = 0x55000004;
constexpr uint32_t MAGIC_CONTROLLER_TOUCH = 0x55000005;
constexpr uint32_t MAGIC_CONTROLLER_MOTION = 0x55000006;
constexpr uint32_t MAGIC_CONTROLLER_BATTERY = 0x55000007;
constexpr uint32_t MAGIC_CONTROLLER_GEN3 = 10;
constexpr uint32_t MAGIC_CONTROLLER_GEN4 = 0x0D;
constexpr uint32_t MAGIC_CONTROLLER_GEN5 = 0x0C;

constexpr uint16_t CAPABILITY_MULTI_TOUCHPAD = 0x100;
constexpr uint16_t CAPABILITY_TOUCHPAD = 0x08;

// Offsets of the fields that are rewritten after the packet was laid out.
constexpr size_t REL_MOVE_DX = 8;
constexpr size_t ABS_MOVE_X = 8;
// After the 8 header bytes come controller, motion type and two zero bytes, so x starts at 8 + 4 =
// 12.
constexpr size_t MOTION_X = 12;
// One 16-bit field precedes the buttons here: 8 + 2 = 10, and the analog block follows at 12.
constexpr size_t GEN3_BUTTONS = 10;
constexpr size_t GEN3_ANALOG = 12;
// Four 16-bit fields precede the buttons: 8 + 8 = 16. The analog block fills 18 to 27, a 16-bit
// constant 28 and 29, and the high buttons start at 30.
constexpr size_t STATE_BUTTONS = 16;
constexpr size_t STATE_ANALOG = 18;
constexpr size_t STATE_HIGH_BUTTONS = 30;

// Lays fields out one after the other from a start offset.
class PacketWriter {
  public:
    // The writer keeps no end of the buffer, so the room must be ensured before it is used. Copies
    // of a writer advance independently.
    explicit PacketWriter(uint8_t* packet, size_t offset = 0) : m_at(packet + offset) {}

    void u8(uint8_t value) { *m_at++ = value; }
    void le16(uint16_t value) {
        writeLe16(m_at, value);
        m_at += 2;
    }
    void be16(uint16_t value) {
        writeBe16(m_at, value);
        m_at += 2;
    }
    void le32(uint32_t value) {
        writeLe32(m_at, value);
        m_at += 4;
    }
    void be32(uint32_t value) {
        writeBe32(m_at, value);
        m_at += 4;
    }
    void f32(float value) {
        // Copies the bit pattern rather than converting the number: 1.0f becomes 0x3F800000 and
        // goes out as 00 00 80 3F.
        uint32_t bits;
        memcpy(&bits, &value, sizeof(bits));
        le32(bits);
    }
    // Ten bytes, two triggers and four 16-bit sticks. Both state layouts and setControllerAnalog()
    // share it, so a rewritten block has the same shape as the first one.
    void analog(const ControllerAnalog& a) {
        u8(a.leftTrigger);
        u8(a.rightTrigger);
        le16(static_cast<uint16_t>(a.leftStickX));
        le16(static_cast<uint16_t>(a.leftStickY));
        le16(static_cast<uint16_t>(a.rightStickX));
        le16(static_cast<uint16_t>(a.rightStickY));
    }

  private:
    uint8_t* m_at;
};

// Writes the length field (payload + 4) and the magic; returns a writer placed at the payload.
PacketWriter header(uint8_t* packet, uint32_t magic, size_t payloadLength) {
    PacketWriter w(packet);
    // The length field leaves out its own 4 bytes but counts the magic: a payload of 2 gives 6 in
    // the field and a packet of 10 bytes.
    w.be32(static_cast<uint32_t>(payloadLength + 4));
    w.le32(magic);
    return w;
}

uint8_t fixUpModifiers(int16_t keyCode, uint8_t modifiers) {
    // Only the low byte is compared, so key code 0x80A0, negative as an int16_t, matches 160 and
    // sets bit 0x01.
    switch (static_cast<uint8_t>(keyCode)) {
    case 91:
    case 92:
        modifiers &= ~0x08;
        break;
    case 160:
        modifiers |= 0x01;
        break;
    case 161:
        modifiers &= ~0x01;
        break;
    case 162:
        modifiers |= 0x02;
        break;
    case 163:
        modifiers &= ~0x02;
        break;
    case 164:
        modifiers |= 0x04;
        break;
    case 165:
        modifiers &= ~0x04;
        break;
    default:
        break;
    }
    return modifiers & ~0x10;
}

} // namespace

size_t inputPacketLength(const uint8_t* packet) {
    // Reverses header(): a field of 6 gives 10. The sender relies on this, as an entry stores its
    // room but not the length of its packet.
    return size_t(readBe32(packet)) + 4;
}

size_t writeStartPacket(uint8_t* packet) {
    PacketWriter w = header(packet, INPUT_MAGIC_START, 2);
    w.le16(1);
    return 10;
}

size_t writeKeyboardPacket(uint8_t* packet, InputHostClass host, uint8_t action, int16_t keyCode,
                           uint8_t modifiers, uint8_t keyFlags) {
    if (!host.extended) {
        modifiers = fixUpModifiers(keyCode, modifiers);
        keyFlags = 0;
    }
    // The action itself serves as the magic, unlike mouse buttons, where the generation shifts it.
    PacketWriter w = header(packet, action, 6);
    w.u8(keyFlags);
    w.le16(static_cast<uint16_t>(keyCode));
    w.u8(modifiers);
    w.le16(0);
    return 14;
}

size_t writeMouseButtonPacket(uint8_t* packet, InputHostClass host, uint8_t action, uint8_t button) {
    // From generation 5 on the magic is one higher: action 8 is sent as 9. The widening comes
    // before the addition, so action 255 would give 256 and not wrap to 0.
    uint32_t magic = host.generation >= 5 ? uint32_t(action) + 1 : action;
    PacketWriter w = header(packet, magic, 1);
    w.u8(button);
    return 9;
}

size_t writeRelativeMovePacket(uint8_t* packet, InputHostClass host) {
    // The returned writer is not needed, because setRelativeMove() starts from its own fixed
    // offset, both for the zeros here and for the real deltas later.
    header(packet, host.generation >= 5 ? MAGIC_MOUSE_MOVE_REL_GEN5 : MAGIC_MOUSE_MOVE_REL, 4);
    setRelativeMove(packet, 0, 0);
    return 12;
}

void setRelativeMove(uint8_t* packet, int16_t deltaX, int16_t deltaY) {
    PacketWriter w(packet, REL_MOVE_DX);
    w.be16(static_cast<uint16_t>(deltaX));
    w.be16(static_cast<uint16_t>(deltaY));
}

size_t writeAbsolutePositionPacket(uint8_t* packet) {
    header(packet, MAGIC_MOUSE_MOVE_ABS, 10);
    // Covers all five 16-bit fields, so nothing from an earlier use of a recycled entry remains.
    memset(packet + ABS_MOVE_X, 0, 10);
    return 18;
}

void setAbsolutePosition(uint8_t* packet, int16_t x, int16_t y, int16_t referenceWidth,
                         int16_t referenceHeight) {
    PacketWriter w(packet, ABS_MOVE_X);
    w.be16(static_cast<uint16_t>(x));
    w.be16(static_cast<uint16_t>(y));
    w.be16(0);
    // The host gets the highest coordinate rather than the size: a width of 1920 is sent as 1919.
    w.be16(static_cast<uint16_t>(referenceWidth - 1));
    w.be16(static_cast<uint16_t>(referenceHeight - 1));
}

size_t writeVerticalScrollPacket(uint8_t* packet, InputHostClass host, int16_t amount) {
    PacketWriter w = header(packet, host.generation >= 5 ? MAGIC_SCROLL_GEN5 : MAGIC_SCROLL, 6);
    w.be16(static_cast<uint16_t>(amount));
    w.be16(static_cast<uint16_t>(amount));
    w.le16(0);
    return 14;
}

size_t writeHorizontalScrollPacket(uint8_t* packet, int16_t amount) {
    PacketWriter w = header(packet, MAGIC_HORIZONTAL_SCROLL, 2);
    w.be16(static_cast<uint16_t>(amount));
    return 10;
}

size_t writeTextPacket(uint8_t* packet, const char* text, size_t length) {
    header(packet, INPUT_MAGIC_TEXT, length);
    // An empty text may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) {
        memcpy(packet + INPUT_PACKET_HEADER_LENGTH, text, length);
    }
    return INPUT_PACKET_HEADER_LENGTH + length;
}

size_t writeTouchPacket(uint8_t* packet, uint8_t eventType, uint32_t pointerId, float x, float y,
                        float pressureOrDistance, float contactAreaMajor, float contactAreaMinor,
                        uint16_t rotation) {
    // 28 = 1 + 1 + 2 + 4 + five floats of 4. The rotation stands ahead of the pointer id here,
    // while the pen packet has it behind the pressure.
    PacketWriter w = header(packet, MAGIC_TOUCH, 28);
    w.u8(eventType);
    w.u8(0);
    w.le16(rotation);
    w.le32(pointerId);
    w.f32(x);
    w.f32(y);
    w.f32(pressureOrDistance);
    w.f32(contactAreaMajor);
    w.f32(contactAreaMinor);
    return 36;
}

size_t writePenPacket(uint8_t* packet, uint8_t eventType, uint8_t toolType, uint8_t penButtons, float x,
                      float y, float pressureOrDistance, float contactAreaMajor, float contactAreaMinor,
                      uint16_t rotation, uint8_t tilt) {
    PacketWriter w = header(packet, MAGIC_PEN, 28);
    w.u8(eventType);
    w.u8(toolType);
    w.u8(penButtons);
    w.u8(0);
    w.f32(x);
    w.f32(y);
    w.f32(pressureOrDistance);
    w.le16(rotation);
    w.u8(tilt);
    w.u8(0);
    w.f32(contactAreaMajor);
    w.f32(contactAreaMinor);
    return 36;
}

size_t writeControllerArrivalPacket(uint8_t* packet, uint8_t controller, uint8_t controllerType,
                                    uint16_t capabilities, uint32_t supportedButtons) {
    // Capabilities of 0x100 alone are sent as 0x108.
    if (capabilities & CAPABILITY_MULTI_TOUCHPAD) {
        capabilities |= CAPABILITY_TOUCHPAD;
    }
    PacketWriter w = header(packet, MAGIC_CONTROLLER_ARRIVAL, 8);
    w.u8(controller);
    w.u8(controllerType);
    w.le16(capabilities);
    w.le32(supportedButtons);
    return 16;
}

size_t writeControllerTouchPacket(uint8_t* packet, uint8_t controller, uint8_t eventType,
                                  uint8_t touchpadIndex, uint32_t pointerId, float x, float y,
                                  float pressure) {
    PacketWriter w = header(packet, MAGIC_CONTROLLER_TOUCH, 20);
    w.u8(controller);
    w.u8(eventType);
    w.u8(0);
    w.u8(touchpadIndex);
    w.le32(pointerId);
    w.f32(x);
    w.f32(y);
    w.f32(pressure);
    return 28;
}

size_t writeControllerMotionPacket(uint8_t* packet, uint8_t controller, uint8_t motionType) {
    PacketWriter w = header(packet, MAGIC_CONTROLLER_MOTION, 16);
    w.u8(controller);
    w.u8(motionType);
    w.le16(0);
    // The cursor has reached offset 12, which is MOTION_X, so this call completes the payload: 4 +
    // three floats of 4 = 16.
    setControllerMotion(packet, 0.0f, 0.0f, 0.0f);
    return 24;
}

void setControllerMotion(uint8_t* packet, float x, float y, float z) {
    PacketWriter w(packet, MOTION_X);
    w.f32(x);
    w.f32(y);
    w.f32(z);
}

size_t writeControllerBatteryPacket(uint8_t* packet, uint8_t controller, uint8_t batteryState,
                                    uint8_t percentage) {
    PacketWriter w = header(packet, MAGIC_CONTROLLER_BATTERY, 4);
    w.u8(controller);
    w.u8(batteryState);
    w.u8(percentage);
    w.u8(0);
    return 12;
}

size_t writeControllerStatePacket(uint8_t* packet, InputHostClass host, uint16_t slot,
                                  uint16_t activeGamepadMask, uint32_t buttons,
                                  const ControllerAnalog& analog) {
    if (host.generation == 3) {
        PacketWriter w = header(packet, MAGIC_CONTROLLER_GEN3, 20);
        w.le16(0x1400);
        // This layout has room for the low 16 button bits only; higher ones are dropped.
        w.le16(static_cast<uint16_t>(buttons));
        w.analog(analog);
        w.le32(0x9C);
        w.le16(0x55);
        return 28;
    }
    PacketWriter w = header(packet, host.generation < 5 ? MAGIC_CONTROLLER_GEN4 : MAGIC_CONTROLLER_GEN5, 26);
    // The payload length again, this time inside the payload; it has to stay equal to the 26 given
    // to header().
    w.le16(26);
    w.le16(slot);
    w.le16(activeGamepadMask);
    w.le16(20);
    w.le16(static_cast<uint16_t>(buttons));
    w.analog(analog);
    w.le16(0x9C);
    // With an extended host, buttons 0x00010010 are split into 0x0010 at offset 16 and 0x0001
    // here. Other hosts get 0, so controllerStateButtons() reads back the low half only.
    w.le16(host.extended ? static_cast<uint16_t>(buttons >> 16) : 0);
    w.le16(0x55);
    return 34;
}

void setControllerAnalog(uint8_t* packet, InputHostClass host, const ControllerAnalog& analog) {
    // Touches only the ten analog bytes. The host class must be the one the packet was written
    // with, or the block lands at the wrong offset.
    PacketWriter w(packet, host.generation == 3 ? GEN3_ANALOG : STATE_ANALOG);
    w.analog(analog);
}

uint32_t controllerStateButtons(const uint8_t* packet, InputHostClass host) {
    if (host.generation == 3) {
        return readLe16(packet + GEN3_BUTTONS);
    }
    return readLe16(packet + STATE_BUTTONS) | (uint32_t(readLe16(packet + STATE_HIGH_BUTTONS)) << 16);
}
