#pragma once

// The multiplication kernels of the Reed-Solomon coder, one table per instruction-set family.

#include <cstddef>
#include <cstdint>

// In order of preference: the first family the processor and the operating system support is used.
enum RsKernelFamily {
    RS_FAMILY_AVX512_GFNI = 1,
    RS_FAMILY_AVX512 = 2,
    RS_FAMILY_AVX2_GFNI = 3,
    RS_FAMILY_AVX2 = 4,
    RS_FAMILY_SSSE3_GFNI = 5,
    RS_FAMILY_SSSE3 = 6,
    RS_FAMILY_PORTABLE = 7,
};

// Every kernel works on n bytes (n may be anything from 1 up, with no alignment demanded); buffers that
// are written never overlap a buffer that is read, except where a kernel says so.
struct RsKernelTable {
    RsKernelFamily family;
    size_t alignment;
    // y ^= c·x. Coefficient 1 is a plain XOR.
    void (*mulAdd)(uint8_t* y, const uint8_t* x, uint8_t c, size_t n);
    // x = c·x in place.
    void (*scale)(uint8_t* x, uint8_t c, size_t n);
    // y = c·x.
    void (*mul)(uint8_t* y, const uint8_t* x, uint8_t c, size_t n);
    // out[k] = base[k] ^ sum over j of coefficients[k * inCount + j]·in[j], for k < outCount. out[k] may be
    // base[k] itself (accumulate in place); no out buffer may overlap an in buffer. A null base stands for
    // zero buffers: out[k] = the sum alone.
    void (*dotAdd)(uint8_t* const* out, const uint8_t* const* base, int outCount, const uint8_t* const* in,
                   int inCount, const uint8_t* coefficients, size_t n);
};

struct CpuFeatures;

// The family used for new coders: chosen once per process from the processor's features.
RsKernelFamily rsPreferredFamily();

// The first family in order of preference that this build has and that runs with these features.
RsKernelFamily rsBestFamilyFor(const CpuFeatures& features);

// True when this build has the family and the features can run it.
bool rsFamilyRunsWith(RsKernelFamily family, const CpuFeatures& features);

// True when this build has the family and this processor and operating system can run it.
bool rsFamilySupported(RsKernelFamily family);

// The family's kernels, or null when this build has none for it (the vector families on other processors).
const RsKernelTable* rsKernelTable(RsKernelFamily family);

// The product-table kernels. The vector families also use them for buffers shorter than one register.
void rsPortableMulAdd(uint8_t* y, const uint8_t* x, uint8_t c, size_t n);
void rsPortableScale(uint8_t* x, uint8_t c, size_t n);
void rsPortableMul(uint8_t* y, const uint8_t* x, uint8_t c, size_t n);
void rsPortableDotAdd(uint8_t* const* out, const uint8_t* const* base, int outCount, const uint8_t* const* in,
                      int inCount, const uint8_t* coefficients, size_t n);

extern const RsKernelTable rsPortableKernels;
#if TW_FEC_X86_KERNELS
extern const RsKernelTable rsAvx512GfniKernels;
extern const RsKernelTable rsAvx512Kernels;
extern const RsKernelTable rsAvx2GfniKernels;
extern const RsKernelTable rsAvx2Kernels;
extern const RsKernelTable rsSsse3GfniKernels;
extern const RsKernelTable rsSsse3Kernels;
#endif
