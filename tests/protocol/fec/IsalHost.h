#pragma once

// The host side of the FEC, made with ISA-L: blocks of random data shards with their parity shards, as
// a host would send them, and the receiver's copy with chosen shards lost.

#include <cstdint>
#include <random>
#include <vector>

// P[i][j] = inv((parity + j) ^ i), built with ISA-L's inverse.
std::vector<uint8_t> isalCauchyRows(int data, int parity);

struct HostBlock {
    int data;
    int parity;
    int size;
    std::vector<std::vector<uint8_t>> sent;     // every shard as the host sent it
    std::vector<std::vector<uint8_t>> received; // the receiver's buffers
    std::vector<uint8_t> marks;                 // non-zero = lost

    // Random data shards and their parity under rows (parity × data coefficients), encoded by ISA-L.
    HostBlock(int data, int parity, int size, const std::vector<uint8_t>& rows, std::mt19937& random);

    // Marks the shards lost and writes garbage over the receiver's buffers of them.
    void lose(const std::vector<int>& shards, std::mt19937& random);

    // Pointers to the receiver's buffers, as rsReconstruct takes them.
    std::vector<uint8_t*> pointers();
};
