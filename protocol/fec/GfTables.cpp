/*
 * Builds the multiplication, inverse, nibble and affine tables once per process from powers and
 * logarithms of the generator 2.
 */
#include "GfTables.h"

#include <mutex>

namespace {

GfTables tables;
std::once_flag tablesFilled;

void fillTables() {
    uint8_t exponent[255];
    uint8_t logarithm[256] = {};
    unsigned value = 1;
    for (int i = 0; i < 255; ++i) {
        exponent[i] = static_cast<uint8_t>(value);
        logarithm[value] = static_cast<uint8_t>(i);
        value <<= 1;
        // Reduces by the polynomial when bit 8 appears: 0x80 doubles to 0x100, which becomes 0x1D.
        if (value & 0x100) {
            value ^= 0x11D;
        }
    }

    // Starts at 1 because 0 has no logarithm; the entries for 0 keep the zeros of static storage.
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            tables.product[a][b] = exponent[(logarithm[a] + logarithm[b]) % 255];
        }
        tables.inverse[a] = exponent[(255 - logarithm[a]) % 255];
    }

    for (int c = 0; c < 256; ++c) {
        for (int x = 0; x < 16; ++x) {
            tables.nibble[c][x] = tables.product[c][x];
            tables.nibble[c][16 + x] = tables.product[c][x << 4];
        }
        uint64_t matrix = 0;
        for (int j = 0; j < 8; ++j) {
            const uint8_t column = tables.product[c][1 << j];
            for (int k = 0; k < 8; ++k) {
                if (column & (0x80 >> k)) {
                    // For c = 1 and j = 0 the column is 0x01, which matches at k = 7 and sets bit
                    // 56.
                    matrix |= uint64_t{1} << (8 * k + j);
                }
            }
        }
        tables.affine[c] = matrix;
    }
}

} // namespace

const GfTables& gfFilledTables = tables;

const GfTables& gfTables() {
    std::call_once(tablesFilled, fillTables);
    return tables;
}
