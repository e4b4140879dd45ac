#pragma once

// Reed-Solomon erasure decoder over GF(2^8) for the host's video and audio FEC blocks: a block is dataShards
// data shards followed by parityShards parity shards; parity shard i is the sum over data shards j of
// P[i][j]·data_j with the Cauchy matrix P[i][j] = inv((parityShards + j) ^ i). The client only rebuilds
// missing data shards; it never computes parity.

#include <cstdint>

typedef struct ReedSolomon REED_SOLOMON;

// A coder for blocks of dataShards + parityShards shards, or null unless 1 <= dataShards <= 255,
// 1 <= parityShards <= 255 and dataShards + parityShards <= 255, or when memory runs out. The vector
// kernels are chosen from the processor's features. The coder keeps the decode matrices of the last few
// patterns of losses it rebuilt, so a pattern that comes back costs only the pass over the shards.
// Release it with rsFree. A coder is used by one thread
// at a time; any number of coders may be created and used on different threads at once.
REED_SOLOMON* rsCreate(int dataShards, int parityShards);

// Rebuilds the missing data shards of one block. shards holds shardCount pointers to buffers of shardSize
// bytes, data shards first, then parity shards; marks holds one byte per shard, non-zero meaning missing.
// Only the first dataShards + parityShards entries are used. Buffers of missing data shards receive the
// rebuilt data; present shards are only read; buffers of missing parity shards are not touched.
// Returns 0 when every data shard holds its data (also when none was missing), or -1 without touching any
// buffer when fewer parity shards are present than data shards are missing, when rs, shards, marks or any
// used shard pointer is null, when shardCount < dataShards + parityShards, when shardSize <= 0, or when the
// parity rows set by rsSetParityRows give a system the decoder cannot solve.
int rsReconstruct(REED_SOLOMON* rs, uint8_t** shards, const uint8_t* marks, int shardCount, int shardSize);

// Replaces the coder's parity rows (the Cauchy matrix) with the count = parityShards × dataShards
// coefficients in rows, row by row, for a host that protects a stream with fixed coefficients. The
// decoder does no pivot search, so every square submatrix of the rows must be invertible (as for the
// Cauchy matrix); a pattern of losses that meets a singular one is reported by rsReconstruct as -1.
// Returns 0, or -1 (coder unchanged) when rs or rows is null or count does not match.
int rsSetParityRows(REED_SOLOMON* rs, const uint8_t* rows, int count);

// Releases the coder; null is ignored.
void rsFree(REED_SOLOMON* rs);
