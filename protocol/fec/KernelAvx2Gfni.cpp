// Built with -mavx2 -mgfni: 256-bit affine transforms.
#include "KernelTemplates.h"

#include <immintrin.h>

namespace {

// Multiplies by c as an 8×8 bit matrix applied to each byte. The GFNI multiply instruction reduces
// by 0x11B, not by the 0x11D of these tables, so it would give other products.
struct Avx2Affine {
    using Vec = __m256i;
    static constexpr size_t width = 32;
    static constexpr int groupMax = 4;
    static constexpr int unroll = 2;

    static Vec load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Vec bitXor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }

    using Coef = Vec;
    using Split = Vec;
    static Coef coef(uint8_t c) {
        return _mm256_set1_epi64x(static_cast<long long>(gfFilledTables.affine[c]));
    }
    // The transform takes whole bytes, so there is nothing to split.
    static Split split(Vec x) { return x; }
    static Vec mul(Coef c, Split x) { return _mm256_gf2p8affine_epi64_epi8(x, c, 0); }
};

} // namespace

constinit const RsKernelTable rsAvx2GfniKernels = VectorKernels<Avx2Affine>::table(RS_FAMILY_AVX2_GFNI);
