/*
 * Turns decrypted input packets into typed events by checking the framing, matching the magic and
 * copying fields from fixed offsets. `read` first checks the length field, then runs a chain of
 * branches in which the host generation settles what the shared magics mean. A branch notes the
 * length its kind needs and whether its constant fields hold; the checks after the chain use those
 * notes to accept or refuse the packet. `readAll` applies this to a list and splits the result
 * into events and error texts. The generation is the only state, so no packet affects the reading
 * of another.
 */
#include "InputReader.h"

#include <cstdio>
#include <cstring>

namespace twtest {

namespace {

using Kind = HostInputEvent::Kind;

// Reads fields at absolute offsets of one packet (length field included).
struct Packet {
    // Borrowed, so the packet must outlive this view. The accessors do not check bounds; a caller
    // has to establish the size before reading.
    const std::vector<uint8_t>& bytes;

    uint8_t u8(size_t at) const { return bytes[at]; }
    // Low byte first: bytes 34 12 give 0x1234. Building from single bytes also allows odd offsets,
    // such as the key code at 9.
    uint16_t le16(size_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
    uint32_t le32(size_t at) const { return uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16; }
    int16_t sle16(size_t at) const { return int16_t(le16(at)); }
    // The bits are copied with memcpy because reading them through a float pointer would break the
    // aliasing rules.
    float f32(size_t at) const {
        const uint32_t bits = le32(at);
        float value;
        memcpy(&value, &bits, sizeof(value));
        return value;
    }
    // The cast restores the sign: bytes FF FE give 0xFFFE, which is -2.
    int16_t be16(size_t at) const { return int16_t(bytes[at] << 8 | bytes[at + 1]); }
    uint32_t be32(size_t at) const {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
               bytes[at + 3];
    }
};

std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

} // namespace

bool InputReader::read(const ReceivedInput& received, HostInputEvent* event, std::string* error) const {
    const Packet p{received.packet};
    // Eight bytes cover the length field and the magic, the two reads made before the kind is
    // known.
    if (p.bytes.size() < 8) {
        *error = "a packet of " + std::to_string(p.bytes.size()) + " bytes";
        return false;
    }
    const uint32_t length = p.be32(0);
    // The field leaves out its own four bytes, so a key packet of 14 bytes carries 10. The size
    // check above keeps the subtraction from wrapping.
    if (length != p.bytes.size() - 4) {
        *error =
            "length field " + std::to_string(length) + " for " + std::to_string(p.bytes.size()) + " bytes";
        return false;
    }
    const uint32_t magic = p.le32(4);
    const bool gen5 = m_generation >= 5;
    *event = HostInputEvent{};
    // Fields that a kind does not carry keep their defaults. A failure below can leave the event
    // partly filled, so use it only when the result is true.
    event->channel = received.channel;

    // The kind and the length field that kind must have (0: any, for text).
    uint32_t expected = 0;
    bool constantsHold = true;
    if (magic == 13 && m_generation >= 7) {
        event->kind = Kind::Start;
        expected = 6;
        // The constant is read only at the right length. Otherwise the flag stays true and the
        // length check below reports the packet.
        constantsHold = length != expected || p.le16(8) == 1;
    } else if (magic == 3 || magic == 4) {
        event->kind = Kind::Key;
        expected = 10;
        // This guard keeps the reads in bounds: length 10 means 14 bytes, and the last read covers
        // bytes 12 and 13.
        if (length == expected) {
            event->action = uint8_t(magic);
            event->keyFlags = p.u8(8);
            event->keyCode = p.le16(9);
            event->modifiers = p.u8(11);
            constantsHold = p.le16(12) == 0;
        }
    } else if (magic == (gen5 ? 8u : 7u) || magic == (gen5 ? 9u : 8u)) {
        event->kind = Kind::MouseButton;
        expected = 5;
        if (length == expected) {
            // Magic 8 is a press from generation 5 on but a release before it. Subtracting one
            // maps 8 and 9 to actions 7 and 8, which older hosts use directly.
            event->action = uint8_t(gen5 ? magic - 1 : magic);
            event->button = p.u8(8);
        }
    } else if (magic == (gen5 ? 7u : 6u)) {
        event->kind = Kind::RelativeMove;
        expected = 8;
        if (length == expected) {
            event->x = p.be16(8);
            event->y = p.be16(10);
        }
    } else if (magic == 5) {
        event->kind = Kind::AbsolutePosition;
        expected = 14;
        if (length == expected) {
            event->x = p.be16(8);
            event->y = p.be16(10);
            // The wire holds the size less one, so 1919 becomes 1920.
            event->referenceWidth = int16_t(p.be16(14) + 1);
            event->referenceHeight = int16_t(p.be16(16) + 1);
            constantsHold = p.le16(12) == 0;
        }
    } else if (magic == (gen5 ? 10u : 9u)) {
        event->kind = Kind::Scroll;
        expected = 10;
        if (length == expected) {
            event->scrollAmount = p.be16(8);
            // The amount is sent twice and both copies must agree.
            constantsHold = p.be16(10) == event->scrollAmount && p.le16(12) == 0;
        }
    } else if (magic == 0x55000001) {
        event->kind = Kind::HorizontalScroll;
        expected = 6;
        if (length == expected) {
            event->scrollAmount = p.be16(8);
        }
    } else if (magic == 23) {
        event->kind = Kind::Text;
        // The text is whatever follows the magic, so a length field of 4 gives an empty string.
        // `expected` stays 0, which skips the length check.
        event->text.assign(p.bytes.begin() + 8, p.bytes.end());
    } else if (magic == 0x55000002 || magic == 0x55000003) {
        event->kind = magic == 0x55000002 ? Kind::Touch : Kind::Pen;
        // Only kind, channel and length are established here; the payload is not decoded.
        expected = 32;
    } else if (magic == 0x55000004) {
        event->kind = Kind::ControllerArrival;
        expected = 12;
        if (length == expected) {
            event->controllerNumber = p.u8(8);
            event->controllerType = p.u8(9);
            event->capabilities = p.le16(10);
            event->supportedButtons = p.le32(12);
        }
    } else if (magic == 0x55000005) {
        event->kind = Kind::ControllerTouchpad;
        expected = 24;
    } else if (magic == 0x55000006) {
        event->kind = Kind::ControllerMotion;
        expected = 20;
        if (length == expected) {
            event->controllerNumber = p.u8(8);
            event->motionType = p.u8(9);
            constantsHold = p.le16(10) == 0;
            event->motion = {p.f32(12), p.f32(16), p.f32(20)};
        }
    } else if (magic == 0x55000007) {
        event->kind = Kind::ControllerBattery;
        expected = 8;
        if (length == expected) {
            event->controllerNumber = p.u8(8);
            event->batteryState = p.u8(9);
            event->batteryPercentage = p.u8(10);
            constantsHold = p.u8(11) == 0;
        }
    } else if (m_generation == 3 && magic == 10) {
        // Magic 10 is free for this in generation 3, where scroll is 9. This layout has no
        // controller number, so that field stays 0.
        event->kind = Kind::ControllerState;
        expected = 24;
        if (length == expected) {
            event->buttons = p.le16(10);
            event->leftTrigger = p.u8(12);
            event->rightTrigger = p.u8(13);
            event->leftStickX = p.sle16(14);
            event->leftStickY = p.sle16(16);
            event->rightStickX = p.sle16(18);
            event->rightStickY = p.sle16(20);
            constantsHold = p.le16(8) == 0x1400 && p.le32(22) == 0x9C && p.le16(26) == 0x55;
        }
    } else if (m_generation != 3 && magic == (gen5 ? 0x0Cu : 0x0Du)) {
        event->kind = Kind::ControllerState;
        expected = 30;
        if (length == expected) {
            event->controllerNumber = p.le16(10);
            event->activeGamepadMask = p.le16(12);
            // Low half 0x1000 and high half 0x0001 combine to 0x00011000.
            event->buttons = p.le16(16) | uint32_t(p.le16(30)) << 16;
            event->leftTrigger = p.u8(18);
            event->rightTrigger = p.u8(19);
            event->leftStickX = p.sle16(20);
            event->leftStickY = p.sle16(22);
            event->rightStickX = p.sle16(24);
            event->rightStickY = p.sle16(26);
            constantsHold = p.le16(8) == 26 && p.le16(14) == 20 && p.le16(28) == 0x9C && p.le16(32) == 0x55;
        }
    } else {
        *error = "unknown magic " + hex(magic);
        return false;
    }
    if (expected != 0 && length != expected) {
        *error = "magic " + hex(magic) + " with length field " + std::to_string(length) + ", not " +
                 std::to_string(expected);
        return false;
    }
    // Tested after the length, because a branch that met a wrong length never looked at its
    // constants.
    if (!constantsHold) {
        *error = "magic " + hex(magic) + " with a wrong constant field";
        return false;
    }
    return true;
}

// A packet that fails does not stop the rest. The result can then be shorter than the input, so
// indexes into the two need not match.
std::vector<HostInputEvent> InputReader::readAll(const std::vector<ReceivedInput>& packets,
                                                 std::vector<std::string>* errors) const {
    std::vector<HostInputEvent> events;
    events.reserve(packets.size());
    for (const ReceivedInput& received : packets) {
        HostInputEvent event;
        std::string error;
        if (read(received, &event, &error)) {
            events.push_back(std::move(event));
        } else if (errors != nullptr) {
            errors->push_back(std::move(error));
        }
    }
    return events;
}

} // namespace twtest
