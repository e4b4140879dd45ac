// Built with -mssse3 -mgfni: 128-bit affine transforms.
#include "KernelTemplates.h"

#include <immintrin.h>

namespace {

// Multiplying by a constant is linear over the bits of a byte, so one 8×8 bit matrix does it in a
// single instruction and split has nothing to prepare.
struct Ssse3Affine {
    using Vec = __m128i;
    static constexpr size_t width = 16;
    static constexpr int groupMax = 4;
    static constexpr int unroll = 2;

    static Vec load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static Vec bitXor(Vec a, Vec b) { return _mm_xor_si128(a, b); }

    using Coef = Vec;
    using Split = Vec;
    // Each 64-bit lane takes its own matrix, so both get the same one.
    static Coef coef(uint8_t c) { return _mm_set1_epi64x(static_cast<long long>(gfFilledTables.affine[c])); }
    static Split split(Vec x) { return x; }
    // Operand order matters: data first, then matrix. The 0 is the constant XORed into each
    // result.
    static Vec mul(Coef c, Split x) { return _mm_gf2p8affine_epi64_epi8(x, c, 0); }
};

} // namespace

constinit const RsKernelTable rsSsse3GfniKernels = VectorKernels<Ssse3Affine>::table(RS_FAMILY_SSSE3_GFNI);
