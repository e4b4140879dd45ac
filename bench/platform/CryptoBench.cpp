// AES-128-GCM on 1400-byte packets: our context (keyed once, new IV per packet) against bare EVP loops
// that set up a context per packet and that reuse one context.
#include "Crypto.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kPacket = 1400;
const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Writes the counter over the first 8 bytes of the 12-byte IV in the machine's byte order and
// leaves the last 4 at the caller's zeros. On a little-endian machine n = 258 starts the IV with
// 02 01. A new IV per packet matters because GCM must not see the same key and IV twice.
void nextIv(unsigned char* iv, uint64_t n) { memcpy(iv, &n, sizeof(n)); }

void ours(benchmark::State& state) {
    std::vector<unsigned char> in(kPacket, 0x5a), out(kPacket);
    unsigned char iv[12] = {}, tag[16];
    CIPHER_CONTEXT* ctx = createCipherContext();
    uint64_t n = 0;
    for (auto _ : state) {
        nextIv(iv, n++);
        int written;
        // The key is passed on every call while ctx lives across the whole loop, so any state kept
        // in the context carries over from packet to packet.
        if (!encryptMessage(ctx, ALGORITHM_AES_GCM, 0, kKey, 16, iv, 12, tag, 16, in.data(), kPacket, out.data(),
                            kPacket, &written)) {
            state.SkipWithError("encrypt failed");
        }
        // Makes the output count as used, so the compiler cannot drop the work that produces it.
        benchmark::DoNotOptimize(out.data());
    }
    destroyCipherContext(ctx);
    state.SetBytesProcessed(state.iterations() * kPacket);
}

// Expects ctx to hold the key and this packet's IV already. GCM output is as long as its input, so
// the final call adds no bytes, but it must come before the tag is read because it completes the
// tag.
void evpEncrypt(EVP_CIPHER_CTX* ctx, const unsigned char* iv, const unsigned char* in, unsigned char* out,
                unsigned char* tag) {
    int len;
    EVP_EncryptUpdate(ctx, out, &len, in, kPacket);
    EVP_EncryptFinal_ex(ctx, out + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
}

void bareReused(benchmark::State& state) {
    std::vector<unsigned char> in(kPacket, 0x5a), out(kPacket);
    unsigned char iv[12] = {}, tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The order matters: the cipher has to be chosen before its IV length can be set, and the
    // length has to be set before an IV is loaded.
    EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, kKey, iv);
    uint64_t n = 0;
    for (auto _ : state) {
        nextIv(iv, n++);
        // Null cipher and key arguments keep those already in the context, so a packet pays for a
        // new IV but not for another key expansion.
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        evpEncrypt(ctx, iv, in.data(), out.data(), tag);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * kPacket);
}

void barePerCall(benchmark::State& state) {
    std::vector<unsigned char> in(kPacket, 0x5a), out(kPacket);
    unsigned char iv[12] = {}, tag[16];
    uint64_t n = 0;
    for (auto _ : state) {
        nextIv(iv, n++);
        // Allocation, cipher selection, key expansion and release all fall inside the timed loop,
        // which is the difference from bareReused.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, kKey, iv);
        evpEncrypt(ctx, iv, in.data(), out.data(), tag);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kPacket);
}

} // namespace

BENCHMARK(ours)->Name("AesGcm1400/Ours");
BENCHMARK(bareReused)->Name("AesGcm1400/BareEvpReusedContext");
BENCHMARK(barePerCall)->Name("AesGcm1400/BareEvpContextPerCall");
