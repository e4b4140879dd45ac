#pragma once

// The processor features the Reed-Solomon kernels depend on, as the processor reports them (CPUID) and as
// the operating system has enabled their register state (XGETBV).

#include <cstdint>

struct CpuFeatures {
    bool ssse3;
    bool avx2;     // AVX and AVX2 reported, and the OS saves the YMM state
    bool avx512f;  // AVX-512F reported, and the OS saves the YMM, ZMM and opmask state
    bool avx512bw; // AVX-512BW reported, with the same state as avx512f
    bool gfni;
};

// The raw words the features come from.
struct CpuidWords {
    unsigned highestLeaf; // CPUID leaf 0 EAX
    uint32_t leaf1Ecx;
    uint32_t leaf7Ebx; // leaf 7 sub-leaf 0; ignored unless highestLeaf >= 7
    uint32_t leaf7Ecx;
    uint64_t xcr0; // XGETBV(0); ignored unless leaf 1 reports OSXSAVE
};

// The features these words describe.
CpuFeatures cpuFeaturesFrom(const CpuidWords& words);

// This processor's features, read once per process; all false on processors other than x86.
const CpuFeatures& cpuFeatures();
