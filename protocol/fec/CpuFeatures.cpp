#include "CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <cstdint>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)

constexpr uint64_t XCR0_SSE = 1u << 1;
constexpr uint64_t XCR0_YMM = 1u << 2;
constexpr uint64_t XCR0_OPMASK = 1u << 5;
constexpr uint64_t XCR0_ZMM_HI256 = 1u << 6;
constexpr uint64_t XCR0_HI16_ZMM = 1u << 7;

uint64_t readXcr0() {
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t{high} << 32) | low;
}

CpuFeatures detect() {
    CpuFeatures features = {};
    const unsigned highestLeaf = __get_cpuid_max(0, nullptr);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;

    bool avx = false;
    uint64_t xcr0 = 0;
    if (highestLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        features.ssse3 = ecx & (1u << 9);
        avx = ecx & (1u << 28);
        // XGETBV exists only when the OS has turned XSAVE on (OSXSAVE).
        if (ecx & (1u << 27)) {
            xcr0 = readXcr0();
        }
    }
    const bool osYmm = (xcr0 & (XCR0_SSE | XCR0_YMM)) == (XCR0_SSE | XCR0_YMM);
    const uint64_t zmmState = XCR0_SSE | XCR0_YMM | XCR0_OPMASK | XCR0_ZMM_HI256 | XCR0_HI16_ZMM;
    const bool osZmm = (xcr0 & zmmState) == zmmState;

    if (highestLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        features.avx2 = avx && osYmm && (ebx & (1u << 5));
        features.avx512f = osZmm && (ebx & (1u << 16));
        features.avx512bw = features.avx512f && (ebx & (1u << 30));
        features.gfni = ecx & (1u << 8);
    }
    return features;
}

#else

CpuFeatures detect() {
    return CpuFeatures{};
}

#endif

} // namespace

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = detect();
    return features;
}
