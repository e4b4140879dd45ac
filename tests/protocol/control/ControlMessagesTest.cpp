// Message tables by host version, the client payloads and the unencrypted framings.
#include "control/ControlMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One host version with the table name and flags expected for it. The fourth version number is the
// build: in the rows below a build of -1 goes with extendedHost true and a build of 0 with false.
struct VariantCase {
    int version[4];
    const char* table;
    bool overTcp;
    bool encrypted;
    bool idrByStartA;
    bool periodicStatus;
    bool extendedHost;
};

class ControlVariantTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(ControlVariantTest, VersionSelectsTableAndFlags) {
    const VariantCase& c = GetParam();
    CONTROL_STREAM_VARIANT v = selectControlStreamVariant(c.version);
    EXPECT_STREQ(v.table->name, c.table);
    EXPECT_EQ(v.overTcp, c.overTcp);
    EXPECT_EQ(v.encrypted, c.encrypted);
    EXPECT_EQ(v.idrByStartA, c.idrByStartA);
    EXPECT_EQ(v.periodicStatus, c.periodicStatus);
    EXPECT_EQ(v.extendedHost, c.extendedHost);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ControlVariantTest,
    ::testing::Values(VariantCase{{3, 0, 0, 0}, "generation 3", true, false, true, false, false},
                      VariantCase{{4, 1, 0, 0}, "generation 4", true, false, true, false, false},
                      VariantCase{{5, 0, 0, 0}, "generation 5", false, false, false, false, false},
                      // Generations below 5 go over TCP even with the generation-7 table.
                      VariantCase{{1, 0, 0, 0}, "generation 7", true, false, false, false, false},
                      VariantCase{{6, 9, 999, 0}, "generation 7", false, false, false, false, false},
                      VariantCase{{7, 0, 999, 0}, "generation 7", false, false, false, false, false},
                      VariantCase{{7, 1, 414, 0}, "generation 7", false, false, false, false, false},
                      VariantCase{{7, 1, 415, 0}, "generation 7", false, false, false, true, false},
                      VariantCase{{7, 1, 430, 0}, "generation 7", false, false, false, true, false},
                      VariantCase{{7, 1, 431, 0}, "encrypted", false, true, true, true, false},
                      VariantCase{{7, 1, 431, -1}, "encrypted", false, true, true, true, true},
                      VariantCase{{7, 2, 0, 0}, "encrypted", false, true, true, true, false},
                      VariantCase{{8, 0, 0, 0}, "encrypted", false, true, true, true, false},
                      VariantCase{{5, 0, 0, -1}, "generation 5", false, false, false, false, true}));

// Each table is an array indexed by message kind. A kind that a generation has no message for
// holds CONTROL_TYPE_NONE, so the rows check absent kinds as well as codes that change, such as
// input data moving from 0x0207 to 0x0206.
TEST(ControlTablesTest, TypeCodesOfEachGeneration) {
    struct Row {
        int version[4];
        CONTROL_MESSAGE_KIND kind;
        int32_t type;
    };
    const Row rows[] = {
        {{3, 0, 0, 0}, CONTROL_START_A, 0x1407},
        {{3, 0, 0, 0}, CONTROL_START_B, 0x1410},
        {{3, 0, 0, 0}, CONTROL_INPUT_DATA, CONTROL_TYPE_NONE},
        {{4, 0, 0, 0}, CONTROL_LOSS_STATS, 0x060A},
        {{4, 0, 0, 0}, CONTROL_RUMBLE, CONTROL_TYPE_NONE},
        {{5, 0, 0, 0}, CONTROL_INPUT_DATA, 0x0207},
        {{5, 0, 0, 0}, CONTROL_TERMINATION, CONTROL_TYPE_NONE},
        {{7, 1, 0, 0}, CONTROL_INPUT_DATA, 0x0206},
        {{7, 1, 0, 0}, CONTROL_TERMINATION, 0x0100},
        {{7, 1, 0, 0}, CONTROL_ADAPTIVE_TRIGGERS, CONTROL_TYPE_NONE},
        {{7, 1, 431, 0}, CONTROL_START_A, 0x0302},
        {{7, 1, 431, 0}, CONTROL_TERMINATION, 0x0109},
        {{7, 1, 431, 0}, CONTROL_CONTROLLER_LED, 0x5502},
        {{7, 1, 431, 0}, CONTROL_ADAPTIVE_TRIGGERS, 0x5503},
    };
    for (const Row& row : rows) {
        CONTROL_STREAM_VARIANT v = selectControlStreamVariant(row.version);
        EXPECT_EQ(v.table->types[row.kind], row.type) << v.table->name << " kind " << row.kind;
    }
}

// Two lowercase digits per byte, high half first, in memory order. A little-endian 0x0606 followed
// by length 3 therefore reads "06060300", and a length of 0 gives an empty string.
std::string hex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

TEST(ControlPayloadsTest, ClientPayloadBytes) {
    int gen3[4] = {3, 0, 0, 0};
    int gen7[4] = {7, 1, 431, 0};
    struct Row {
        const char* name;
        size_t (*build)(uint8_t*);
        const char* expected;
    };
    // These are static so that the lambdas below can use them without a capture. Only a lambda
    // that captures nothing converts to the plain function pointer in Row::build.
    static CONTROL_STREAM_VARIANT v3 = selectControlStreamVariant(gen3);
    static CONTROL_STREAM_VARIANT v7 = selectControlStreamVariant(gen7);
    // Integers are little-endian. The invalidation row ends its range at 0x100000002 to show that
    // the upper 32 bits survive: 02000000 01000000. The loss statistics take 32 bytes, with the
    // frame number as a 64-bit value at offset 12.
    const Row rows[] = {
        {"start A", [](uint8_t* out) { return buildStartAPayload(out); }, "0000"},
        {"start B, generation 3", [](uint8_t* out) { return buildStartBPayload(v3, out); },
         "0000000000000000000000000a000000"},
        {"start B", [](uint8_t* out) { return buildStartBPayload(v7, out); }, "00"},
        {"invalidate", [](uint8_t* out) { return buildInvalidateRefFramesPayload(5, 0x100000002ull, out); },
         "0500000000000000"
         "0200000001000000"
         "0000000000000000"},
        {"loss statistics", [](uint8_t* out) { return buildLossStatsPayload(0x01020304, out); },
         "0000000032000000e8030000"
         "0403020100000000"
         "000000000000000014000000"},
        {"periodic status", [](uint8_t* out) { return buildPeriodicStatusPayload(out); }, "0400000000000000"},
        {"LTR acknowledgement", [](uint8_t* out) { return buildLtrAckPayload(0x11223344, out); },
         "4433221100000000"},
    };
    for (const Row& row : rows) {
        // The builders get no buffer size, so this constant has to cover the longest payload, 32
        // bytes for the loss statistics.
        uint8_t out[CONTROL_MAX_FIXED_PAYLOAD];
        size_t length = row.build(out);
        EXPECT_EQ(hex(out, length), row.expected) << row.name;
    }
}

// The range starts at lastSeen - 32 but stops at 0 instead of wrapping: 31 and 32 give 0, 33 gives
// 1, 100 gives 68. Both ends are inclusive.
TEST(ControlPayloadsTest, IdrRangeCoversThe32FramesBeforeTheLastSeen) {
    struct Row {
        uint32_t lastSeen;
        uint64_t first;
        uint64_t last;
    };
    for (const Row& row : {Row{0, 0, 0}, Row{10, 0, 10}, Row{31, 0, 31}, Row{32, 0, 32}, Row{33, 1, 33},
                           Row{100, 68, 100}, Row{0xFFFFFFFF, 0xFFFFFFDF, 0xFFFFFFFF}}) {
        uint64_t first;
        uint64_t last;
        idrRequestRange(row.lastSeen, &first, &last);
        EXPECT_EQ(first, row.first) << row.lastSeen;
        EXPECT_EQ(last, row.last) << row.lastSeen;
    }
}

TEST(ControlFramingTest, TcpAndPlainFraming) {
    const uint8_t payload[] = {0xAA, 0xBB, 0xCC};
    uint8_t out[16];
    // The framing call finishes before the body of hex runs, so out is already filled when it is
    // read. TCP framing is type, payload length, payload; the plain framing further down leaves
    // out the length.
    EXPECT_EQ(hex(out, frameTcpControlMessage(0x0606, payload, sizeof(payload), out)), "06060300aabbcc");
    EXPECT_EQ(hex(out, frameTcpControlMessage(0x0609, nullptr, 0, out)), "09060000");
    EXPECT_EQ(hex(out, framePlainControlMessage(0x0206, payload, sizeof(payload), out)), "0602aabbcc");

    // One byte over the limit must return 0, while the limit itself must still fit. room is sized
    // for the longer message, so neither call can write past it.
    std::vector<uint8_t> tooLong(CONTROL_TCP_MAX_PAYLOAD + 1);
    std::vector<uint8_t> room(tooLong.size() + CONTROL_TCP_HEADER_LENGTH);
    EXPECT_EQ(frameTcpControlMessage(1, tooLong.data(), tooLong.size(), room.data()), 0u);
    EXPECT_EQ(frameTcpControlMessage(1, tooLong.data(), CONTROL_TCP_MAX_PAYLOAD, room.data()),
              CONTROL_TCP_MAX_PAYLOAD + CONTROL_TCP_HEADER_LENGTH);
}

} // namespace
