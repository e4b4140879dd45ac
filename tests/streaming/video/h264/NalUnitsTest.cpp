/*
 * Table-driven checks of how H.264 bytes are framed and escaped. findNalUnit locates a unit
 * between start codes, nalToRbsp strips the 03 bytes that keep start codes out of a payload, and
 * rbspToNal puts them in. The size arguments work both ways: room or input length going in, bytes
 * used or produced coming back. A seeded random round trip then ties the two conversions together.
 */
#include "H264SpsRewriter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// nalEnd is exclusive, one past the unit's last byte, so the length is nalEnd - nalStart. Without
// a start code both are 0.
struct FindCase {
    const char* name;
    Bytes bytes;
    int nalStart;
    int nalEnd;
};

TEST(FindNalUnit, StartAndEndOfTheFirstUnit) {
    const FindCase cases[] = {
        {"four-byte start code", {0, 0, 0, 1, 0x67, 0xAA}, 4, 6},
        {"three-byte start code", {0, 0, 1, 0x67, 0xAA}, 3, 5},
        {"no start code", {0x67, 0xAA, 0xBB, 0xCC}, 0, 0},
        {"ends at the next start code", {0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68}, 3, 5},
        {"ends at 00 00 00", {0, 0, 1, 0x67, 0xAA, 0, 0, 0, 0x68}, 3, 5},
        {"00 00 02 does not end it", {0, 0, 1, 0x67, 0xAA, 0, 0, 2, 0x68}, 3, 9},
        {"start code after other bytes", {0xAA, 0, 0, 1, 0x67, 0x42}, 4, 6},
        {"too short for a start code", {0, 0}, 0, 0},
    };
    for (const FindCase& c : cases) {
        // Starting from -1 shows that both outputs are written even when nothing is found, where 0
        // is expected.
        int nalStart = -1;
        int nalEnd = -1;
        const int length = findNalUnit(c.bytes.data(), static_cast<int>(c.bytes.size()), &nalStart, &nalEnd);
        EXPECT_EQ(nalStart, c.nalStart) << c.name;
        EXPECT_EQ(nalEnd, c.nalEnd) << c.name;
        EXPECT_EQ(length, c.nalEnd - c.nalStart) << c.name;
    }
}

struct RbspCase {
    const char* name;
    Bytes input;
    // Capacity offered to the conversion, which can be smaller than the result needs: 4 plain
    // bytes into a room of 3 are refused.
    int room;
    int result;     // -1: refused
    Bytes expected; // when accepted
};

TEST(NalToRbsp, RemovesEmulationPreventionBytes) {
    const RbspCase cases[] = {
        {"00 00 03 00 reads as 00 00 00", {0x67, 0, 0, 3, 0}, 8, 4, {0x67, 0, 0, 0}},
        {"00 00 03 03 keeps the second 03", {0x67, 0, 0, 3, 3}, 8, 4, {0x67, 0, 0, 3}},
        {"00 00 03 04 is refused", {0x67, 0, 0, 3, 4}, 8, -1, {}},
        {"a final 00 00 03 drops the 03", {0x67, 0, 0, 3}, 8, 3, {0x67, 0, 0}},
        {"00 00 00 is refused", {0x67, 0, 0, 0, 5}, 8, -1, {}},
        {"00 00 01 is refused", {0x67, 0, 0, 1}, 8, -1, {}},
        {"00 00 02 is refused", {0x67, 0, 0, 2}, 8, -1, {}},
        {"no room", {0x67, 1, 2, 3}, 3, -1, {}},
    };
    for (const RbspCase& c : cases) {
        int nalSize = static_cast<int>(c.input.size());
        Bytes out(static_cast<size_t>(c.room));
        int rbspSize = c.room;
        const int result = H264SpsRewriter::nalToRbsp(c.input.data(), &nalSize, out.data(), &rbspSize);
        EXPECT_EQ(result, c.result) << c.name;
        if (c.result >= 0) {
            // The input size reports bytes consumed, dropped 03 included: 67 00 00 03 consumes 4
            // and yields 3.
            EXPECT_EQ(nalSize, static_cast<int>(c.input.size())) << c.name;
            EXPECT_EQ(rbspSize, c.result) << c.name;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + result), c.expected) << c.name;
        }
    }
}

TEST(RbspToNal, InsertsEmulationPreventionBytesBehindALeadingZero) {
    const RbspCase cases[] = {
        {"00 00 01 becomes 00 00 03 01", {0x67, 0, 0, 1}, 16, 6, {0, 0x67, 0, 0, 3, 1}},
        {"00 00 04 is copied", {0x67, 0, 0, 4}, 16, 5, {0, 0x67, 0, 0, 4}},
        {"a zero run gets a 03 every two zeros", {0, 0, 0, 0}, 16, 6, {0, 0, 0, 3, 0, 0}},
        {"no room for the inserted byte", {0x67, 0, 0, 1}, 5, -1, {}},
        {"no room at all", {0x67}, 0, -1, {}},
    };
    for (const RbspCase& c : cases) {
        // The spare byte keeps the vector non-empty, so data() is a real pointer even when the
        // room is 0.
        Bytes out(static_cast<size_t>(c.room) + 1);
        int nalSize = c.room;
        const int result = H264SpsRewriter::rbspToNal(c.input.data(), static_cast<int>(c.input.size()),
                                                      out.data(), &nalSize);
        EXPECT_EQ(result, c.result) << c.name;
        if (c.result >= 0) {
            EXPECT_EQ(nalSize, c.result) << c.name;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + result), c.expected) << c.name;
        }
    }
}

// Any RBSP that ends in a non-zero byte (as trailing bits do) comes back from its NAL form unchanged.
TEST(RbspToNal, NalToRbspUndoesIt) {
    // A fixed seed gives the same 500 inputs on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        Bytes rbsp(1 + random() % 64);
        for (uint8_t& byte : rbsp) {
            // About 11 bytes in 15 come out as 0 and the others lie in 1 to 4, so runs of zeros
            // followed by values on both sides of the escaping limit (03 escaped, 04 not) are
            // frequent.
            byte = random() % 3 == 0 ? static_cast<uint8_t>(random() % 5) : 0;
        }
        rbsp.back() = 0x80;
        // Enough for the worst case: one leading zero, n bytes and at most one 03 per two of them.
        Bytes nal(rbsp.size() * 2 + 1);
        int nalSize = static_cast<int>(nal.size());
        ASSERT_GT(
            H264SpsRewriter::rbspToNal(rbsp.data(), static_cast<int>(rbsp.size()), nal.data(), &nalSize), 0);
        Bytes back(rbsp.size());
        // The leading zero that rbspToNal puts in front is no part of the unit, so reading starts
        // at nal + 1 with one byte less.
        int unitSize = nalSize - 1;
        int backSize = static_cast<int>(back.size());
        ASSERT_EQ(H264SpsRewriter::nalToRbsp(nal.data() + 1, &unitSize, back.data(), &backSize),
                  static_cast<int>(rbsp.size()));
        EXPECT_EQ(back, rbsp);
    }
}

} // namespace
