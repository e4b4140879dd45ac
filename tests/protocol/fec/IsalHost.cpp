/*
 * Uses ISA-L to make parity independently of the coder under test, then damages a copy of the
 * shards for that coder to repair.
 */
#include "IsalHost.h"

#include <isa-l/erasure_code.h>

#include <algorithm>

std::vector<uint8_t> isalCauchyRows(int data, int parity) {
    std::vector<uint8_t> rows(size_t(parity) * data);
    for (int i = 0; i < parity; ++i) {
        for (int j = 0; j < data; ++j) {
            // parity + j is always above i, so the XOR is never 0 and has an inverse, provided
            // data + parity is at most 256. With parity 2, row 1, column 0 is inv(2 ^ 1) = inv(3).
            rows[i * data + j] = gf_inv(uint8_t((parity + j) ^ i));
        }
    }
    return rows;
}

HostBlock::HostBlock(int data, int parity, int size, const std::vector<uint8_t>& rows, std::mt19937& random)
    : data(data), parity(parity), size(size), sent(data + parity, std::vector<uint8_t>(size)),
      marks(data + parity, 0) {
    for (int j = 0; j < data; ++j) {
        std::generate(sent[j].begin(), sent[j].end(), [&] { return uint8_t(random()); });
    }
    std::vector<uint8_t*> shards;
    for (auto& s : sent) {
        shards.push_back(s.data());
    }
    std::vector<uint8_t> tables(32 * size_t(data) * parity);
    std::vector<uint8_t> coefficients = rows;
    ec_init_tables(data, parity, coefficients.data(), tables.data());
    // Data shards come first in the list, so shards.data() + data points at the parity outputs.
    ec_encode_data(size, data, parity, tables.data(), shards.data(), shards.data() + data);
    // Copied only now, when the parity is filled in.
    received = sent;
}

void HostBlock::lose(const std::vector<int>& shards, std::mt19937& random) {
    for (int i : shards) {
        marks[i] = 1;
        std::generate(received[i].begin(), received[i].end(), [&] { return uint8_t(random()); });
    }
}

std::vector<uint8_t*> HostBlock::pointers() {
    std::vector<uint8_t*> result;
    for (auto& r : received) {
        result.push_back(r.data());
    }
    return result;
}
