#pragma once

// An H.264 bit reader and writer over a caller's byte buffer, most significant bit first, with the
// Exp-Golomb codes ue(v) and se(v). Reads past the end give 0 bits and writes past the end are dropped;
// both still advance the position, so that an overrun shows in overrun() afterwards. All arithmetic on
// codes is unsigned, so that hostile codes wrap instead of overflowing.
#include <cstddef>
#include <cstdint>

class Bitstream {
  public:
    Bitstream(const uint8_t* data, size_t size) : start(const_cast<uint8_t*>(data)), end(size) {}
    Bitstream(uint8_t* data, size_t size) : start(data), end(size) {}

    // n bits (0 to 32); n <= 0 gives 0.
    uint32_t readBits(int n);
    // The next 8 bits.
    uint32_t readByte();
    // ue(v): 0 after 32 leading zero bits; the zero count stops at the end of the data.
    uint32_t readUe();
    // se(v), from ue(v) k: odd k gives (k + 1) / 2, even k gives -(k / 2).
    int32_t readSe();

    // The low n bits of value (0 to 32); positions of 32 bits or more are written as 0.
    void writeBits(int n, uint64_t value);
    // ue(v) of any value up to 2^32 (the code of se(v) for INT32_MIN).
    void writeUe(uint64_t value);
    // se(v): v > 0 as ue(2v - 1), else as ue(-2v).
    void writeSe(int32_t value);

    bool byteAligned() const { return bitsLeft == 8; }
    // True once the position has moved past the last byte.
    bool overrun() const { return current > end || (current == end && bitsLeft != 8); }
    // Whole bytes from the start to the position (a partial byte counts).
    size_t bytesUsed() const { return current + (bitsLeft != 8 ? 1 : 0); }

  private:
    int readBit();
    void writeBit(int bit);
    void advance() {
        if (--bitsLeft == 0) {
            bitsLeft = 8;
            ++current;
        }
    }

    uint8_t* start;
    size_t current = 0; // index of the current byte
    size_t end;         // one past the last byte
    int bitsLeft = 8;   // bits left in the current byte, 8 down to 1
};
