/*
 * Turns raw control messages into a HOST_MESSAGE and translates termination reasons into the codes
 * reported to the application. The type is looked up in the variant's table, and the matching
 * branch reads its fields at fixed offsets through PayloadReader. That reader does all the bounds
 * checks, so a truncated message still yields an event, with zeros for what is missing. Parsing
 * has no side effects: acting on the result is left to the caller.
 */
#include "ControlHostMessages.h"

#include "ByteOrder.h"

#include <cstring>

namespace {

constexpr size_t kTypeLength = 2;
// Counted over the whole message: 2 bytes of type plus the 4 bytes of a long reason.
constexpr size_t kShortTerminationLimit = 6;

constexpr uint32_t kReasonGracefulShort = 0x0100;
constexpr uint32_t kReasonGraceful = 0x80030023;
constexpr uint32_t kReasonStartFailure = 0x800E9302;
constexpr uint32_t kReasonEncoderFailure = 0x800E9403;

// Reads the payload by offsets; a field that does not lie wholly inside the payload reads as zero.
class PayloadReader {
  public:
    // Keeps the pointer without copying, so the message must outlive the reader.
    PayloadReader(const uint8_t* payload, size_t length) : m_payload(payload), m_length(length) {}

    uint8_t u8(size_t offset) const { return fits(offset, 1) ? m_payload[offset] : 0; }
    uint16_t u16(size_t offset) const { return fits(offset, 2) ? readLe16(m_payload + offset) : 0; }
    uint32_t u32BigEndian(size_t offset) const { return fits(offset, 4) ? readBe32(m_payload + offset) : 0; }
    void bytes(size_t offset, uint8_t* out, size_t n) const {
        if (fits(offset, n)) {
            memcpy(out, m_payload + offset, n);
        } else {
            memset(out, 0, n);
        }
    }

  private:
    // Subtracting instead of adding offset and n avoids overflow, and the first test keeps the
    // subtraction from wrapping. With a length of 5, a u16 at offset 4 fails because 2 > 1, so it
    // reads as zero and not as half a value.
    bool fits(size_t offset, size_t n) const { return offset <= m_length && n <= m_length - offset; }

    const uint8_t* m_payload;
    size_t m_length;
};

// A number has meaning only within its table: 0x0100 is the termination type of generation 7,
// while the encrypted table uses 0x0109.
bool isType(const CONTROL_STREAM_VARIANT& variant, CONTROL_MESSAGE_KIND kind, uint16_t type) {
    return variant.table->types[kind] == static_cast<int32_t>(type);
}

void readHdrMetadata(const PayloadReader& in, size_t offset, HDR_METADATA* metadata) {
    // The 13 values take 26 bytes. With the offset of 1 that parseHostMessage passes, the white
    // point starts at payload byte 13. Each value is checked separately, so metadata that is cut
    // short keeps its leading values.
    uint16_t values[13];
    for (size_t i = 0; i < 13; i++) {
        values[i] = in.u16(offset + 2 * i);
    }
    for (size_t i = 0; i < 3; i++) {
        metadata->displayPrimaries[i].x = values[2 * i];
        metadata->displayPrimaries[i].y = values[2 * i + 1];
    }
    metadata->whitePoint.x = values[6];
    metadata->whitePoint.y = values[7];
    metadata->maxDisplayLuminance = values[8];
    metadata->minDisplayLuminance = values[9];
    metadata->maxContentLightLevel = values[10];
    metadata->maxFrameAverageLightLevel = values[11];
    metadata->extraValue = values[12];
}

} // namespace

void parseHostMessage(const CONTROL_STREAM_VARIANT& variant, const uint8_t* message, size_t length,
                      HOST_MESSAGE* out) {
    // Clears the whole result first, so fields that a branch does not set, such as hasHdrMetadata,
    // read as zero or false.
    memset(out, 0, sizeof(*out));
    if (length < kTypeLength) {
        out->messageClass = HOST_MESSAGE_IGNORED;
        return;
    }
    uint16_t type = readLe16(message);
    PayloadReader in(message + kTypeLength, length - kTypeLength);
    CONTROL_ASYNC_EVENT& event = out->event;
    // Set in advance for the event branches; the termination branch and the final else replace it.
    out->messageClass = HOST_MESSAGE_ASYNC_EVENT;

    if (isType(variant, CONTROL_RUMBLE, type)) {
        event.kind = ASYNC_RUMBLE;
        // The first four payload bytes are skipped, unlike in the other controller events, where
        // the controller number comes first.
        event.controller = in.u16(4);
        event.rumble.lowFreqMotor = in.u16(6);
        event.rumble.highFreqMotor = in.u16(8);
    } else if (isType(variant, CONTROL_TRIGGER_RUMBLE, type)) {
        event.kind = ASYNC_TRIGGER_RUMBLE;
        event.controller = in.u16(0);
        event.triggerRumble.leftTriggerMotor = in.u16(2);
        event.triggerRumble.rightTriggerMotor = in.u16(4);
    } else if (isType(variant, CONTROL_MOTION_EVENT, type)) {
        event.kind = ASYNC_MOTION_EVENT;
        event.controller = in.u16(0);
        event.motion.reportRateHz = in.u16(2);
        event.motion.motionType = in.u8(4);
    } else if (isType(variant, CONTROL_CONTROLLER_LED, type)) {
        event.kind = ASYNC_CONTROLLER_LED;
        event.controller = in.u16(0);
        event.led.red = in.u8(2);
        event.led.green = in.u8(3);
        event.led.blue = in.u8(4);
    } else if (isType(variant, CONTROL_ADAPTIVE_TRIGGERS, type)) {
        event.kind = ASYNC_ADAPTIVE_TRIGGERS;
        event.controller = in.u16(0);
        event.adaptiveTriggers.eventFlags = in.u8(2);
        event.adaptiveTriggers.typeLeft = in.u8(3);
        event.adaptiveTriggers.typeRight = in.u8(4);
        // The left block covers payload bytes 5 to 14 and the right one 15 to 24. Each is copied
        // whole or zeroed whole, so a cut-off effect is never passed on in part.
        in.bytes(5, event.adaptiveTriggers.left, ADAPTIVE_TRIGGER_DATA_LENGTH);
        in.bytes(5 + ADAPTIVE_TRIGGER_DATA_LENGTH, event.adaptiveTriggers.right,
                 ADAPTIVE_TRIGGER_DATA_LENGTH);
    } else if (isType(variant, CONTROL_HDR_MODE, type)) {
        event.kind = ASYNC_HDR_MODE;
        event.hdr.enabled = in.u8(0) != 0;
        if (variant.extendedHost) {
            out->hasHdrMetadata = true;
            readHdrMetadata(in, 1, &out->hdrMetadata);
        }
    } else if (isType(variant, CONTROL_TERMINATION, type)) {
        out->messageClass = HOST_MESSAGE_TERMINATION;
        // A message of 4 or 5 bytes carries a little-endian u16 reason; from 6 bytes on it is a
        // big-endian u32, so payload 80 03 00 23 reads as 0x80030023. A 3-byte message counts as
        // short and as missing its reason.
        out->terminationShortForm = length < kShortTerminationLimit;
        out->terminationReasonMissing = length < kTypeLength + 2;
        out->terminationReason = out->terminationShortForm ? in.u16(0) : in.u32BigEndian(0);
    } else {
        out->messageClass = HOST_MESSAGE_IGNORED;
    }
}

int mapTerminationReason(uint32_t reason, bool shortForm, bool videoFrameSeen) {
    // The form is part of the match: 0x0100 is a normal end only in a short notice, and in a long
    // one it is returned as 256.
    if ((shortForm && reason == kReasonGracefulShort) || (!shortForm && reason == kReasonGraceful)) {
        return normalEndCode(videoFrameSeen);
    }
    if (!shortForm && reason == kReasonStartFailure) {
        return SC_ERR_HOST_START_FAILURE;
    }
    if (!shortForm && reason == kReasonEncoderFailure) {
        return SC_ERR_HOST_ENCODER_FAILURE;
    }
    // Reasons of 0x80000000 and above come out negative: 0x80000001 becomes -2147483647. A reason
    // of 0 comes out as 0, which is also the code for success, so callers need
    // terminationReasonMissing to tell an absent reason apart.
    return static_cast<int>(reason);
}

int normalEndCode(bool videoFrameSeen) {
    return videoFrameSeen ? 0 : SC_ERR_TERMINATED_BEFORE_VIDEO;
}
