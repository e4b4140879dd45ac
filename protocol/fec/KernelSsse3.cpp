// Built with -mssse3: 128-bit nibble tables and byte shuffles.
#include "KernelTemplates.h"

#include <tmmintrin.h>

namespace {

// Multiplies 16 bytes at once by a constant c. Multiplication distributes over XOR, so c·x is
// c·(low nibble) ^ c·(high nibble << 4), and each half is one lookup in a 16-entry table.
struct Ssse3Nibble {
    using Vec = __m128i;
    static constexpr size_t width = 16;
    static constexpr int groupMax = 4;
    static constexpr int unroll = 2;

    static Vec load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static Vec bitXor(Vec a, Vec b) { return _mm_xor_si128(a, b); }

    struct Coef {
        Vec low;  // c·x for x < 16
        Vec high; // c·(x << 4) for x < 16
    };
    struct Split {
        Vec low;  // low nibbles
        Vec high; // high nibbles
    };
    static Coef coef(uint8_t c) {
        const uint8_t* t = gfFilledTables.nibble[c];
        return {load(t), load(t + 16)};
    }
    static Split split(Vec x) {
        const Vec mask = _mm_set1_epi8(0x0F);
        // The 64-bit shift drags bits across byte borders, which the mask removes: 0xA7 gives low
        // 0x07 and high 0x0A. The shuffle would return zero for an index with its top bit set.
        return {_mm_and_si128(x, mask), _mm_and_si128(_mm_srli_epi64(x, 4), mask)};
    }
    static Vec mul(const Coef& c, const Split& x) {
        return _mm_xor_si128(_mm_shuffle_epi8(c.low, x.low), _mm_shuffle_epi8(c.high, x.high));
    }
};

} // namespace

constinit const RsKernelTable rsSsse3Kernels = VectorKernels<Ssse3Nibble>::table(RS_FAMILY_SSSE3);
