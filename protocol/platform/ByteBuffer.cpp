/*
 * Moves integers and raw bytes through a caller-owned memory block. The public getters go through
 * readValue and the integer putters through writeOrdered; both test the room first, then move
 * position by the width handled. A failed call leaves position alone, so sequential fields stay
 * aligned with what was really consumed.
 */
#include "ByteBuffer.h"

#include <cstring>

namespace {

// Subtracting cannot wrap while position stays at or below length, which the functions here keep;
// position + n could overflow for a large n.
bool hasRoom(const BYTE_BUFFER* buffer, uint32_t n) { return buffer->length - buffer->position >= n; }

// Reads an n-byte unsigned integer in the buffer's byte order; the caller checked the room.
uint64_t readOrdered(BYTE_BUFFER* buffer, uint32_t n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer->data + buffer->position);
    uint64_t value = 0;
    for (uint32_t i = 0; i < n; i++) {
        // The most significant byte is taken first: little-endian bytes 34 12 give index 1, then
        // 0, so value goes 0x12, 0x1234.
        uint32_t index = buffer->byteOrder == BYTE_ORDER_BIG ? i : n - 1 - i;
        value = (value << 8) | bytes[index];
    }
    buffer->position += n;
    return value;
}

bool writeOrdered(BYTE_BUFFER* buffer, uint64_t value, uint32_t n) {
    if (!hasRoom(buffer, n)) {
        return false;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(buffer->data + buffer->position);
    for (uint32_t i = 0; i < n; i++) {
        // Here i counts from the least significant byte, so the index rule is the reverse of
        // readOrdered's.
        uint32_t index = buffer->byteOrder == BYTE_ORDER_BIG ? n - 1 - i : i;
        bytes[index] = static_cast<uint8_t>(value >> (8 * i));
    }
    buffer->position += n;
    return true;
}

template <typename T> bool readValue(BYTE_BUFFER* buffer, T* value) {
    if (!hasRoom(buffer, sizeof(T))) {
        *value = 0;
        return false;
    }
    *value = static_cast<T>(readOrdered(buffer, sizeof(T)));
    return true;
}

} // namespace

void initByteBuffer(BYTE_BUFFER* buffer, char* base, uint32_t offset, uint32_t length, int32_t byteOrder) {
    buffer->data = base + offset;
    buffer->length = length;
    buffer->position = 0;
    buffer->byteOrder = byteOrder;
}

bool getU8(BYTE_BUFFER* buffer, uint8_t* value) { return readValue(buffer, value); }

bool getU16(BYTE_BUFFER* buffer, uint16_t* value) { return readValue(buffer, value); }

bool getU32(BYTE_BUFFER* buffer, uint32_t* value) { return readValue(buffer, value); }

bool getBytes(BYTE_BUFFER* buffer, char* dest, uint32_t n) {
    if (!hasRoom(buffer, n)) {
        memset(dest, 0, n);
        return false;
    }
    memcpy(dest, buffer->data + buffer->position, n);
    buffer->position += n;
    return true;
}

bool putU32(BYTE_BUFFER* buffer, uint32_t value) { return writeOrdered(buffer, value, 4); }

bool putU64(BYTE_BUFFER* buffer, uint64_t value) { return writeOrdered(buffer, value, 8); }

bool advance(BYTE_BUFFER* buffer, uint32_t n) {
    if (!hasRoom(buffer, n)) {
        return false;
    }
    buffer->position += n;
    return true;
}
