// Reads and writes integers at a running position in a chosen byte order, bounds-checked on every
// access. No lock: each buffer is used by one thread.
#pragma once

#include <cstdint>

constexpr int32_t BYTE_ORDER_LITTLE = 1;
constexpr int32_t BYTE_ORDER_BIG = 2; // any value other than 2 means little-endian

struct BYTE_BUFFER {
    char* data;      // base + offset
    uint32_t length; // bytes available from data
    uint32_t position;
    int32_t byteOrder;
};

void initByteBuffer(BYTE_BUFFER* buffer, char* base, uint32_t offset, uint32_t length, int32_t byteOrder);
// On shortage the value becomes 0, the position stays and false is returned.
bool getU8(BYTE_BUFFER* buffer, uint8_t* value);
bool getU16(BYTE_BUFFER* buffer, uint16_t* value);
bool getU32(BYTE_BUFFER* buffer, uint32_t* value);
// On shortage dest is filled with n zero bytes and false is returned.
bool getBytes(BYTE_BUFFER* buffer, char* dest, uint32_t n);
// Without room nothing is written and false is returned.
bool putU32(BYTE_BUFFER* buffer, uint32_t value);
bool putU64(BYTE_BUFFER* buffer, uint64_t value);
bool advance(BYTE_BUFFER* buffer, uint32_t n);
