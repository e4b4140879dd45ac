/*
 * Checks a cursor over caller-owned bytes that reads and writes integers in a chosen byte order.
 * The tests step through small arrays and compare values, the position and the result of calls
 * that run short. A refused call must leave the position alone, so each test can go on using the
 * same buffer.
 */
#include "ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// With length 6, the first two reads take 1 + 2 bytes and leave 3, one too few for the 32-bit
// read. The expected u32 is then 0, because a refused read clears its output.
struct ReadCase {
    int32_t order;
    uint32_t length; // bytes of 00 01 02 03 04 05 06 07 visible to the buffer
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    bool u32Fits;
};

class ByteBufferReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ByteBufferReads, ReadInOrderAndRefuseShortage) {
    const ReadCase& c = GetParam();
    char bytes[] = {0, 1, 2, 3, 4, 5, 6, 7};
    BYTE_BUFFER buffer;
    initByteBuffer(&buffer, bytes, 0, c.length, c.order);

    uint8_t u8;
    ASSERT_TRUE(getU8(&buffer, &u8));
    EXPECT_EQ(u8, c.u8);
    uint16_t u16;
    ASSERT_TRUE(getU16(&buffer, &u16));
    EXPECT_EQ(u16, c.u16);
    // A preset that no row expects, so both a value read and a cleared 0 must come from getU32
    // itself.
    uint32_t u32 = 0xdeadbeef;
    uint32_t before = buffer.position;
    EXPECT_EQ(getU32(&buffer, &u32), c.u32Fits);
    EXPECT_EQ(u32, c.u32);
    if (!c.u32Fits) {
        EXPECT_EQ(buffer.position, before);
    }
}

// Bytes 01 02 read as 0x0102 in big order and as 0x0201 in little order. An order of 0 must give
// the same values as little.
INSTANTIATE_TEST_SUITE_P(BothOrders, ByteBufferReads,
                         ::testing::Values(ReadCase{BYTE_ORDER_BIG, 8, 0x00, 0x0102, 0x03040506, true},
                                           ReadCase{BYTE_ORDER_LITTLE, 8, 0x00, 0x0201, 0x06050403, true},
                                           ReadCase{0, 8, 0x00, 0x0201, 0x06050403, true},
                                           ReadCase{BYTE_ORDER_BIG, 6, 0x00, 0x0102, 0, false},
                                           ReadCase{BYTE_ORDER_LITTLE, 6, 0x00, 0x0201, 0, false}));

TEST(ByteBuffer, WholeWordInEachOrder) {
    char bytes[] = {0, 1, 2, 3};
    BYTE_BUFFER big, little;
    initByteBuffer(&big, bytes, 0, 4, BYTE_ORDER_BIG);
    initByteBuffer(&little, bytes, 0, 4, BYTE_ORDER_LITTLE);
    uint32_t value;
    ASSERT_TRUE(getU32(&big, &value));
    EXPECT_EQ(value, 0x00010203u);
    ASSERT_TRUE(getU32(&little, &value));
    EXPECT_EQ(value, 0x03020100u);
}

TEST(ByteBuffer, OffsetBytesAndAdvance) {
    char bytes[] = {9, 9, 'a', 'b', 'c', 'd'};
    BYTE_BUFFER buffer;
    // The buffer sees only the four letters. Its position counts from the offset, so it ends at 4
    // and not at 6.
    initByteBuffer(&buffer, bytes, 2, 4, BYTE_ORDER_BIG);
    char out[4];
    ASSERT_TRUE(advance(&buffer, 1));
    ASSERT_TRUE(getBytes(&buffer, out, 3));
    EXPECT_EQ(memcmp(out, "bcd", 3), 0);
    memset(out, 'x', sizeof(out));
    EXPECT_FALSE(getBytes(&buffer, out, 1));
    // The refused read has replaced the 'x' with 0.
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(advance(&buffer, 1));
    EXPECT_EQ(buffer.position, 4u);
}

TEST(ByteBuffer, WritesInEachOrderAndRefuseOverflow) {
    for (int32_t order : {BYTE_ORDER_BIG, BYTE_ORDER_LITTLE}) {
        unsigned char bytes[14];
        memset(bytes, 0xee, sizeof(bytes));
        BYTE_BUFFER buffer;
        // Of 14 bytes the buffer may use 13. The two writes take 4 + 8 = 12, so one usable byte
        // remains and neither further write fits. Bytes 12 and 13 must keep 0xee, which shows that
        // a refused write stores no part of its value.
        initByteBuffer(&buffer, reinterpret_cast<char*>(bytes), 0, 13, order);
        ASSERT_TRUE(putU32(&buffer, 0x11223344));
        ASSERT_TRUE(putU64(&buffer, 0x0102030405060708ull));
        EXPECT_FALSE(putU32(&buffer, 0xaabbccdd));
        EXPECT_FALSE(putU64(&buffer, 1));
        EXPECT_EQ(buffer.position, 12u);
        const unsigned char bigExpected[] = {0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4, 5, 6, 7, 8, 0xee, 0xee};
        const unsigned char littleExpected[] = {0x44, 0x33, 0x22, 0x11, 8, 7, 6, 5, 4, 3, 2, 1, 0xee, 0xee};
        EXPECT_EQ(memcmp(bytes, order == BYTE_ORDER_BIG ? bigExpected : littleExpected, sizeof(bytes)), 0);

        BYTE_BUFFER reader;
        initByteBuffer(&reader, reinterpret_cast<char*>(bytes), 0, 12, order);
        uint32_t value;
        ASSERT_TRUE(getU32(&reader, &value));
        EXPECT_EQ(value, 0x11223344u);
    }
}

} // namespace
