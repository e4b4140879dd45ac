#pragma once

// Arithmetic tables of GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D) and generator 2,
// shared by every coder of the process.

#include <cstdint>

struct GfTables {
    // product[a][b] = a·b; 0 when either factor is 0.
    alignas(64) uint8_t product[256][256];
    // inverse[a]·a = 1; inverse[0] = 0.
    alignas(64) uint8_t inverse[256];
    // Per coefficient c: bytes 0-15 hold c·x and bytes 16-31 hold c·(x << 4) for x < 16, so that
    // c·b = nibble[c][b & 15] ^ nibble[c][16 + (b >> 4)].
    alignas(64) uint8_t nibble[256][32];
    // Per coefficient c: the bit matrix for an affine byte transform (constant 0) that maps every byte x to
    // c·x. Byte k (k = 0 the lowest) has bit j set when bit (7 - k) of c·2^j is set.
    alignas(64) uint64_t affine[256];
};

// Fills the tables on the first call, safely against concurrent first calls, and returns them.
const GfTables& gfTables();

// The same tables without the first-use check, for the kernels: valid once gfTables() has returned in the
// calling thread (every coder calls it at creation).
extern const GfTables& gfFilledTables;
