// Reading host messages: classification by the generation's table, field layouts with short messages,
// termination reasons, and the framing checks of the receive path.
#include "control/ControlReceive.h"
#include "CallbackRecorder.h"
#include "control/ControlAsyncCallbacks.h"
#include "control/ControlHostMessages.h"
#include "ControlWire.h"
#include "CoreLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using twtest::Bytes;

CONTROL_STREAM_VARIANT variantFor(int major, int minor, int patch, int build) {
    int version[4] = {major, minor, patch, build};
    return selectControlStreamVariant(version);
}

// The packet buffer is gone once this returns. HOST_MESSAGE therefore has to hold its data by
// value; a pointer into the packet would dangle in the tests.
HOST_MESSAGE parse(const CONTROL_STREAM_VARIANT& variant, uint16_t type, const Bytes& payload) {
    Bytes message = twtest::plainControlPacket(type, payload);
    HOST_MESSAGE parsed;
    parseHostMessage(variant, message.data(), message.size(), &parsed);
    return parsed;
}

TEST(HostMessagesTest, EachKindWithItsFields) {
    // Version 7.1.431 selects the table that has the 0x55xx kinds, and build -1 makes the host
    // extended, which the HDR metadata at the end of the test needs.
    CONTROL_STREAM_VARIANT v = variantFor(7, 1, 431, -1);

    HOST_MESSAGE m = parse(v, 0x010B, twtest::rumblePayload(3, 0x1111, 0x2222));
    // Checked with ASSERT because the event fields mean something only for this message class.
    ASSERT_EQ(m.messageClass, HOST_MESSAGE_ASYNC_EVENT);
    EXPECT_EQ(m.event.kind, ASYNC_RUMBLE);
    EXPECT_EQ(m.event.controller, 3);
    EXPECT_EQ(m.event.rumble.lowFreqMotor, 0x1111);
    EXPECT_EQ(m.event.rumble.highFreqMotor, 0x2222);

    // The two bytes of each value differ, so a swapped byte order would show: 0x0304 would come
    // back as 0x0403.
    m = parse(v, 0x5500, twtest::triggerRumblePayload(1, 0x0304, 0x0506));
    EXPECT_EQ(m.event.kind, ASYNC_TRIGGER_RUMBLE);
    EXPECT_EQ(m.event.triggerRumble.leftTriggerMotor, 0x0304);
    EXPECT_EQ(m.event.triggerRumble.rightTriggerMotor, 0x0506);

    m = parse(v, 0x5501, twtest::motionRequestPayload(2, 250, 2));
    EXPECT_EQ(m.event.kind, ASYNC_MOTION_EVENT);
    EXPECT_EQ(m.event.controller, 2);
    EXPECT_EQ(m.event.motion.reportRateHz, 250);
    EXPECT_EQ(m.event.motion.motionType, 2);

    m = parse(v, 0x5502, twtest::controllerLedPayload(4, 10, 20, 30));
    EXPECT_EQ(m.event.kind, ASYNC_CONTROLLER_LED);
    EXPECT_EQ(m.event.led.red, 10);
    EXPECT_EQ(m.event.led.green, 20);
    EXPECT_EQ(m.event.led.blue, 30);

    // The runs 1 to 10 and 11 to 20 do not overlap, so swapped sides or a shifted offset cannot
    // pass.
    std::array<uint8_t, 10> left = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::array<uint8_t, 10> right = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    m = parse(v, 0x5503, twtest::adaptiveTriggersPayload(5, 0x03, 0x21, 0x22, left, right));
    EXPECT_EQ(m.event.kind, ASYNC_ADAPTIVE_TRIGGERS);
    EXPECT_EQ(m.event.adaptiveTriggers.eventFlags, 0x03);
    EXPECT_EQ(m.event.adaptiveTriggers.typeLeft, 0x21);
    EXPECT_EQ(m.event.adaptiveTriggers.typeRight, 0x22);
    EXPECT_EQ(Bytes(m.event.adaptiveTriggers.left, m.event.adaptiveTriggers.left + 10),
              Bytes(left.begin(), left.end()));
    EXPECT_EQ(Bytes(m.event.adaptiveTriggers.right, m.event.adaptiveTriggers.right + 10),
              Bytes(right.begin(), right.end()));

    // Thirteen 16-bit values in wire order: indexes 0 to 5 are the x and y of the three primaries,
    // 6 and 7 the white point. Index 5 (3000) is thus displayPrimaries[2].y, index 9 (50) the
    // minimum luminance and index 12 (77) the extra value.
    std::array<uint16_t, 13> values = {34000, 16000, 13250, 34500, 7500, 3000, 15635,
                                       16450, 1000,  50,    1200,  400,  77};
    m = parse(v, 0x010E, twtest::hdrModePayload(true, values));
    EXPECT_EQ(m.event.kind, ASYNC_HDR_MODE);
    EXPECT_TRUE(m.event.hdr.enabled);
    ASSERT_TRUE(m.hasHdrMetadata);
    EXPECT_EQ(m.hdrMetadata.displayPrimaries[0].x, 34000);
    EXPECT_EQ(m.hdrMetadata.displayPrimaries[2].y, 3000);
    EXPECT_EQ(m.hdrMetadata.whitePoint.y, 16450);
    EXPECT_EQ(m.hdrMetadata.minDisplayLuminance, 50);
    EXPECT_EQ(m.hdrMetadata.maxFrameAverageLightLevel, 400);
    EXPECT_EQ(m.hdrMetadata.extraValue, 77);
}

TEST(HostMessagesTest, FieldsBeyondTheEndReadAsZero) {
    CONTROL_STREAM_VARIANT v = variantFor(7, 1, 431, -1);
    // A rumble whose ignored prefix is cut short: every field lies beyond the end.
    HOST_MESSAGE m = parse(v, 0x010B, {0xFF, 0xFF, 0xFF});
    ASSERT_EQ(m.event.kind, ASYNC_RUMBLE);
    EXPECT_EQ(m.event.controller, 0);
    EXPECT_EQ(m.event.rumble.lowFreqMotor, 0);
    // The low motor present, the high one half there.
    m = parse(v, 0x010B, {0, 0, 0, 0, 7, 0, 0x34, 0x12, 0x56});
    // Four ignored bytes come first, then 07 00 and 34 12 as whole values. The single 56 cannot
    // fill a 16-bit field, so the high motor reads as 0 and not as 0x56.
    EXPECT_EQ(m.event.controller, 7);
    EXPECT_EQ(m.event.rumble.lowFreqMotor, 0x1234);
    EXPECT_EQ(m.event.rumble.highFreqMotor, 0);
    // HDR metadata that stops after two values: the rest is zero, the enabled byte holds.
    m = parse(v, 0x010E, {1, 0x10, 0x00, 0x20, 0x00, 0x30});
    EXPECT_TRUE(m.event.hdr.enabled);
    EXPECT_EQ(m.hdrMetadata.displayPrimaries[0].x, 0x10);
    EXPECT_EQ(m.hdrMetadata.displayPrimaries[0].y, 0x20);
    // After the enabled byte, 10 00 and 20 00 fill the first primary. The lone 30 is half of the
    // next value and is dropped.
    EXPECT_EQ(m.hdrMetadata.displayPrimaries[1].x, 0);
    EXPECT_EQ(m.hdrMetadata.extraValue, 0);
    // Adaptive trigger data partly missing reads as ten zeros.
    m = parse(v, 0x5503, {1, 0, 2, 3, 4, 9, 9, 9});
    // The type at offset 4 is still inside the message and is read. Only three of the ten bytes
    // for the left side follow, and they are not kept as a partial copy.
    EXPECT_EQ(m.event.adaptiveTriggers.typeRight, 4);
    EXPECT_EQ(Bytes(m.event.adaptiveTriggers.left, m.event.adaptiveTriggers.left + 10), Bytes(10, 0));
}

TEST(HostMessagesTest, KindsOutsideTheTableAreIgnored) {
    CONTROL_STREAM_VARIANT gen7 = variantFor(7, 1, 430, 0);
    // The first four types and 0x0302 and 0x0109 belong to the encrypted table, not to the one
    // 7.1.430 uses. 0x0000 and 0xFFFF check that extreme values do not match an entry of an absent
    // kind. Thirty payload bytes rule out shortness as the reason for ignoring them.
    for (uint16_t type : {0x5500, 0x5501, 0x5502, 0x5503, 0x0302, 0x0109, 0x0000, 0xFFFF}) {
        EXPECT_EQ(parse(gen7, type, Bytes(30, 1)).messageClass, HOST_MESSAGE_IGNORED) << type;
    }
    // Non-extended hosts send no HDR metadata.
    HOST_MESSAGE m = parse(gen7, 0x010E, {1, 5, 5});
    EXPECT_EQ(m.event.kind, ASYNC_HDR_MODE);
    EXPECT_FALSE(m.hasHdrMetadata);
    // Rumble, termination and HDR mode are known to generation 7, but the generation 5 table has
    // none of them.
    for (uint16_t type : {0x010B, 0x0100, 0x010E}) {
        EXPECT_EQ(parse(variantFor(5, 0, 0, 0), type, Bytes(8, 1)).messageClass, HOST_MESSAGE_IGNORED)
            << type;
    }
    // This calls parseHostMessage directly because parse() puts a whole two-byte type in front.
    // One byte cannot hold a type, so the message is ignored.
    uint8_t one = 0x0B;
    HOST_MESSAGE shortMessage;
    parseHostMessage(gen7, &one, 1, &shortMessage);
    EXPECT_EQ(shortMessage.messageClass, HOST_MESSAGE_IGNORED);
}

// The length that counts includes the two type bytes. From 6 bytes on, the reason is a big-endian
// u32; below that it is a little-endian u16, so 00 01 gives 0x0100. In the last row the first four
// bytes give 0x00000100 and the trailing EE is ignored.
TEST(HostMessagesTest, TerminationLayoutFollowsTheMessageLength) {
    struct Row {
        Bytes payload;
        bool shortForm;
        uint32_t reason;
        // Defaulted so that only the two rows without a complete reason have to name it.
        bool missing = false;
    };
    CONTROL_STREAM_VARIANT gen7 = variantFor(7, 1, 0, 0);
    const Row rows[] = {
        {{}, true, 0, true},     // the type alone
        {{0x01}, true, 0, true}, // one byte cannot hold the u16 reason
        {{0x00, 0x01}, true, 0x0100},
        {{0x00, 0x01, 0xFF}, true, 0x0100},            // 5 bytes with the type: still the short layout
        {{0x80, 0x03, 0x00, 0x23}, false, 0x80030023}, // 6 bytes: u32 big-endian
        {{0x00, 0x00, 0x01, 0x00, 0xEE}, false, 0x0100},
    };
    for (const Row& row : rows) {
        HOST_MESSAGE m = parse(gen7, 0x0100, row.payload);
        ASSERT_EQ(m.messageClass, HOST_MESSAGE_TERMINATION);
        EXPECT_EQ(m.terminationShortForm, row.shortForm) << row.payload.size();
        EXPECT_EQ(m.terminationReason, row.reason) << row.payload.size();
        EXPECT_EQ(m.terminationReasonMissing, row.missing) << row.payload.size();
    }
}

// A normal end, 0x0100 in the short layout or 0x80030023 in the long one, becomes 0 once video was
// seen and SC_ERR_TERMINATED_BEFORE_VIDEO otherwise. The two host failures get codes of their own,
// and other reasons pass through unchanged.
TEST(HostMessagesTest, TerminationCodes) {
    struct Row {
        uint32_t reason;
        bool shortForm;
        bool videoSeen;
        // Signed, so a reason with the top bit set, such as 0x80004005, comes out negative. Its
        // row needs the cast because brace initialization rejects the narrowing conversion.
        int code;
    };
    const Row rows[] = {
        {0x0100, true, false, SC_ERR_TERMINATED_BEFORE_VIDEO},
        {0x0100, true, true, 0},
        {0x80030023, false, false, SC_ERR_TERMINATED_BEFORE_VIDEO},
        {0x80030023, false, true, 0},
        {0x800E9302, false, true, SC_ERR_HOST_START_FAILURE},
        {0x800E9403, false, false, SC_ERR_HOST_ENCODER_FAILURE},
        {0x0100, false, true, 0x0100}, // the normal end only in its short layout
        {0x1234, true, true, 0x1234},
        {0x80004005, false, true, static_cast<int>(0x80004005u)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(mapTerminationReason(row.reason, row.shortForm, row.videoSeen), row.code)
            << std::hex << row.reason;
    }
}

// The receive path's framing checks, with the log lines they leave.
class ControlReceiveTest : public ::testing::Test {
  protected:
    // The recorder is shared by the whole process, so it is cleared before the log sink points to
    // it. The context only borrows the cipher and m_lastSeen, which the fixture owns. Its IV form
    // has to match the SequenceByte16 form the tests seal with, or no packet would decrypt.
    void SetUp() override {
        twtest::CallbackRecorder::instance().reset();
        setCoreLogSink(twtest::CallbackRecorder::instance().connectionCallbacks().onLog);
        ASSERT_EQ(asyncCallbacksInit(), 0);
        m_context.variant = variantFor(7, 1, 431, 0);
        m_context.ivForm = CONTROL_IV_SEQUENCE_BYTE;
        m_context.decryptContext = m_cipher.get();
        memcpy(m_context.key, m_key.data(), sizeof(m_context.key));
        m_context.lastSeenFrame = &m_lastSeen;
    }
    // The sink is removed last, so lines logged during the cleanup still have somewhere to go.
    void TearDown() override {
        asyncCallbacksCleanup();
        setCoreLogSink(nullptr);
    }

    // code is written only when the result is CONTROL_PACKET_TERMINATE; for dropped packets the
    // tests check that it keeps its old value.
    CONTROL_PACKET_RESULT handle(const Bytes& packet, int* code) {
        return handleControlPacket(m_context, packet.data(), packet.size(), code);
    }
    // The newest line, or an empty string when nothing has been logged.
    std::string lastLog() const {
        auto lines = twtest::CallbackRecorder::instance().logLines();
        return lines.empty() ? "" : lines.back();
    }

    struct Deleter {
        void operator()(CIPHER_CONTEXT* c) const { destroyCipherContext(c); }
    };
    std::unique_ptr<CIPHER_CONTEXT, Deleter> m_cipher{createCipherContext()};
    twtest::AesKey m_key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // 0 stands for no video frame seen yet, which turns a normal end into
    // SC_ERR_TERMINATED_BEFORE_VIDEO. A test that expects code 0 sets it first.
    std::atomic<uint32_t> m_lastSeen{0};
    CONTROL_RECEIVE_CONTEXT m_context{};
};

TEST_F(ControlReceiveTest, MalformedPacketsAreDroppedWithTheirReason) {
    Bytes good =
        twtest::sealControlPacket(m_key, twtest::ControlIvForm::SequenceByte16, twtest::ControlSender::Host,
                                  7, 0x0109, twtest::longTerminationPayload(0x800E9302));
    // 4 bytes of type and length, 4 of sequence number, 16 of tag, then 8 encrypted bytes: inner
    // type, inner length and the 4-byte reason. The offsets changed below rely on this layout.
    ASSERT_EQ(good.size(), 32u);
    // Works on a copy, so good stays intact for the check at the end.
    auto changed = [&good](size_t index, uint8_t value) {
        Bytes copy = good;
        copy.at(index) = value;
        return copy;
    };
    // Byte 2 is the low byte of the declared length, 28 here. Raised to 29 it asks for 4 + 29 = 33
    // bytes when only 32 arrived.
    Bytes longer = changed(2, static_cast<uint8_t>(good[2] + 1));
    // 23 is one less than the 24 bytes that sequence number, tag and inner header need.
    Bytes runtDeclared = changed(2, 23);
    // Byte 31 is the last encrypted byte and byte 10 lies in the tag. Either change must fail
    // authentication, with the same log line.
    Bytes tampered = changed(31, good[31] ^ 0x01);
    Bytes badTag = changed(10, good[10] ^ 0x80);
    struct Row {
        Bytes packet;
        std::string log;
    };
    const Row rows[] = {
        {{0x01}, "Discarding runt control packet: 1 < 2"},
        {{0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
         "Discarding unencrypted packet on encrypted control stream: 0002"},
        {{0x01, 0x00, 24, 0, 0, 0, 0}, "Discarding runt encrypted control packet: 7 < 8"},
        {longer, "Length exceeds packet boundary (needed 33, got 32)"},
        {runtDeclared, "Received runt packet (23). Unable to decrypt."},
        {tampered, "Failed to decrypt control packet of size 32"},
        {badTag, "Failed to decrypt control packet of size 32"},
    };
    for (const Row& row : rows) {
        // An unlikely start value, so that any write to code on a dropped packet is noticed.
        int code = 12345;
        EXPECT_EQ(handle(row.packet, &code), CONTROL_PACKET_HANDLED) << row.log;
        EXPECT_EQ(code, 12345);
        EXPECT_EQ(lastLog(), row.log);
    }
    // The unchanged packet still gets through after all the rejected ones, so a dropped packet
    // leaves nothing behind that blocks the next.
    int code = 0;
    EXPECT_EQ(handle(good, &code), CONTROL_PACKET_TERMINATE);
    EXPECT_EQ(code, SC_ERR_HOST_START_FAILURE);
    EXPECT_EQ(lastLog(), "Server notified termination reason: 0x800e9302");
}

TEST_F(ControlReceiveTest, BytesAfterTheDeclaredLengthAreIgnored) {
    // Any frame other than 0 counts as video seen, so 0x80030023 maps to 0. code starts at 1 below
    // to show that the 0 was really written.
    m_lastSeen = 9;
    Bytes packet =
        twtest::sealControlPacket(m_key, twtest::ControlIvForm::SequenceByte16, twtest::ControlSender::Host,
                                  1, 0x0109, twtest::longTerminationPayload(0x80030023));
    // The two extra bytes lie beyond the declared length. If decryption took the whole packet
    // instead, they would count as encrypted data and the tag check would fail.
    packet.insert(packet.end(), {0xDE, 0xAD});
    int code = 1;
    EXPECT_EQ(handle(packet, &code), CONTROL_PACKET_TERMINATE);
    EXPECT_EQ(code, 0);
}

TEST_F(ControlReceiveTest, PlainStreamTakesMessagesAsTheyCome) {
    m_context.variant = variantFor(7, 1, 430, 0);
    int code = 1;
    EXPECT_EQ(handle(twtest::plainControlPacket(0x0100, twtest::shortTerminationPayload(0x0100)), &code),
              CONTROL_PACKET_TERMINATE);
    EXPECT_EQ(code, SC_ERR_TERMINATED_BEFORE_VIDEO);
    // The short layout logs four hex digits, the long one eight.
    EXPECT_EQ(lastLog(), "Server notified termination reason: 0x0100");
    // An encrypted-looking packet on the plain stream is just a message of type 1, which no table has.
    Bytes sealed = twtest::sealControlPacket(m_key, twtest::ControlIvForm::SequenceByte16,
                                             twtest::ControlSender::Host, 1, 0x0100, {});
    EXPECT_EQ(handle(sealed, &code), CONTROL_PACKET_HANDLED);
}

} // namespace
