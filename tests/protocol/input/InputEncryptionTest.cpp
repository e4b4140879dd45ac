// The encryption of input packets for hosts older than 7.1.431, checked against the test host's own
// decryption (OpenSSL EVP, written from the wire format).
#include "input/InputEncryption.h"
#include "InputSink.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using twtest::InputSink;
using twtest::InputSinkCipher;

namespace {

const std::array<uint8_t, 16> kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                      0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
const std::array<uint8_t, 16> kIv = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                     0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

// A packet of `length` bytes whose length field is right and whose other bytes depend on seed.
std::vector<uint8_t> packetOf(size_t length, uint8_t seed) {
    std::vector<uint8_t> packet(length);
    uint32_t field = uint32_t(length - 4);
    packet[0] = uint8_t(field >> 24);
    packet[1] = uint8_t(field >> 16);
    packet[2] = uint8_t(field >> 8);
    packet[3] = uint8_t(field);
    for (size_t i = 4; i < length; ++i) {
        packet[i] = uint8_t(seed * 31 + i);
    }
    return packet;
}

InputSinkCipher sinkCipherFor(InputCipherMode mode) {
    return mode == InputCipherMode::Gcm ? InputSinkCipher::Gcm : InputSinkCipher::Cbc;
}

class InputEncryptionTest : public ::testing::TestWithParam<InputCipherMode> {
  protected:
    void SetUp() override { ASSERT_EQ(initInputCipher(&cipher, GetParam(), kKey.data(), kIv.data()), 0); }
    void TearDown() override { destroyInputCipher(&cipher); }

    std::vector<uint8_t> encrypt(const std::vector<uint8_t>& packet) {
        std::vector<uint8_t> message(inputMessageCapacity(GetParam(), packet.size()));
        size_t length = 0;
        EXPECT_EQ(encryptInputPacket(&cipher, packet.data(), packet.size(), message.data(), message.size(),
                                     &length),
                  0);
        message.resize(length);
        return message;
    }

    InputCipher cipher{};
};

// Every packet length from the shortest to the longest pooled one, in one chain: GCM messages below and
// above the IV hand-over threshold, CBC packets at every padding residue and at exact block multiples.
TEST_P(InputEncryptionTest, HostDecryptsALongChainOfPackets) {
    InputSink sink(sinkCipherFor(GetParam()), kKey, kIv);
    std::vector<std::vector<uint8_t>> sent;
    for (size_t length = 9; length <= 72; ++length) {
        sent.push_back(packetOf(length, uint8_t(length)));
        std::vector<uint8_t> message = encrypt(sent.back());
        sink.acceptMessage(message.data(), message.size());
    }
    EXPECT_TRUE(sink.errors().empty()) << sink.errors().front();
    auto received = sink.packets();
    ASSERT_EQ(received.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i].packet, sent[i]) << "packet " << i;
    }
}

// Output room exactly as announced works; one byte less is refused before anything is written, and the
// chain goes on as if the refused packet had never been offered.
TEST_P(InputEncryptionTest, RefusesTooLittleRoomWithoutWritingOrBreakingTheChain) {
    InputSink sink(sinkCipherFor(GetParam()), kKey, kIv);
    for (size_t length : {12, 16, 17, 34, 40}) {
        std::vector<uint8_t> packet = packetOf(length, 7);
        const size_t room = inputMessageCapacity(GetParam(), length);
        std::vector<uint8_t> tooSmall(room - 1 + 16, 0xEE);
        size_t written = 0;
        EXPECT_EQ(encryptInputPacket(&cipher, packet.data(), length, tooSmall.data(), room - 1, &written),
                  -1);
        EXPECT_EQ(std::vector<uint8_t>(tooSmall.size(), 0xEE), tooSmall) << "length " << length;

        std::vector<uint8_t> message = encrypt(packet);
        sink.acceptMessage(message.data(), message.size());
    }
    EXPECT_TRUE(sink.errors().empty()) << sink.errors().front();
    EXPECT_EQ(sink.packets().size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Modes, InputEncryptionTest,
                         ::testing::Values(InputCipherMode::Gcm, InputCipherMode::Cbc),
                         [](const ::testing::TestParamInfo<InputCipherMode>& info) {
                             return info.param == InputCipherMode::Gcm ? "Gcm" : "Cbc";
                         });

struct FramingCase {
    InputCipherMode mode;
    size_t packetLength;
    size_t messageLength;
};

// GCM: length field + tag + ciphertext of the packet's length. CBC: length field + the packet padded to
// a multiple of 16 (nothing added to a multiple).
const FramingCase kFraming[] = {
    {InputCipherMode::Gcm, 12, 32}, {InputCipherMode::Gcm, 14, 34}, {InputCipherMode::Gcm, 36, 56},
    {InputCipherMode::Cbc, 12, 20}, {InputCipherMode::Cbc, 16, 20}, {InputCipherMode::Cbc, 17, 36},
    {InputCipherMode::Cbc, 32, 36}, {InputCipherMode::Cbc, 40, 52},
};

TEST(InputEncryptionFraming, MessageLengthAndLengthField) {
    for (const FramingCase& c : kFraming) {
        InputCipher cipher{};
        ASSERT_EQ(initInputCipher(&cipher, c.mode, kKey.data(), kIv.data()), 0);
        std::vector<uint8_t> packet = packetOf(c.packetLength, 1);
        std::vector<uint8_t> message(inputMessageCapacity(c.mode, c.packetLength));
        size_t length = 0;
        ASSERT_EQ(encryptInputPacket(&cipher, packet.data(), packet.size(), message.data(), message.size(),
                                     &length),
                  0);
        EXPECT_EQ(length, c.messageLength) << "packet " << c.packetLength;
        uint32_t field = (uint32_t(message[0]) << 24) | (uint32_t(message[1]) << 16) |
                         (uint32_t(message[2]) << 8) | message[3];
        EXPECT_EQ(field, length - 4);
        destroyInputCipher(&cipher);
    }
}

} // namespace
