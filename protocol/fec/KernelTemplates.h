#pragma once

// Kernel bodies shared by the vector families. Each family's source file is compiled with its own
// instruction-set flags, defines a vector trait V and instantiates VectorKernels<V>. Everything here sits
// in an anonymous namespace so that no instantiation is shared between files: code built for one
// instruction set must never be picked by the linker for another.
//
// A trait V provides:
//   Vec, width (bytes per register), groupMax (outputs kept in registers by dotAdd),
//   load(p), store(p, v), bitXor(a, b),
//   Coef coef(c) (what multiplying by c needs), Split split(x) (the register prepared for multiplying),
//   Vec mul(Coef, Split).

#include "GfTables.h"
#include "RsKernels.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// Runs compute(offset, results) for every register-sized step of n >= width bytes and stores the G
// results at out[g] + offset. A length that is not a multiple of the width ends with one step that
// overlaps the step before it; that step is computed first, from the original bytes, and stored last, so
// kernels that update a buffer in place (scale, accumulate) stay correct.
template <class V, int G, class Compute>
inline void sweepRegisters(uint8_t* const* out, size_t n, Compute compute) {
    using Vec = typename V::Vec;
    constexpr size_t width = V::width;
    const size_t last = n - width;
    const bool ragged = n % width != 0;
    Vec tail[G];
    if (ragged) {
        compute(last, tail);
    }
    for (size_t offset = 0; offset + width <= n; offset += width) {
        Vec result[G];
        compute(offset, result);
        for (int g = 0; g < G; ++g) {
            V::store(out[g] + offset, result[g]);
        }
    }
    if (ragged) {
        for (int g = 0; g < G; ++g) {
            V::store(out[g] + last, tail[g]);
        }
    }
}

template <class V> struct VectorKernels {
    using Vec = typename V::Vec;

    static void mulAdd(uint8_t* y, const uint8_t* x, uint8_t c, size_t n) {
        if (n < V::width) {
            rsPortableMulAdd(y, x, c, n);
            return;
        }
        uint8_t* const out[1] = {y};
        if (c == 1) {
            sweepRegisters<V, 1>(out, n, [&](size_t offset, Vec* result) {
                result[0] = V::bitXor(V::load(y + offset), V::load(x + offset));
            });
            return;
        }
        const auto k = V::coef(c);
        sweepRegisters<V, 1>(out, n, [&](size_t offset, Vec* result) {
            result[0] = V::bitXor(V::load(y + offset), V::mul(k, V::split(V::load(x + offset))));
        });
    }

    static void mul(uint8_t* y, const uint8_t* x, uint8_t c, size_t n) {
        if (n < V::width) {
            rsPortableMul(y, x, c, n);
            return;
        }
        uint8_t* const out[1] = {y};
        const auto k = V::coef(c);
        sweepRegisters<V, 1>(out, n, [&](size_t offset, Vec* result) {
            result[0] = V::mul(k, V::split(V::load(x + offset)));
        });
    }

    static void scale(uint8_t* x, uint8_t c, size_t n) { mul(x, x, c, n); }

    template <int G>
    static void dotGroup(uint8_t* const* out, const uint8_t* const* base, const uint8_t* const* in,
                         int inCount, const uint8_t* coefficients, size_t n) {
        sweepRegisters<V, G>(out, n, [&](size_t offset, Vec* result) {
            for (int g = 0; g < G; ++g) {
                result[g] = V::load(base[g] + offset);
            }
            for (int j = 0; j < inCount; ++j) {
                const auto x = V::split(V::load(in[j] + offset));
                for (int g = 0; g < G; ++g) {
                    result[g] = V::bitXor(result[g], V::mul(V::coef(coefficients[g * inCount + j]), x));
                }
            }
        });
    }

    using DotGroup = void (*)(uint8_t* const*, const uint8_t* const*, const uint8_t* const*, int,
                              const uint8_t*, size_t);

    template <class Sequence> struct DotGroups;

    template <int... G> struct DotGroups<std::integer_sequence<int, G...>> {
        static constexpr DotGroup entries[] = {&dotGroup<G + 1>...};
    };

    static void dotAdd(uint8_t* const* out, const uint8_t* const* base, int outCount,
                       const uint8_t* const* in, int inCount, const uint8_t* coefficients, size_t n) {
        if (n < V::width) {
            rsPortableDotAdd(out, base, outCount, in, inCount, coefficients, n);
            return;
        }
        const DotGroup* groups = DotGroups<std::make_integer_sequence<int, V::groupMax>>::entries;
        for (int k = 0; k < outCount; k += V::groupMax) {
            const int count = outCount - k < V::groupMax ? outCount - k : V::groupMax;
            groups[count - 1](out + k, base + k, in, inCount, coefficients + k * inCount, n);
        }
    }

    static constexpr RsKernelTable table(RsKernelFamily family, const char* name) {
        return RsKernelTable{family, name, V::width, &mulAdd, &scale, &mul, &dotAdd};
    }
};

} // namespace
