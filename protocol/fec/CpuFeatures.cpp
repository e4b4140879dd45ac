/*
 * Reads the raw CPUID and XGETBV words once and turns them into feature flags. Reading and
 * interpreting are separate steps, so cpuFeaturesFrom depends on nothing but its argument and can
 * be given made-up words.
 */
#include "CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr uint32_t LEAF1_SSSE3 = 1u << 9;
constexpr uint32_t LEAF1_OSXSAVE = 1u << 27;
constexpr uint32_t LEAF1_AVX = 1u << 28;
constexpr uint32_t LEAF7_AVX2 = 1u << 5;
constexpr uint32_t LEAF7_AVX512F = 1u << 16;
constexpr uint32_t LEAF7_AVX512BW = 1u << 30;
constexpr uint32_t LEAF7_GFNI = 1u << 8;

constexpr uint64_t XCR0_SSE = 1u << 1;
constexpr uint64_t XCR0_YMM = 1u << 2;
constexpr uint64_t XCR0_OPMASK = 1u << 5;
constexpr uint64_t XCR0_ZMM_HI256 = 1u << 6;
constexpr uint64_t XCR0_HI16_ZMM = 1u << 7;

#if defined(__x86_64__) || defined(__i386__)

CpuidWords readWords() {
    CpuidWords words = {};
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaves above the highest supported one return meaningless data, so each read below is
    // guarded and skipped words stay 0.
    words.highestLeaf = __get_cpuid_max(0, nullptr);
    if (words.highestLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        words.leaf1Ecx = ecx;
        // XGETBV exists only when the OS has turned XSAVE on.
        if (ecx & LEAF1_OSXSAVE) {
            uint32_t low = 0;
            uint32_t high = 0;
            __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
            words.xcr0 = (uint64_t{high} << 32) | low;
        }
    }
    if (words.highestLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        words.leaf7Ebx = ebx;
        words.leaf7Ecx = ecx;
    }
    return words;
}

#endif

} // namespace

CpuFeatures cpuFeaturesFrom(const CpuidWords& words) {
    CpuFeatures features = {};
    if (words.highestLeaf < 1) {
        return features;
    }
    features.ssse3 = words.leaf1Ecx & LEAF1_SSSE3;
    if (words.highestLeaf < 7) {
        return features;
    }
    // Without OSXSAVE the xcr0 word means nothing; taking it as 0 turns the AVX2 and AVX-512 flags
    // off.
    const uint64_t xcr0 = (words.leaf1Ecx & LEAF1_OSXSAVE) ? words.xcr0 : 0;
    const uint64_t ymmState = XCR0_SSE | XCR0_YMM;
    const uint64_t zmmState = ymmState | XCR0_OPMASK | XCR0_ZMM_HI256 | XCR0_HI16_ZMM;
    // All bits of a mask must be set. The YMM mask is 0x06 and the ZMM mask 0xE6, so an xcr0 of
    // 0x07 allows AVX2 but not AVX-512.
    const bool osYmm = (xcr0 & ymmState) == ymmState;
    const bool osZmm = (xcr0 & zmmState) == zmmState;

    features.avx2 = osYmm && (words.leaf1Ecx & LEAF1_AVX) && (words.leaf7Ebx & LEAF7_AVX2);
    features.avx512f = osZmm && (words.leaf7Ebx & LEAF7_AVX512F);
    features.avx512bw = features.avx512f && (words.leaf7Ebx & LEAF7_AVX512BW);
    // The processor's bit alone, with no check of register state: 256-bit or 512-bit use also
    // needs avx2 or avx512f.
    features.gfni = words.leaf7Ecx & LEAF7_GFNI;
    return features;
}

const CpuFeatures& cpuFeatures() {
#if defined(__x86_64__) || defined(__i386__)
    // Initialization of a local static is thread-safe, so concurrent first calls are fine.
    static const CpuFeatures features = cpuFeaturesFrom(readWords());
#else
    static const CpuFeatures features = {};
#endif
    return features;
}
