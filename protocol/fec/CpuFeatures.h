#pragma once

// The processor features the Reed-Solomon kernels depend on, as the processor reports them (CPUID) and as
// the operating system has enabled their register state (XGETBV).

struct CpuFeatures {
    bool ssse3;
    bool avx2;     // AVX and AVX2 reported, and the OS saves the YMM state
    bool avx512f;  // AVX-512F reported, and the OS saves the YMM, ZMM and opmask state
    bool avx512bw; // AVX-512BW reported, with the same state as avx512f
    bool gfni;
};

// Reads the features once per process; all false on processors other than x86.
const CpuFeatures& cpuFeatures();
