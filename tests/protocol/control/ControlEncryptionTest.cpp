// The encrypted control framing against the host side's own implementation (OpenSSL EVP directly), for
// both IV forms, and the checks on what the host sends.
#include "control/ControlEncryption.h"
#include "ControlWire.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using twtest::AesKey;
using twtest::Bytes;
using twtest::ControlIvForm;
using twtest::ControlSender;

const AesKey kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                     0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// Lets unique_ptr release the context on every way out of a test, including a fatal assertion that
// returns early.
struct CipherContextDeleter {
    void operator()(CIPHER_CONTEXT* context) const { destroyCipherContext(context); }
};
using CipherContextPtr = std::unique_ptr<CIPHER_CONTEXT, CipherContextDeleter>;

// Pairs the form given to the code under test with the matching host form, and with the other one,
// which must fail to open the same packet.
struct IvCase {
    CONTROL_IV_FORM form;
    ControlIvForm hostForm;
    ControlIvForm otherHostForm;
};

class ControlEncryptionTest : public ::testing::TestWithParam<IvCase> {
  protected:
    // GoogleTest builds a new fixture for each test, but within one test the same context serves
    // every sequence number, so its reuse across messages is covered too.
    CipherContextPtr m_context{createCipherContext()};
};

TEST_P(ControlEncryptionTest, ClientMessagesOpenOnTheHostSide) {
    const IvCase& c = GetParam();
    // 256 and 257 repeat the low byte of 0 and 1: the 16-byte form keeps working across the wrap.
    for (uint32_t sequence : {0u, 1u, 255u, 256u, 257u, 70000u}) {
        Bytes payload = {1, 2, 3, 4, 5, 6, 7};
        Bytes packet(payload.size() + CONTROL_ENCRYPTED_OVERHEAD);
        int length = encryptControlMessage(m_context.get(), kKey.data(), c.form, sequence, 0x0302,
                                           payload.data(), payload.size(), packet.data());
        ASSERT_EQ(length, static_cast<int>(payload.size() + 28));
        EXPECT_EQ(twtest::readLe16(packet, 0), 0x0001);
        // The field counts what follows the type and the field itself, 4 bytes in all: 7 bytes of
        // payload make a packet of 35, and the field holds 31.
        EXPECT_EQ(twtest::readLe16(packet, 2), payload.size() + 24);
        EXPECT_EQ(twtest::readLe32(packet, 4), sequence);

        auto opened = twtest::openControlPacket(kKey, c.hostForm, ControlSender::Client, packet);
        ASSERT_TRUE(opened) << sequence;
        EXPECT_EQ(opened->type, 0x0302);
        EXPECT_EQ(opened->innerLength, payload.size());
        EXPECT_EQ(opened->payload, payload);
        // With the same key but the other IV form the packet must be refused, so client and host
        // have to agree on the form.
        EXPECT_FALSE(twtest::openControlPacket(kKey, c.otherHostForm, ControlSender::Client, packet));
        if (c.form == CONTROL_IV_TAGGED) {
            // The 12-byte form tells the directions apart.
            EXPECT_FALSE(twtest::openControlPacket(kKey, c.hostForm, ControlSender::Host, packet));
        }
    }
}

TEST_P(ControlEncryptionTest, HostMessagesDecryptToTypeAndPayload) {
    const IvCase& c = GetParam();
    for (uint32_t sequence : {0u, 3u, 511u}) {
        Bytes payload = {9, 8, 7};
        Bytes packet =
            twtest::sealControlPacket(kKey, c.hostForm, ControlSender::Host, sequence, 0x010B, payload);
        // The whole packet length is more than the plain text needs; outLength then tells how much
        // was written.
        Bytes out(packet.size());
        size_t outLength = 0;
        ASSERT_TRUE(decryptControlMessage(m_context.get(), kKey.data(), c.form, packet.data(), packet.size(),
                                          out.data(), &outLength));
        out.resize(outLength);
        // The output starts with the message type in little-endian order, so 0x010B becomes 0B 01,
        // and the payload follows directly. The inner length is not passed on, which leaves 5
        // bytes for a payload of 3.
        EXPECT_EQ(out, (Bytes{0x0B, 0x01, 9, 8, 7}));

        // Sealed with the right key and direction, so the IV form is what makes decryption fail.
        Bytes other =
            twtest::sealControlPacket(kKey, c.otherHostForm, ControlSender::Host, sequence, 1, payload);
        EXPECT_FALSE(decryptControlMessage(m_context.get(), kKey.data(), c.form, other.data(), other.size(),
                                           out.data(), &outLength));
    }
}

INSTANTIATE_TEST_SUITE_P(IvForms, ControlEncryptionTest,
                         ::testing::Values(IvCase{CONTROL_IV_TAGGED, ControlIvForm::Tagged12,
                                                  ControlIvForm::SequenceByte16},
                                           IvCase{CONTROL_IV_SEQUENCE_BYTE, ControlIvForm::SequenceByte16,
                                                  ControlIvForm::Tagged12}));

// Tests both sides of the limit: one byte over returns -1, and exactly the maximum is encrypted
// and opens again on the host side.
TEST(ControlEncryptionLimitsTest, PayloadMustFitTheLengthField) {
    CipherContextPtr context(createCipherContext());
    Bytes payload(CONTROL_ENCRYPTED_MAX_PAYLOAD + 1);
    // Sized for the oversized payload, so the same buffer serves both calls.
    Bytes packet(payload.size() + CONTROL_ENCRYPTED_OVERHEAD);
    EXPECT_EQ(encryptControlMessage(context.get(), kKey.data(), CONTROL_IV_TAGGED, 0, 1, payload.data(),
                                    payload.size(), packet.data()),
              -1);
    int length = encryptControlMessage(context.get(), kKey.data(), CONTROL_IV_TAGGED, 0, 1, payload.data(),
                                       CONTROL_ENCRYPTED_MAX_PAYLOAD, packet.data());
    ASSERT_EQ(length, static_cast<int>(CONTROL_ENCRYPTED_MAX_PAYLOAD + CONTROL_ENCRYPTED_OVERHEAD));
    // The buffer is one byte longer than the accepted message, and the host side takes the
    // vector's size as the packet length, so the spare byte has to go first.
    packet.resize(static_cast<size_t>(length));
    auto opened = twtest::openControlPacket(kKey, ControlIvForm::Tagged12, ControlSender::Client, packet);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->payload.size(), CONTROL_ENCRYPTED_MAX_PAYLOAD);
}

} // namespace
