// Built with -mavx512f -mgfni: 512-bit affine transforms. The 512-bit affine instruction needs only
// AVX-512F and GFNI; the compiler's intrinsic for it also demands AVX-512BW, so it is written out here.
#include "KernelTemplates.h"

#include <immintrin.h>

namespace {

struct Avx512Affine {
    using Vec = __m512i;
    static constexpr size_t width = 64;
    static constexpr int groupMax = 8;
    static constexpr int unroll = 2;

    static Vec load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    static void store(uint8_t* p, Vec v) { _mm512_storeu_si512(p, v); }
    static Vec bitXor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }

    using Coef = Vec;
    using Split = Vec;
    static Coef coef(uint8_t c) {
        return _mm512_set1_epi64(static_cast<long long>(gfFilledTables.affine[c]));
    }
    static Split split(Vec x) { return x; }
    static Vec mul(Coef c, Split x) {
        Vec result;
        __asm__("vgf2p8affineqb $0, %2, %1, %0" : "=v"(result) : "v"(x), "v"(c));
        return result;
    }
};

} // namespace

constinit const RsKernelTable rsAvx512GfniKernels = VectorKernels<Avx512Affine>::table(RS_FAMILY_AVX512_GFNI);
