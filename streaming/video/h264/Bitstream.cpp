/*
 * Moves through the buffer with one shared position, a byte index and the bits left in that byte.
 * readBit and writeBit touch memory only inside the buffer but advance regardless; the longer
 * codes are built on them, with a shortcut for aligned whole bytes.
 */
#include "Bitstream.h"

int Bitstream::readBit() {
    int bit = 0;
    if (current < end) {
        bit = (start[current] >> (bitsLeft - 1)) & 1;
    }
    advance();
    return bit;
}

uint32_t Bitstream::readBits(int n) {
    if (n <= 0) {
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < n && i < 32; ++i) {
        value = (value << 1) | static_cast<uint32_t>(readBit());
    }
    return value;
}

uint32_t Bitstream::readByte() {
    if (byteAligned() && current < end) {
        return start[current++];
    }
    return readBits(8);
}

// The bits 00101 have two leading zeros, then the 1 that ends the loop, then 01: (4 - 1) + 1 = 4.
uint32_t Bitstream::readUe() {
    int zeros = 0;
    while (zeros < 32 && !overrun() && readBit() == 0) {
        ++zeros;
    }
    if (zeros >= 32) {
        return 0;
    }
    // At most 2^31 - 1 + 2^31 - 1: fits.
    return ((1u << zeros) - 1u) + readBits(zeros);
}

int32_t Bitstream::readSe() {
    const uint32_t k = readUe();
    if (k & 1u) {
        return static_cast<int32_t>((k >> 1) + 1u);
    }
    return static_cast<int32_t>(0u - (k >> 1));
}

void Bitstream::writeBit(int bit) {
    if (current < end) {
        const uint8_t mask = static_cast<uint8_t>(1u << (bitsLeft - 1));
        start[current] = bit ? (start[current] | mask) : (start[current] & ~mask);
    }
    advance();
}

void Bitstream::writeBits(int n, uint64_t value) {
    if (n == 8 && byteAligned() && current < end) {
        start[current++] = static_cast<uint8_t>(value);
        return;
    }
    for (int i = n - 1; i >= 0; --i) {
        writeBit(i < 32 ? static_cast<int>((value >> i) & 1u) : 0);
    }
}

// Mirrors readUe: 4 becomes w = 5, binary 101 with length 3, written after two zeros as 00101.
void Bitstream::writeUe(uint64_t value) {
    const uint64_t w = value + 1;
    int length = 0;
    while (length < 64 && (w >> length) != 0) {
        ++length;
    }
    for (int i = 0; i < length - 1; ++i) {
        writeBit(0);
    }
    for (int i = length - 1; i >= 0; --i) {
        writeBit(static_cast<int>((w >> i) & 1u));
    }
}

void Bitstream::writeSe(int32_t value) {
    // Widened because doubling can overflow 32 bits: INT32_MIN gives 2^32.
    const int64_t v = value;
    writeUe(v > 0 ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v));
}
