#include "ReedSolomon.h"

#include "GfTables.h"
#include "ReedSolomonTesting.h"
#include "RsKernels.h"

#include <cstdlib>
#include <cstring>

// The rebuild of one pattern of losses is a single pass: every lost data shard is a combination of the
// parity shards used and the present data shards, with the coefficients of the decode matrix
// D = A^-1 · [I | B] (A: the parity rows used, at the lost columns; B: the same rows at the present
// columns). A block's losses tend to repeat, so the coder keeps the decode matrices of the last few
// patterns.
struct DecodeEntry {
    int lost;        // lost data shards n; 0 = empty entry
    uint8_t* key;    // the n lost data shards, then the n parity rows used, ascending
    uint8_t* matrix; // n rows of dataShards coefficients: the n parity shards, then the present data shards
};

constexpr int DECODE_ENTRIES = 4;

// One allocation: this record, the p × d parity rows, the decode entries' keys and matrices, and the area
// in which a decode matrix is solved.
struct ReedSolomon {
    int dataShards;
    int parityShards;
    int totalShards;
    int maxLost; // min(dataShards, parityShards): the most losses a block can recover from
    const RsKernelTable* kernels;
    uint8_t* parityRows; // row-major, parityShards rows of dataShards coefficients
    uint8_t* work;       // maxLost rows of maxLost + dataShards bytes
    int nextEntry;       // the entry a new pattern replaces
    DecodeEntry entries[DECODE_ENTRIES];
};

namespace {

constexpr int MAX_SHARDS = 255;

size_t roundUp(size_t size, size_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
}

void forgetDecodeMatrices(ReedSolomon* rs) {
    for (DecodeEntry& entry : rs->entries) {
        entry.lost = 0;
    }
    rs->nextEntry = 0;
}

const DecodeEntry* findDecodeMatrix(const ReedSolomon* rs, const uint8_t* key, uint8_t n) {
    for (const DecodeEntry& entry : rs->entries) {
        if (entry.lost == n && memcmp(entry.key, key, size_t(2) * n) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// Solves the decode matrix of n lost data shards (key: their indices, then the parity rows used) into a
// free or the oldest entry. Gauss-Jordan elimination on [A | I | B] without pivot search: the Cauchy
// matrix has no singular leading block, so a zero pivot can only come from rows set with
// rsSetParityRows; it returns null rather than hand back wrong data as rebuilt.
const DecodeEntry* solveDecodeMatrix(ReedSolomon* rs, const uint8_t* key, uint8_t n) {
    const int d = rs->dataShards;
    const int width = n + d;
    const uint8_t* lost = key;
    const uint8_t* rows = key + n;
    const auto& inverse = gfFilledTables.inverse;
    const RsKernelTable& kernels = *rs->kernels;
    uint8_t* M = rs->work;
    for (int k = 0; k < n; ++k) {
        const uint8_t* parity = rs->parityRows + rows[k] * d;
        uint8_t* row = M + k * width;
        int next = 0; // the next lost column
        int kept = 0;
        for (int j = 0; j < d; ++j) {
            if (next < n && lost[next] == j) {
                row[next++] = parity[j];
            } else {
                row[2 * n + kept++] = parity[j];
            }
        }
        memset(row + n, 0, size_t(n));
        row[n + k] = 1;
    }
    for (int i = 0; i < n; ++i) {
        uint8_t* pivotRow = M + i * width;
        if (pivotRow[i] == 0) {
            return nullptr;
        }
        const uint8_t c = inverse[pivotRow[i]];
        if (c > 1) {
            kernels.scale(pivotRow + i, c, size_t(width - i));
        }
        for (int r = 0; r < n; ++r) {
            uint8_t* row = M + r * width;
            if (r != i && row[i] != 0) {
                kernels.mulAdd(row + i, pivotRow + i, row[i], size_t(width - i));
            }
        }
    }

    DecodeEntry& entry = rs->entries[rs->nextEntry];
    rs->nextEntry = (rs->nextEntry + 1) % DECODE_ENTRIES;
    entry.lost = n;
    memcpy(entry.key, key, size_t(2) * n);
    for (int k = 0; k < n; ++k) {
        memcpy(entry.matrix + k * d, M + k * width + n, size_t(d));
    }
    return &entry;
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

    const int maxLost = dataShards < parityShards ? dataShards : parityShards;
    const size_t alignment = kernels->alignment;
    const size_t header = roundUp(sizeof(ReedSolomon), alignment);
    const size_t rowsSize = size_t(parityShards) * dataShards;
    const size_t keySize = size_t(2) * maxLost;
    const size_t matrixSize = size_t(maxLost) * dataShards;
    const size_t workSize = size_t(maxLost) * (maxLost + dataShards);
    const size_t total =
        roundUp(header + rowsSize + DECODE_ENTRIES * (keySize + matrixSize) + workSize, alignment);
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(alignment, total));
    if (block == nullptr) {
        return nullptr;
    }
    memset(block, 0, total);

    auto* rs = reinterpret_cast<ReedSolomon*>(block);
    rs->dataShards = dataShards;
    rs->parityShards = parityShards;
    rs->totalShards = dataShards + parityShards;
    rs->maxLost = maxLost;
    rs->kernels = kernels;
    uint8_t* next = block + header;
    rs->parityRows = next;
    next += rowsSize;
    for (DecodeEntry& entry : rs->entries) {
        entry.key = next;
        entry.matrix = next + keySize;
        next += keySize + matrixSize;
    }
    rs->work = next;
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
    forgetDecodeMatrices(rs);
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

    // The key of the pattern: the lost data shards L ascending, then for the k-th of them the k-th present
    // parity shard as its equation (row r_k). The sources of the pass: the parity shards used, then the
    // present data shards ascending, in the decode matrix's column order.
    uint8_t key[2 * MAX_SHARDS];
    const uint8_t* sources[MAX_SHARDS];
    uint8_t* targets[MAX_SHARDS];
    int n = 0;
    int kept = 0;
    for (int j = 0; j < d; ++j) {
        if (marks[j]) {
            if (n == rs->maxLost) {
                return -1;
            }
            targets[n] = shards[j];
            key[n++] = uint8_t(j);
        } else {
            sources[rs->maxLost + kept++] = shards[j];
        }
    }
    if (n == 0) {
        return 0;
    }
    int found = 0;
    for (int i = 0; i < rs->parityShards && found < n; ++i) {
        if (!marks[d + i]) {
            key[n + found] = uint8_t(i);
            sources[rs->maxLost - n + found++] = shards[d + i];
        }
    }
    if (found < n) {
        return -1;
    }

    const DecodeEntry* entry = findDecodeMatrix(rs, key, uint8_t(n));
    if (entry == nullptr) {
        entry = solveDecodeMatrix(rs, key, uint8_t(n));
        if (entry == nullptr) {
            return -1;
        }
    }
    rs->kernels->dotAdd(targets, nullptr, n, sources + rs->maxLost - n, d, entry->matrix, size_t(shardSize));
    return 0;
}
