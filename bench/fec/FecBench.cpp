// Rebuilding the missing data shards of video-shaped FEC blocks (1392-byte shards): our coder against
// ISA-L doing the same recovery from the same shards. Both sides pay for solving the system of the lost
// shards and applying it. ISA-L runs in two ways: one decode matrix (inverse × present-data coefficients,
// built with gf_mul) applied in one pass, and a syndrome pass followed by the inverse. A third baseline is
// ISA-L's bare kernel alone: the same decode matrix applied with tables made once, outside the loop, the
// floor of any one-pass rebuild. FecRecoverNewLoss rebuilds a different pattern of losses in every
// iteration, so that our coder solves each one; ISA-L's baselines do the same work as in FecRecover.
#include "ReedSolomon.h"

#include <benchmark/benchmark.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kShardSize = 1392;
constexpr double kFrameBudgetSeconds = 1.0 / 120; // one frame at 120 fps, 8.3 ms

// One block as the receiver holds it: every shard, host parity from ISA-L, `missing` data shards lost.
struct Block {
    int data;
    int parity;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<uint8_t*> shards;
    std::vector<uint8_t> marks;
    std::vector<uint8_t> P; // parity × data, P[i][j] = inv((parity + j) ^ i)
    std::vector<int> lost;  // missing data shards, ascending
    std::vector<int> kept;  // present data shards, ascending

    Block(int d, int p, int missing) : data(d), parity(p), buffers(d + p, std::vector<uint8_t>(kShardSize)) {
        std::mt19937 random(1234);
        for (auto& b : buffers) {
            std::generate(b.begin(), b.end(), [&] { return uint8_t(random()); });
        }
        for (auto& b : buffers) {
            shards.push_back(b.data());
        }
        P.resize(size_t(p) * d);
        for (int i = 0; i < p; ++i) {
            for (int j = 0; j < d; ++j) {
                P[i * d + j] = gf_inv(uint8_t((p + j) ^ i));
            }
        }
        std::vector<uint8_t> tables(32 * size_t(d) * p);
        ec_init_tables(d, p, P.data(), tables.data());
        ec_encode_data(kShardSize, d, p, tables.data(), shards.data(), shards.data() + d);

        std::vector<int> order(d);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        lost.assign(order.begin(), order.begin() + missing);
        std::sort(lost.begin(), lost.end());
        marks.assign(d + p, 0);
        for (int j : lost) {
            marks[j] = 1;
        }
        for (int j = 0; j < d; ++j) {
            if (!marks[j]) {
                kept.push_back(j);
            }
        }
    }
};

using Clock = std::chrono::steady_clock;

// rebuilt_MBps: megabytes of data shards rebuilt per second; frame_budget_pct: the share of one frame's
// time at 120 fps that one block takes, in percent.
void reportRates(benchmark::State& state, int missing, Clock::duration elapsed) {
    state.counters["rebuilt_MBps"] =
        benchmark::Counter(missing * kShardSize / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    const double perBlock = std::chrono::duration<double>(elapsed).count() / double(state.iterations());
    state.counters["frame_budget_pct"] = 100 * perBlock / kFrameBudgetSeconds;
}

// Marks of up to 16 patterns of `missing` lost data shards each, all different from the block's own; at
// least 5, one more than the coder keeps (fewer only where the shape has no more).
std::vector<std::vector<uint8_t>> otherPatterns(const Block& block, int missing) {
    double choices = 1;
    for (int k = 0; k < missing; ++k) {
        choices = choices * (block.data - k) / (k + 1);
    }
    const int count = int(std::min(16.0, choices - 1));
    std::mt19937 random(99);
    std::vector<std::vector<uint8_t>> patterns;
    while (int(patterns.size()) < count) {
        std::vector<int> order(block.data);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        std::vector<uint8_t> marks(block.data + block.parity, 0);
        for (int k = 0; k < missing; ++k) {
            marks[order[k]] = 1;
        }
        if (marks != block.marks && std::find(patterns.begin(), patterns.end(), marks) == patterns.end()) {
            patterns.push_back(marks);
        }
    }
    return patterns;
}

// The coder rebuilds the same pattern of losses in every iteration (as a receiver sees when the same
// shards are lost in block after block), or with newLoss a different one each time, more patterns than it
// keeps decode matrices for, so that every call solves its system.
void rebuild(benchmark::State& state, bool newLoss) {
    const int missing = int(state.range(2));
    Block block(int(state.range(0)), int(state.range(1)), missing);
    const auto patterns =
        newLoss ? otherPatterns(block, missing) : std::vector<std::vector<uint8_t>>{block.marks};
    REED_SOLOMON* rs = rsCreate(block.data, block.parity);
    size_t next = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const auto& marks = patterns[next];
        next = (next + 1) % patterns.size();
        if (rsReconstruct(rs, block.shards.data(), marks.data(), int(block.shards.size()), kShardSize) != 0) {
            state.SkipWithError("reconstruction failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    const auto elapsed = Clock::now() - start;
    rsFree(rs);
    reportRates(state, missing, elapsed);
}

void ours(benchmark::State& state) {
    rebuild(state, false);
}

void oursNewLoss(benchmark::State& state) {
    rebuild(state, true);
}

// The n × n system of the lost shards against the first n parity shards, and the rows' coefficients of
// the present data shards.
void gatherSystem(const Block& block, std::vector<uint8_t>& A, std::vector<uint8_t>& B) {
    const int n = int(block.lost.size());
    const int kept = int(block.kept.size());
    for (int k = 0; k < n; ++k) {
        for (int l = 0; l < n; ++l) {
            A[k * n + l] = block.P[k * block.data + block.lost[l]];
        }
        for (int j = 0; j < kept; ++j) {
            B[k * kept + j] = block.P[k * block.data + block.kept[j]];
        }
    }
}

// x = Ainv·parity ^ (Ainv·B)·data: row k is Ainv's row k, then (Ainv·B)'s row k.
void decodeMatrix(const std::vector<uint8_t>& Ainv, const std::vector<uint8_t>& B, int n, int d,
                  std::vector<uint8_t>& decode) {
    const int kept = d - n;
    for (int k = 0; k < n; ++k) {
        std::copy_n(&Ainv[k * n], n, &decode[k * d]);
        for (int j = 0; j < kept; ++j) {
            uint8_t sum = 0;
            for (int l = 0; l < n; ++l) {
                sum ^= gf_mul(Ainv[k * n + l], B[l * kept + j]);
            }
            decode[k * d + n + j] = sum;
        }
    }
}

// What ISA-L's usual decode works with: the system and decode matrices, their tables, and the shards it
// reads (parity first, then the kept data) and writes (the lost data).
struct IsalDecode {
    explicit IsalDecode(const Block& block)
        : n(int(block.lost.size())), d(block.data), A(n * n), Ainv(n * n), B(n * (d - n)), decode(n * d),
          tables(32 * size_t(n) * d) {
        for (int k = 0; k < n; ++k) {
            sources.push_back(block.shards[d + k]);
        }
        for (int j : block.kept) {
            sources.push_back(block.shards[j]);
        }
        for (int j : block.lost) {
            outputs.push_back(block.shards[j]);
        }
    }
    const int n;
    const int d;
    std::vector<uint8_t> A, Ainv, B, decode, tables;
    std::vector<uint8_t*> sources, outputs;
};

void isalDecodeMatrix(benchmark::State& state) {
    const int missing = int(state.range(2));
    Block block(int(state.range(0)), int(state.range(1)), missing);
    IsalDecode m(block);
    const auto start = Clock::now();
    for (auto _ : state) {
        gatherSystem(block, m.A, m.B);
        if (gf_invert_matrix(m.A.data(), m.Ainv.data(), m.n) != 0) {
            state.SkipWithError("singular");
            break;
        }
        decodeMatrix(m.Ainv, m.B, m.n, m.d, m.decode);
        ec_init_tables(m.d, m.n, m.decode.data(), m.tables.data());
        ec_encode_data(kShardSize, m.d, m.n, m.tables.data(), m.sources.data(), m.outputs.data());
        benchmark::ClobberMemory();
    }
    reportRates(state, missing, Clock::now() - start);
}

// The decode matrix of isalDecodeMatrix, built once: each iteration is ec_encode_data alone.
void isalBareKernel(benchmark::State& state) {
    const int missing = int(state.range(2));
    Block block(int(state.range(0)), int(state.range(1)), missing);
    IsalDecode m(block);
    gatherSystem(block, m.A, m.B);
    if (gf_invert_matrix(m.A.data(), m.Ainv.data(), m.n) != 0) {
        state.SkipWithError("singular");
        return;
    }
    decodeMatrix(m.Ainv, m.B, m.n, m.d, m.decode);
    ec_init_tables(m.d, m.n, m.decode.data(), m.tables.data());
    const auto start = Clock::now();
    for (auto _ : state) {
        ec_encode_data(kShardSize, m.d, m.n, m.tables.data(), m.sources.data(), m.outputs.data());
        benchmark::ClobberMemory();
    }
    reportRates(state, missing, Clock::now() - start);
}

void isalTwoPass(benchmark::State& state) {
    const int missing = int(state.range(2));
    Block block(int(state.range(0)), int(state.range(1)), missing);
    const int n = missing;
    const int d = block.data;
    const int kept = d - n;
    std::vector<uint8_t> A(n * n), Ainv(n * n), B(n * kept), syndromeMatrix(n * d);
    std::vector<uint8_t> syndromeTables(32 * size_t(n) * d), inverseTables(32 * size_t(n) * n);
    std::vector<std::vector<uint8_t>> syndromes(n, std::vector<uint8_t>(kShardSize));
    std::vector<uint8_t*> sources, syndromePointers, outputs;
    for (int k = 0; k < n; ++k) {
        sources.push_back(block.shards[d + k]);
        syndromePointers.push_back(syndromes[k].data());
    }
    for (int j : block.kept) {
        sources.push_back(block.shards[j]);
    }
    for (int j : block.lost) {
        outputs.push_back(block.shards[j]);
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        gatherSystem(block, A, B);
        if (gf_invert_matrix(A.data(), Ainv.data(), n) != 0) {
            state.SkipWithError("singular");
            break;
        }
        // s = parity ^ B·data, then x = Ainv·s
        for (int k = 0; k < n; ++k) {
            std::fill_n(&syndromeMatrix[k * d], n, 0);
            syndromeMatrix[k * d + k] = 1;
            std::copy_n(&B[k * kept], kept, &syndromeMatrix[k * d + n]);
        }
        ec_init_tables(d, n, syndromeMatrix.data(), syndromeTables.data());
        ec_encode_data(kShardSize, d, n, syndromeTables.data(), sources.data(), syndromePointers.data());
        ec_init_tables(n, n, Ainv.data(), inverseTables.data());
        ec_encode_data(kShardSize, n, n, inverseTables.data(), syndromePointers.data(), outputs.data());
        benchmark::ClobberMemory();
    }
    reportRates(state, missing, Clock::now() - start);
}

void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"data", "parity", "missing"});
    for (auto shape :
         {std::vector<int64_t>{100, 20, 1}, {100, 20, 5}, {100, 20, 20}, {30, 6, 3}, {4, 2, 2}}) {
        b->Args(shape);
    }
}

} // namespace

BENCHMARK(ours)->Name("FecRecover/Ours")->Apply(shapes);
BENCHMARK(isalDecodeMatrix)->Name("FecRecover/IsalDecodeMatrix")->Apply(shapes);
BENCHMARK(isalBareKernel)->Name("FecRecover/IsalBareKernel")->Apply(shapes);
BENCHMARK(isalTwoPass)->Name("FecRecover/IsalTwoPass")->Apply(shapes);
BENCHMARK(oursNewLoss)->Name("FecRecoverNewLoss/Ours")->Apply(shapes);
BENCHMARK(isalBareKernel)->Name("FecRecoverNewLoss/IsalBareKernel")->Apply(shapes);
BENCHMARK(isalDecodeMatrix)->Name("FecRecoverNewLoss/IsalDecodeMatrix")->Apply(shapes);
