#pragma once

// Kernel bodies shared by the vector families. Each family's source file is compiled with its own
// instruction-set flags, defines a vector trait V and instantiates VectorKernels<V>. Everything here sits
// in an anonymous namespace so that no instantiation is shared between files: code built for one
// instruction set must never be picked by the linker for another.
//
// A trait V provides:
//   Vec, width (bytes per register), groupMax (outputs kept in registers by dotAdd), unroll (registers
//   per output and step in dotAdd, for buffers of at least that many registers),
//   load(p), store(p, v), bitXor(a, b),
//   Coef coef(c) (what multiplying by c needs), Split split(x) (the register prepared for multiplying),
//   Vec mul(Coef, Split).

#include "GfTables.h"
#include "RsKernels.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// Runs compute(offset, results) for every step of U registers over n >= U × width bytes and stores the
// G × U results (output g, register u at results[g * U + u]) at out[g] + offset. The last step ends at
// byte n and may overlap the step before it when n is not a multiple of the step; it is computed first,
// from the original bytes, and stored last, so kernels that update a buffer in place (scale, accumulate)
// stay correct.
template <class V, int G, int U, class Compute>
inline void sweepRegisters(uint8_t* const* out, size_t n, Compute compute) {
    using Vec = typename V::Vec;
    constexpr size_t width = V::width;
    constexpr size_t step = U * width;
    const size_t last = n - step;
    Vec tail[G * U];
    compute(last, tail);
    for (size_t offset = 0; offset < last; offset += step) {
        Vec result[G * U];
        compute(offset, result);
        for (int g = 0; g < G; ++g) {
            for (int u = 0; u < U; ++u) {
                V::store(out[g] + offset + u * width, result[g * U + u]);
            }
        }
    }
    for (int g = 0; g < G; ++g) {
        for (int u = 0; u < U; ++u) {
            V::store(out[g] + last + u * width, tail[g * U + u]);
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
            sweepRegisters<V, 1, 1>(out, n, [&](size_t offset, Vec* result) {
                result[0] = V::bitXor(V::load(y + offset), V::load(x + offset));
            });
            return;
        }
        const auto k = V::coef(c);
        sweepRegisters<V, 1, 1>(out, n, [&](size_t offset, Vec* result) {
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
        sweepRegisters<V, 1, 1>(out, n, [&](size_t offset, Vec* result) {
            result[0] = V::mul(k, V::split(V::load(x + offset)));
        });
    }

    static void scale(uint8_t* x, uint8_t c, size_t n) { mul(x, x, c, n); }

    // G outputs, U registers of each per step: every source register is loaded and split once per step
    // and every coefficient's tables once per U registers. Without a base the first source starts the sums
    // (inCount >= 1).
    template <int G, int U, bool HasBase>
    static void dotGroup(uint8_t* const* out, const uint8_t* const* base, const uint8_t* const* in,
                         int inCount, const uint8_t* coefficients, size_t n) {
        constexpr size_t width = V::width;
        sweepRegisters<V, G, U>(out, n, [&](size_t offset, Vec* result) {
            int first = 0;
            if constexpr (HasBase) {
                for (int g = 0; g < G; ++g) {
                    for (int u = 0; u < U; ++u) {
                        result[g * U + u] = V::load(base[g] + offset + u * width);
                    }
                }
            } else {
                typename V::Split x[U];
                for (int u = 0; u < U; ++u) {
                    x[u] = V::split(V::load(in[0] + offset + u * width));
                }
                for (int g = 0; g < G; ++g) {
                    const auto k = V::coef(coefficients[g * inCount]);
                    for (int u = 0; u < U; ++u) {
                        result[g * U + u] = V::mul(k, x[u]);
                    }
                }
                first = 1;
            }
            for (int j = first; j < inCount; ++j) {
                typename V::Split x[U];
                for (int u = 0; u < U; ++u) {
                    x[u] = V::split(V::load(in[j] + offset + u * width));
                }
                for (int g = 0; g < G; ++g) {
                    const auto k = V::coef(coefficients[g * inCount + j]);
                    for (int u = 0; u < U; ++u) {
                        result[g * U + u] = V::bitXor(result[g * U + u], V::mul(k, x[u]));
                    }
                }
            }
        });
    }

    using DotGroup = void (*)(uint8_t* const*, const uint8_t* const*, const uint8_t* const*, int,
                              const uint8_t*, size_t);

    template <int U, bool HasBase, class Sequence> struct DotGroups;

    template <int U, bool HasBase, int... G> struct DotGroups<U, HasBase, std::integer_sequence<int, G...>> {
        static constexpr DotGroup entries[] = {&dotGroup<G + 1, U, HasBase>...};
    };

    template <int U, bool HasBase>
    static void dotGroups(uint8_t* const* out, const uint8_t* const* base, int outCount,
                          const uint8_t* const* in, int inCount, const uint8_t* coefficients, size_t n) {
        constexpr int most = V::groupMax;
        const DotGroup* groups = DotGroups<U, HasBase, std::make_integer_sequence<int, most>>::entries;
        for (int k = 0; k < outCount; k += most) {
            const int count = outCount - k < most ? outCount - k : most;
            groups[count - 1](out + k, HasBase ? base + k : nullptr, in, inCount, coefficients + k * inCount,
                              n);
        }
    }

    template <bool HasBase>
    static void dotWith(uint8_t* const* out, const uint8_t* const* base, int outCount,
                        const uint8_t* const* in, int inCount, const uint8_t* coefficients, size_t n) {
        if (n >= V::unroll * V::width) {
            dotGroups<V::unroll, HasBase>(out, base, outCount, in, inCount, coefficients, n);
        } else {
            dotGroups<1, HasBase>(out, base, outCount, in, inCount, coefficients, n);
        }
    }

    static void dotAdd(uint8_t* const* out, const uint8_t* const* base, int outCount,
                       const uint8_t* const* in, int inCount, const uint8_t* coefficients, size_t n) {
        if (n < V::width || (base == nullptr && inCount == 0)) {
            rsPortableDotAdd(out, base, outCount, in, inCount, coefficients, n);
        } else if (base != nullptr) {
            dotWith<true>(out, base, outCount, in, inCount, coefficients, n);
        } else {
            dotWith<false>(out, base, outCount, in, inCount, coefficients, n);
        }
    }

    static constexpr RsKernelTable table(RsKernelFamily family) {
        return RsKernelTable{family, V::width, &mulAdd, &scale, &mul, &dotAdd};
    }
};

} // namespace
