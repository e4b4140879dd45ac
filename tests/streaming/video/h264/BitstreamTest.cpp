#include "Bitstream.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// A bitstream of the given bit text ('0'/'1'), padded with zero bits to whole bytes.
std::vector<uint8_t> bits(const std::string& text) {
    std::vector<uint8_t> bytes((text.size() + 7) / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '1') {
            bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    }
    return bytes;
}

TEST(Bitstream, ExpGolombCodes) {
    struct Case {
        std::string code;
        uint32_t ue;
        int32_t se;
    };
    const Case cases[] = {
        {"1", 0, 0},
        {"010", 1, 1},
        {"011", 2, -1},
        {"00100", 3, 2},
        {"00101", 4, -2},
        // 31 leading zeros: the largest codes; they wrap into the signed range instead of overflowing.
        {std::string(31, '0') + "1" + std::string(31, '1'), 0xFFFFFFFEu, -INT32_MAX},
        {std::string(31, '0') + "1" + std::string(30, '1') + "0", 0xFFFFFFFDu, INT32_MAX},
        // 32 zeros read as 0.
        {std::string(32, '0') + "1", 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = bits(c.code);
        Bitstream ue(data.data(), data.size());
        EXPECT_EQ(ue.readUe(), c.ue) << c.code;
        Bitstream se(data.data(), data.size());
        EXPECT_EQ(se.readSe(), c.se) << c.code;
    }
}

TEST(Bitstream, WrittenCodesReadBack) {
    std::vector<uint8_t> buffer(64);
    Bitstream out(buffer.data(), buffer.size());
    const uint32_t ues[] = {0, 1, 2, 255, 65536, 0x80000000u, 0xFFFFFFFEu};
    const int32_t ses[] = {0, 1, -1, 127, -128, INT32_MAX, -INT32_MAX, INT32_MIN};
    for (uint32_t v : ues) {
        out.writeUe(v);
    }
    for (int32_t v : ses) {
        out.writeSe(v);
    }
    out.writeBits(5, 0x15);
    out.writeBits(8, 0xA5);
    ASSERT_FALSE(out.overrun());
    Bitstream in(static_cast<const uint8_t*>(buffer.data()), buffer.size());
    for (uint32_t v : ues) {
        EXPECT_EQ(in.readUe(), v);
    }
    for (int32_t v : ses) {
        // INT32_MIN's code is ue(2^32), 32 zeros: a reader takes it as 0.
        EXPECT_EQ(in.readSe(), v == INT32_MIN ? 0 : v);
        if (v == INT32_MIN) {
            in.readBits(32); // the rest of that code: 2^32 + 1 in 33 bits
            in.readBits(1);
        }
    }
    EXPECT_EQ(in.readBits(5), 0x15u);
    EXPECT_EQ(in.readByte(), 0xA5u);
}

TEST(Bitstream, PastTheEndReadsZerosAndDropsWrites) {
    uint8_t byte = 0xFF;
    Bitstream in(static_cast<const uint8_t*>(&byte), 1);
    EXPECT_EQ(in.readBits(4), 0xFu);
    EXPECT_FALSE(in.overrun());
    EXPECT_EQ(in.readBits(8), 0xF0u);
    EXPECT_TRUE(in.overrun());
    EXPECT_EQ(in.readUe(), 0u); // the zero count stops at the end

    uint8_t buffer[2] = {0, 0x5A};
    Bitstream out(buffer, 1);
    out.writeBits(12, 0xFFF);
    EXPECT_TRUE(out.overrun());
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0x5A);
}

} // namespace
