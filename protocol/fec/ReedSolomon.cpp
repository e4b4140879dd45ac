#include "ReedSolomon.h"

#include "GfTables.h"
#include "ReedSolomonTesting.h"
#include "RsKernels.h"

#include <cstdlib>
#include <cstring>

// One allocation: this record, then the p × d parity rows, then a d × d work area.
struct ReedSolomon {
    int dataShards;
    int parityShards;
    int totalShards;
    const RsKernelTable* kernels;
    uint8_t* parityRows; // row-major, parityShards rows of dataShards coefficients
    uint8_t* work;       // dataShards × dataShards bytes
};

namespace {

constexpr int MAX_SHARDS = 255;

size_t roundUp(size_t size, size_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
}

// y ^= e·x, skipping e = 0 (the kernels turn e = 1 into a plain XOR).
void multiplyAdd(const RsKernelTable& kernels, uint8_t* y, const uint8_t* x, uint8_t e, size_t n) {
    if (e != 0) {
        kernels.mulAdd(y, x, e, n);
    }
}

} // namespace

REED_SOLOMON* rsCreateWithFamily(int dataShards, int parityShards, RsKernelFamily family) {
    if (dataShards < 1 || parityShards < 1 || dataShards + parityShards > MAX_SHARDS) {
        return nullptr;
    }
    if (!rsFamilySupported(family)) {
        return nullptr;
    }
    const GfTables& gf = gfTables();
    const RsKernelTable* kernels = rsKernelTable(family);

    const size_t alignment = kernels->alignment;
    const size_t header = roundUp(sizeof(ReedSolomon), alignment);
    const size_t rowsSize = size_t(parityShards) * dataShards;
    const size_t workSize = size_t(dataShards) * dataShards;
    const size_t total = roundUp(header + rowsSize + workSize, alignment);
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(alignment, total));
    if (block == nullptr) {
        return nullptr;
    }
    memset(block, 0, total);

    auto* rs = reinterpret_cast<ReedSolomon*>(block);
    rs->dataShards = dataShards;
    rs->parityShards = parityShards;
    rs->totalShards = dataShards + parityShards;
    rs->kernels = kernels;
    rs->parityRows = block + header;
    rs->work = block + header + rowsSize;
    for (int i = 0; i < parityShards; ++i) {
        for (int j = 0; j < dataShards; ++j) {
            rs->parityRows[i * dataShards + j] = gf.inverse[(parityShards + j) ^ i];
        }
    }
    return rs;
}

REED_SOLOMON* rsCreate(int dataShards, int parityShards) {
    return rsCreateWithFamily(dataShards, parityShards, rsPreferredFamily());
}

RsKernelFamily rsCoderFamily(const REED_SOLOMON* rs) {
    return rs->kernels->family;
}

int rsSetParityRows(REED_SOLOMON* rs, const uint8_t* rows, int count) {
    if (rs == nullptr || rows == nullptr || count != rs->parityShards * rs->dataShards) {
        return -1;
    }
    memcpy(rs->parityRows, rows, size_t(count));
    return 0;
}

void rsFree(REED_SOLOMON* rs) {
    std::free(rs);
}

int rsReconstruct(REED_SOLOMON* rs, uint8_t** shards, const uint8_t* marks, int shardCount, int shardSize) {
    if (rs == nullptr || shards == nullptr || marks == nullptr || shardCount < rs->totalShards ||
        shardSize <= 0) {
        return -1;
    }
    for (int i = 0; i < rs->totalShards; ++i) {
        if (shards[i] == nullptr) {
            return -1;
        }
    }
    const int d = rs->dataShards;
    const size_t size = size_t(shardSize);
    const uint8_t* P = rs->parityRows;
    const RsKernelTable& kernels = *rs->kernels;
    const auto& product = gfFilledTables.product;
    const auto& inverse = gfFilledTables.inverse;

    // Missing data shards L and present ones K, both ascending.
    int missing[MAX_SHARDS];
    const uint8_t* present[MAX_SHARDS];
    int presentIndex[MAX_SHARDS];
    int n = 0;
    int kept = 0;
    for (int j = 0; j < d; ++j) {
        if (marks[j]) {
            missing[n++] = j;
        } else {
            presentIndex[kept] = j;
            present[kept++] = shards[j];
        }
    }
    if (n == 0) {
        return 0;
    }

    // The k-th missing shard takes the k-th present parity shard as its equation (row r_k).
    int rows[MAX_SHARDS];
    int found = 0;
    for (int i = 0; i < rs->parityShards && found < n; ++i) {
        if (!marks[d + i]) {
            rows[found++] = i;
        }
    }
    if (found < n) {
        return -1;
    }

    // The n × n system A[k][l] = P[r_k][L_l], and beside it the coefficients of the present data.
    uint8_t* A = rs->work;
    uint8_t* presentCoefficients = rs->work + n * n;
    uint8_t* targets[MAX_SHARDS];
    const uint8_t* equations[MAX_SHARDS];
    for (int k = 0; k < n; ++k) {
        const uint8_t* row = P + rows[k] * d;
        for (int l = 0; l < n; ++l) {
            A[k * n + l] = row[missing[l]];
        }
        for (int j = 0; j < kept; ++j) {
            presentCoefficients[k * kept + j] = row[presentIndex[j]];
        }
        targets[k] = shards[missing[k]];
        equations[k] = shards[d + rows[k]];
    }

    // buffer(L_k) = parity(r_k) ^ sum over present j of P[r_k][j]·data_j: the parity with the present data
    // taken out, in one pass over the shards.
    kernels.dotAdd(targets, equations, n, present, kept, presentCoefficients, size);

    // Forward elimination. The Cauchy matrix has no singular leading block, so no pivot search is done. A
    // zero pivot can only come from rows set with rsSetParityRows; it fails the block instead of handing
    // back wrong data as rebuilt.
    for (int i = 0; i < n; ++i) {
        uint8_t* pivotRow = A + i * n;
        if (pivotRow[i] == 0) {
            return -1;
        }
        const uint8_t c = inverse[pivotRow[i]];
        if (c > 1) {
            for (int col = i; col < n; ++col) {
                pivotRow[col] = product[c][pivotRow[col]];
            }
            kernels.scale(targets[i], c, size);
        }
        for (int r = i + 1; r < n; ++r) {
            uint8_t* row = A + r * n;
            const uint8_t e = row[i];
            if (e == 0) {
                continue;
            }
            for (int col = 0; col < n; ++col) {
                row[col] ^= product[e][pivotRow[col]];
            }
            multiplyAdd(kernels, targets[r], targets[i], e, size);
        }
    }

    // Back substitution.
    for (int i = n - 1; i > 0; --i) {
        for (int j = 0; j < i; ++j) {
            multiplyAdd(kernels, targets[j], targets[i], A[j * n + i], size);
        }
    }
    return 0;
}
