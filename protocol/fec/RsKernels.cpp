#include "RsKernels.h"

#include "CpuFeatures.h"

bool rsFamilyRunsWith(RsKernelFamily family, const CpuFeatures& cpu) {
    if (rsKernelTable(family) == nullptr) {
        return false;
    }
    // The 512-bit byte shuffle is an AVX-512BW instruction. The 512-bit and 256-bit files are compiled
    // with flags that let the compiler use AVX2 and SSSE3 code of its own choosing, so those features are
    // required as well.
    switch (family) {
    case RS_FAMILY_AVX512_GFNI:
        return cpu.avx512f && cpu.gfni && cpu.avx2;
    case RS_FAMILY_AVX512:
        return cpu.avx512f && cpu.avx512bw && cpu.avx2;
    case RS_FAMILY_AVX2_GFNI:
        return cpu.avx2 && cpu.gfni;
    case RS_FAMILY_AVX2:
        return cpu.avx2;
    case RS_FAMILY_SSSE3_GFNI:
        return cpu.ssse3 && cpu.gfni;
    case RS_FAMILY_SSSE3:
        return cpu.ssse3;
    case RS_FAMILY_PORTABLE:
        return true;
    }
    return false;
}

bool rsFamilySupported(RsKernelFamily family) {
    return rsFamilyRunsWith(family, cpuFeatures());
}

RsKernelFamily rsBestFamilyFor(const CpuFeatures& features) {
    for (int family = RS_FAMILY_AVX512_GFNI; family < RS_FAMILY_PORTABLE; ++family) {
        if (rsFamilyRunsWith(static_cast<RsKernelFamily>(family), features)) {
            return static_cast<RsKernelFamily>(family);
        }
    }
    return RS_FAMILY_PORTABLE;
}

RsKernelFamily rsPreferredFamily() {
    static const RsKernelFamily preferred = rsBestFamilyFor(cpuFeatures());
    return preferred;
}

const RsKernelTable* rsKernelTable(RsKernelFamily family) {
    switch (family) {
#if TW_FEC_X86_KERNELS
    case RS_FAMILY_AVX512_GFNI:
        return &rsAvx512GfniKernels;
    case RS_FAMILY_AVX512:
        return &rsAvx512Kernels;
    case RS_FAMILY_AVX2_GFNI:
        return &rsAvx2GfniKernels;
    case RS_FAMILY_AVX2:
        return &rsAvx2Kernels;
    case RS_FAMILY_SSSE3_GFNI:
        return &rsSsse3GfniKernels;
    case RS_FAMILY_SSSE3:
        return &rsSsse3Kernels;
#endif
    case RS_FAMILY_PORTABLE:
        return &rsPortableKernels;
    default:
        return nullptr;
    }
}
