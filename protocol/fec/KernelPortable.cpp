/*
 * Multiplies and XORs byte arrays one byte at a time through the product table, without vector
 * instructions, and publishes these functions as a kernel table.
 */
#include "GfTables.h"
#include "RsKernels.h"

#include <cstring>

void rsPortableMulAdd(uint8_t* y, const uint8_t* x, uint8_t c, size_t n) {
    // Multiplying by 1 changes nothing, so plain XOR avoids the lookups.
    if (c == 1) {
        for (size_t i = 0; i < n; ++i) {
            y[i] ^= x[i];
        }
        return;
    }
    const uint8_t* row = gfFilledTables.product[c];
    for (size_t i = 0; i < n; ++i) {
        y[i] ^= row[x[i]];
    }
}

void rsPortableMul(uint8_t* y, const uint8_t* x, uint8_t c, size_t n) {
    const uint8_t* row = gfFilledTables.product[c];
    for (size_t i = 0; i < n; ++i) {
        y[i] = row[x[i]];
    }
}

void rsPortableScale(uint8_t* x, uint8_t c, size_t n) {
    // Works in place because each byte is read before it is overwritten.
    rsPortableMul(x, x, c, n);
}

void rsPortableDotAdd(uint8_t* const* out, const uint8_t* const* base, int outCount, const uint8_t* const* in,
                      int inCount, const uint8_t* coefficients, size_t n) {
    // Each output starts from zeros or from its base and is written before the inputs are read, so
    // an output must not overlap an input.
    for (int k = 0; k < outCount; ++k) {
        if (base == nullptr) {
            memset(out[k], 0, n);
        } else if (out[k] != base[k]) {
            memcpy(out[k], base[k], n);
        }
        for (int j = 0; j < inCount; ++j) {
            const uint8_t c = coefficients[k * inCount + j];
            if (c != 0) {
                rsPortableMulAdd(out[k], in[j], c, n);
            }
        }
    }
}

constinit const RsKernelTable rsPortableKernels = {
    RS_FAMILY_PORTABLE, 8, &rsPortableMulAdd, &rsPortableScale, &rsPortableMul, &rsPortableDotAdd,
};
