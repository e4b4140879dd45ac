#include "rtsp/RtspEncryptedFrame.h"

#include "CallbackRecorder.h"
#include "CoreLog.h"
#include "RtspWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using twtest::AesKey;
using twtest::CallbackRecorder;

namespace {

const AesKey kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                     0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

struct Contexts {
    std::unique_ptr<CIPHER_CONTEXT, decltype(&destroyCipherContext)> context{createCipherContext(),
                                                                             destroyCipherContext};
};

class RtspEncryptedFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CallbackRecorder::instance().reset();
        setCoreLogSink(CallbackRecorder::instance().connectionCallbacks().onLog);
    }
    void TearDown() override { setCoreLogSink(nullptr); }

    // Opens a frame with the product; the plaintext, or nullopt.
    std::optional<std::string> open(const std::string& frame) {
        std::unique_ptr<char[]> plaintext;
        size_t length = 0;
        if (!openRtspResponseFrame(contexts.context.get(), kKey.data(), frame.data(), frame.size(),
                                   &plaintext, &length)) {
            EXPECT_EQ(plaintext, nullptr);
            return std::nullopt;
        }
        return std::string(plaintext.get(), length);
    }

    Contexts contexts;
};

TEST_F(RtspEncryptedFrameTest, RequestFramesOpenOnTheHostSide) {
    // One context keeps its key; every frame carries its own IV.
    for (uint32_t sequence : {1u, 2u, 0x01020304u}) {
        std::string text =
            "OPTIONS rtsp://127.0.0.1:48010 RTSP/1.0\r\nCSeq: " + std::to_string(sequence) + "\r\n\r\n";
        std::unique_ptr<char[]> frame;
        size_t length = 0;
        ASSERT_TRUE(sealRtspRequestFrame(contexts.context.get(), kKey.data(), sequence, text.data(),
                                         text.size(), &frame, &length));
        ASSERT_EQ(length, 24 + text.size());
        std::string bytes(frame.get(), length);
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x80);
        std::optional<twtest::OpenedRtspFrame> opened = twtest::openRtspFrame(kKey, 'C', bytes);
        ASSERT_TRUE(opened) << "sequence " << sequence;
        EXPECT_EQ(opened->sequenceNumber, sequence);
        EXPECT_EQ(opened->plaintext, text);
        // A request frame is not a valid response frame: the IVs differ by direction.
        EXPECT_FALSE(twtest::openRtspFrame(kKey, 'H', bytes));
    }
}

TEST_F(RtspEncryptedFrameTest, ResponseFramesOpen) {
    for (uint32_t sequence : {0u, 7u, 0xfffffffeu}) {
        std::string text = "RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\nbody";
        EXPECT_EQ(open(twtest::sealRtspFrame(kKey, sequence, 'H', text)), text);
    }
}

struct RejectCase {
    const char* name;
    std::function<std::string()> frame;
    const char* log;
};

std::string sealed(size_t plaintextLength) {
    return twtest::sealRtspFrame(kKey, 3, 'H', std::string(plaintextLength, 'r'));
}

std::string withLengthField(std::string frame, uint32_t field) {
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<char>(field >> (24 - 8 * i));
    }
    return frame;
}

class RejectedFrameTest : public RtspEncryptedFrameTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(RejectedFrameTest, IsRefusedWithItsReason) {
    EXPECT_EQ(open(GetParam().frame()), std::nullopt);
    std::vector<std::string> lines = CallbackRecorder::instance().logLines();
    EXPECT_EQ(lines, std::vector<std::string>{GetParam().log});
}

const RejectCase kRejectCases[] = {
    {"Empty", [] { return std::string(); }, "RTSP encrypted header too small"},
    {"HeaderOnly", [] { return sealed(0); }, "RTSP encrypted header too small"},
    {"TopBitClear", [] { return withLengthField(sealed(40), 40); }, "Rejecting unencrypted RTSP message"},
    {"Partial", [] { return withLengthField(sealed(96), 0x80000000u | 100); },
     "Rejecting partial encrypted RTSP message"},
    {"Excess", [] { return withLengthField(sealed(106), 0x80000000u | 100); },
     "Rejecting encrypted RTSP message with excess data"},
    {"HugeLengthField", [] { return withLengthField(sealed(40), 0xffffffffu); },
     "Rejecting partial encrypted RTSP message"},
    {"FlippedTag",
     [] {
         std::string frame = sealed(40);
         frame[8 + 5] ^= 0x01;
         return frame;
     },
     "Failed to decrypt RTSP response"},
    {"FlippedCiphertext",
     [] {
         std::string frame = sealed(40);
         frame[30] ^= 0x40;
         return frame;
     },
     "Failed to decrypt RTSP response"},
    {"WrongSequenceNumber",
     [] {
         std::string frame = sealed(40);
         frame[7] ^= 0x01;
         return frame;
     },
     "Failed to decrypt RTSP response"},
    {"RequestDirection", [] { return twtest::sealRtspFrame(kKey, 3, 'C', std::string(40, 'r')); },
     "Failed to decrypt RTSP response"},
};

INSTANTIATE_TEST_SUITE_P(Table, RejectedFrameTest, ::testing::ValuesIn(kRejectCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
