// Built with -mavx512f -mavx512bw: 512-bit nibble tables and byte shuffles (the 512-bit byte shuffle is an
// AVX-512BW instruction).
#include "KernelTemplates.h"

#include <immintrin.h>

namespace {

struct Avx512Nibble {
    using Vec = __m512i;
    static constexpr size_t width = 64;
    static constexpr int groupMax = 8;
    static constexpr int unroll = 2;
    // The zero-masking forms with every lane selected: GCC 12 reports a false "may be used uninitialized"
    // inside the plain forms of these two intrinsics.
    static constexpr __mmask16 ALL_DWORDS = 0xFFFF;
    static constexpr __mmask8 ALL_QWORDS = 0xFF;

    static Vec load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    static void store(uint8_t* p, Vec v) { _mm512_storeu_si512(p, v); }
    static Vec bitXor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }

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
        return {
            _mm512_maskz_broadcast_i32x4(ALL_DWORDS, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t))),
            _mm512_maskz_broadcast_i32x4(ALL_DWORDS,
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16)))};
    }
    static Split split(Vec x) {
        const Vec mask = _mm512_set1_epi8(0x0F);
        return {_mm512_and_si512(x, mask), _mm512_and_si512(_mm512_maskz_srli_epi64(ALL_QWORDS, x, 4), mask)};
    }
    static Vec mul(const Coef& c, const Split& x) {
        return _mm512_xor_si512(_mm512_shuffle_epi8(c.low, x.low), _mm512_shuffle_epi8(c.high, x.high));
    }
};

} // namespace

constinit const RsKernelTable rsAvx512Kernels = VectorKernels<Avx512Nibble>::table(RS_FAMILY_AVX512);
