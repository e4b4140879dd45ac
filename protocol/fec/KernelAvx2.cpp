// Built with -mavx2: 256-bit nibble tables and byte shuffles.
#include "KernelTemplates.h"

#include <immintrin.h>

namespace {

// Multiplies 32 bytes at once by two 16-entry lookups. Multiplication distributes over XOR, so c·b
// is the product of the low nibble XOR the product of the high nibble.
struct Avx2Nibble {
    using Vec = __m256i;
    static constexpr size_t width = 32;
    static constexpr int groupMax = 4;
    static constexpr int unroll = 2;

    static Vec load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Vec bitXor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }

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
        // The byte shuffle looks up within each 128-bit half separately, so both halves need a
        // copy of the table.
        return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t))),
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16)))};
    }
    static Split split(Vec x) {
        const Vec mask = _mm256_set1_epi8(0x0F);
        // The shift works on 64-bit lanes and drags in bits of the neighbouring byte, which the
        // mask removes: 0xA7 gives 0x07 and 0x0A.
        return {_mm256_and_si256(x, mask), _mm256_and_si256(_mm256_srli_epi64(x, 4), mask)};
    }
    static Vec mul(const Coef& c, const Split& x) {
        return _mm256_xor_si256(_mm256_shuffle_epi8(c.low, x.low), _mm256_shuffle_epi8(c.high, x.high));
    }
};

} // namespace

constinit const RsKernelTable rsAvx2Kernels = VectorKernels<Avx2Nibble>::table(RS_FAMILY_AVX2);
