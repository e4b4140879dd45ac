/*
 * Checks encryptMessage and decryptMessage for AES-128 in GCM and CBC mode against published
 * vectors, direct OpenSSL calls and a second GCM written here. The helpers gcmEncrypt, gcmDecrypt
 * and cbcEncrypt size the outputs and pass the lengths, so the tests deal in byte vectors decoded
 * by hex. A CIPHER_CONTEXT carries state between calls: GCM calls are expected to take the IV
 * given each time, while CBC calls without flags continue the previous chain. Tests that need a
 * clean start create a new context.
 */
#include "Crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Turns each pair of digits into a byte, so "feff" gives FE FF. A single digit left at the end is
// dropped, and std::stoi throws on a pair that does not start with a hex digit.
Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Lets a failed ASSERT return from a test early without leaking the context.
struct ContextDeleter {
    void operator()(CIPHER_CONTEXT* c) const { destroyCipherContext(c); }
};
using Context = std::unique_ptr<CIPHER_CONTEXT, ContextDeleter>;

Context newContext() { return Context(createCipherContext()); }

// The key must hold 16 bytes, as its length is passed as a constant. GCM output is as long as its
// input, so success also requires written to equal the plaintext size; starting it at -1 keeps an
// unset count from passing, even for empty input.
bool gcmEncrypt(CIPHER_CONTEXT* ctx, int flags, const Bytes& key, const Bytes& iv, const Bytes& plain, Bytes& cipher,
                Bytes& tag) {
    cipher.assign(plain.size(), 0);
    tag.assign(16, 0);
    int written = -1;
    bool ok = encryptMessage(ctx, ALGORITHM_AES_GCM, flags, key.data(), 16, iv.data(), static_cast<int>(iv.size()),
                             tag.data(), 16, plain.data(), static_cast<int>(plain.size()), cipher.data(),
                             static_cast<int>(cipher.size()), &written);
    return ok && written == static_cast<int>(plain.size());
}

// Succeeds only if the tag matches and the full length came out. A false result is what the
// tampering tests look for.
bool gcmDecrypt(CIPHER_CONTEXT* ctx, const Bytes& key, const Bytes& iv, const Bytes& cipher, const Bytes& tag,
                Bytes& plain) {
    plain.assign(cipher.size(), 0);
    int written = -1;
    return decryptMessage(ctx, ALGORITHM_AES_GCM, 0, key.data(), 16, iv.data(), static_cast<int>(iv.size()),
                          tag.data(), 16, cipher.data(), static_cast<int>(cipher.size()), plain.data(),
                          static_cast<int>(plain.size()), &written) &&
           written == static_cast<int>(cipher.size());
}

// An independent GCM (NIST SP 800-38D written out with AES-ECB and a bitwise GF(2^128) multiply), used
// to check IV lengths that published vectors do not cover.
class ReferenceGcm {
public:
    explicit ReferenceGcm(const Bytes& key) : m_key(key) {
        // The hash key is the encryption of a zero block. It needs m_key, which the initializer
        // has already set.
        Bytes zero(16, 0);
        m_h = block(zero);
    }

    void encrypt(const Bytes& iv, const Bytes& plain, Bytes& cipher, Bytes& tag) const {
        Bytes j0(16, 0);
        // A 12-byte IV is used directly, followed by a 32-bit counter of 1. Any other length is
        // hashed: a 16-byte IV needs no padding and gains 8 zero bytes plus its length of 128
        // bits, so two blocks go through ghash.
        if (iv.size() == 12) {
            memcpy(j0.data(), iv.data(), 12);
            j0[15] = 1;
        } else {
            Bytes data = padded(iv);
            appendLengths(data, 0, iv.size());
            j0 = ghash(data);
        }
        cipher.assign(plain.size(), 0);
        Bytes counter = j0;
        for (size_t offset = 0; offset < plain.size(); offset += 16) {
            // Stepping first keeps j0 itself out of the key stream, because its encryption masks
            // the tag below. After a 12-byte IV the first data block therefore uses counter 2.
            increment32(counter);
            Bytes stream = block(counter);
            // The second condition ends a short last block: 37 bytes use two full stream blocks
            // and 5 bytes of a third.
            for (size_t i = 0; i < 16 && offset + i < plain.size(); i++) {
                cipher[offset + i] = plain[offset + i] ^ stream[i];
            }
        }
        // The tag covers the ciphertext, not the plaintext, so this has to follow the loop. No
        // additional data is supported, hence the length 0.
        Bytes data = padded(cipher);
        appendLengths(data, 0, cipher.size());
        Bytes s = ghash(data);
        Bytes mask = block(j0);
        tag.assign(16, 0);
        for (int i = 0; i < 16; i++) {
            tag[i] = s[i] ^ mask[i];
        }
    }

private:
    Bytes block(const Bytes& in) const {
        // OpenSSL may write up to one block more than the input length, so the buffer has room for
        // two blocks and is cut to 16 bytes afterwards.
        Bytes out(32, 0);
        int len = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, m_key.data(), nullptr);
        // With padding off, one full block comes out of the update call and no final call is
        // needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), 16);
        EVP_CIPHER_CTX_free(ctx);
        out.resize(16);
        return out;
    }

    static Bytes padded(const Bytes& in) {
        Bytes out = in;
        // Rounds up to whole blocks: 37 bytes become 48, while 32 and 0 stay as they are.
        out.resize((in.size() + 15) / 16 * 16, 0);
        return out;
    }

    // Takes byte counts but appends bit counts, each as 8 bytes with the highest first. The 16
    // bytes added keep padded data a multiple of the block size, as ghash requires.
    static void appendLengths(Bytes& data, uint64_t aadBytes, uint64_t textBytes) {
        for (uint64_t bits : {aadBytes * 8, textBytes * 8}) {
            for (int i = 7; i >= 0; i--) {
                data.push_back(static_cast<unsigned char>(bits >> (8 * i)));
            }
        }
    }

    // Carries only through the last four bytes, as GCM prescribes: 00 00 00 FF becomes 00 00 01
    // 00, and FF FF FF FF wraps to zero without touching byte 11.
    static void increment32(Bytes& counter) {
        for (int i = 15; i >= 12; i--) {
            if (++counter[i] != 0) {
                break;
            }
        }
    }

    // Multiplies x by the hash key by shift and add. GCM numbers bits from the top of byte 0, so
    // bit 0 of x is tested with a shift of 7, and moving to the next power means shifting v right.
    // Whenever the bit of x is set, the current v is added to z by XOR.
    Bytes multiply(const Bytes& x) const {
        Bytes z(16, 0), v = m_h;
        for (int i = 0; i < 128; i++) {
            if ((x[i / 8] >> (7 - i % 8)) & 1) {
                for (int k = 0; k < 16; k++) {
                    z[k] ^= v[k];
                }
            }
            // Has to be read before the shift below discards it.
            bool lsb = v[15] & 1;
            // Runs from the last byte down, so that v[k - 1] still holds its old value when its
            // low bit moves into v[k].
            for (int k = 15; k > 0; k--) {
                v[k] = static_cast<unsigned char>((v[k] >> 1) | (v[k - 1] << 7));
            }
            v[0] >>= 1;
            if (lsb) {
                // Reduces the bit shifted out by the field polynomial, whose low terms 1 + x + x^2
                // + x^7 are 0xE1 in this bit order.
                v[0] ^= 0xE1;
            }
        }
        return z;
    }

    // Mixes each block into the running value and then multiplies by the hash key. It reads 16
    // bytes per step, so data must be whole blocks.
    Bytes ghash(const Bytes& data) const {
        Bytes y(16, 0);
        for (size_t offset = 0; offset < data.size(); offset += 16) {
            for (int k = 0; k < 16; k++) {
                y[k] ^= data[offset + k];
            }
            y = multiply(y);
        }
        return y;
    }

    Bytes m_key;
    Bytes m_h;
};

// All fields but name are hex text. The name becomes part of the test name, so it is limited to
// letters, digits and underscores.
struct GcmVector {
    const char* name;
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
    const char* tag;
};

class GcmVectors : public ::testing::TestWithParam<GcmVector> {};

TEST_P(GcmVectors, EncryptAndDecryptMatchThePublishedVector) {
    const GcmVector& v = GetParam();
    Bytes key = hex(v.key), iv = hex(v.iv), plain = hex(v.plain);
    Bytes cipher, tag, back;
    Context ctx = newContext();
    ASSERT_TRUE(gcmEncrypt(ctx.get(), 0, key, iv, plain, cipher, tag));
    EXPECT_EQ(cipher, hex(v.cipher));
    EXPECT_EQ(tag, hex(v.tag));

    Bytes refCipher, refTag;
    // Running the reference on the published vectors first ties its cipher, counter and hash steps
    // to known results, which the test with 16-byte IVs then builds on.
    ReferenceGcm(key).encrypt(iv, plain, refCipher, refTag);
    EXPECT_EQ(refCipher, cipher);
    EXPECT_EQ(refTag, tag);

    Context dec = newContext();
    ASSERT_TRUE(gcmDecrypt(dec.get(), key, iv, cipher, tag, back));
    EXPECT_EQ(back, plain);
}

// The published GCM test cases 2 and 3 (McGrew and Viega) (AES-128, 96-bit IV, no additional data).
INSTANTIATE_TEST_SUITE_P(
    Nist, GcmVectors,
    ::testing::Values(
        GcmVector{"ZeroKey", "00000000000000000000000000000000", "000000000000000000000000",
                  "00000000000000000000000000000000", "0388dace60b6a392f328c2b971b2fe78",
                  "ab6e47d42cec13bdf53a67b21257bddf"},
        GcmVector{"FourBlocks", "feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
                  "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                  "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
                  "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
                  "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
                  "4d5c2af327cd64a62cf35abd2ba6fab4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses one context for four messages, so each new IV must also take effect in it.
TEST(Crypto, SixteenByteGcmIvsMatchAnIndependentComputation) {
    Bytes key = hex("000102030405060708090a0b0c0d0e0f");
    ReferenceGcm reference(key);
    Context ctx = newContext();
    for (int n = 0; n < 4; n++) {
        Bytes iv(16);
        for (int i = 0; i < 16; i++) {
            iv[i] = static_cast<unsigned char>(n * 31 + i);
        }
        // Gives lengths 37, 137, 237 and 337, none a multiple of 16, so each message ends in a
        // partial block.
        Bytes plain(37 + n * 100);
        for (size_t i = 0; i < plain.size(); i++) {
            plain[i] = static_cast<unsigned char>(i * 7 + n);
        }
        Bytes cipher, tag, refCipher, refTag;
        ASSERT_TRUE(gcmEncrypt(ctx.get(), 0, key, iv, plain, cipher, tag));
        reference.encrypt(iv, plain, refCipher, refTag);
        EXPECT_EQ(cipher, refCipher) << n;
        EXPECT_EQ(tag, refTag) << n;
    }
}

// The second round is the telling one: the shared context has already encrypted a message, and any
// state left from it would make its result differ from that of the fresh context.
TEST(Crypto, OneContextWithNewIvsEqualsOneShotEncryptions) {
    Bytes key = hex("feffe9928665731c6d6a8f9467308308");
    Bytes plain = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da");
    Bytes ivs[2] = {hex("cafebabefacedbaddecaf888"), hex("000000000000000000000001")};
    Context shared = newContext();
    for (const Bytes& iv : ivs) {
        Bytes cipher, tag, oneShotCipher, oneShotTag;
        ASSERT_TRUE(gcmEncrypt(shared.get(), 0, key, iv, plain, cipher, tag));
        Context fresh = newContext();
        ASSERT_TRUE(gcmEncrypt(fresh.get(), 0, key, iv, plain, oneShotCipher, oneShotTag));
        EXPECT_EQ(cipher, oneShotCipher);
        EXPECT_EQ(tag, oneShotTag);
    }
}

TEST(Crypto, GcmRefusesAFlippedTagBitOrCiphertextBit) {
    Bytes key = hex("feffe9928665731c6d6a8f9467308308"), iv = hex("cafebabefacedbaddecaf888");
    Bytes plain(64, 0x5a), cipher, tag, back;
    Context ctx = newContext();
    ASSERT_TRUE(gcmEncrypt(ctx.get(), 0, key, iv, plain, cipher, tag));
    for (int bit : {0, 77, 127}) {
        Bytes badTag = tag;
        // Bit 77 is bit 5 of byte 9, mask 0x20; bits 0 and 127 reach the first and last byte, so a
        // comparison of only part of the tag would be noticed.
        badTag[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
        Context dec = newContext();
        EXPECT_FALSE(gcmDecrypt(dec.get(), key, iv, cipher, badTag, back)) << bit;
    }
    Bytes badCipher = cipher;
    badCipher[10] ^= 1;
    Context dec = newContext();
    EXPECT_FALSE(gcmDecrypt(dec.get(), key, iv, badCipher, tag, back));
    EXPECT_TRUE(gcmDecrypt(dec.get(), key, iv, cipher, tag, back)); // the context is still usable
    EXPECT_EQ(back, plain);
}

// SP 800-38A F.2.1, CBC-AES128.Encrypt.
const char* kCbcKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kCbcIv = "000102030405060708090a0b0c0d0e0f";
const char* kCbcPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* kCbcCipher = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. On failure
// written may still be -1, and the result is then empty instead of having a wrapped size.
Bytes cbcEncrypt(CIPHER_CONTEXT* ctx, int flags, const Bytes& key, const Bytes& iv, const Bytes& plain) {
    Bytes out(cipherMaxCiphertextLength(ALGORITHM_AES_CBC, flags, static_cast<int>(plain.size())));
    int written = -1;
    EXPECT_TRUE(encryptMessage(ctx, ALGORITHM_AES_CBC, flags, key.data(), 16, iv.data(), 16, nullptr, 0, plain.data(),
                               static_cast<int>(plain.size()), out.data(), static_cast<int>(out.size()), &written));
    out.resize(written < 0 ? 0 : written);
    return out;
}

TEST(Crypto, CbcMatchesSp80038aInOneCallAndChainedAcrossCalls) {
    Bytes key = hex(kCbcKey), iv = hex(kCbcIv), plain = hex(kCbcPlain);
    Context whole = newContext();
    EXPECT_EQ(cbcEncrypt(whole.get(), 0, key, iv, plain), hex(kCbcCipher));

    Context chained = newContext();
    Bytes joined;
    // Each of the four blocks goes in with the same IV argument. The joined output can match only
    // if later calls ignore that IV and chain from the previous ciphertext block.
    for (size_t offset = 0; offset < plain.size(); offset += 16) {
        Bytes piece(plain.begin() + offset, plain.begin() + offset + 16);
        Bytes out = cbcEncrypt(chained.get(), 0, key, iv, piece);
        joined.insert(joined.end(), out.begin(), out.end());
    }
    EXPECT_EQ(joined, hex(kCbcCipher));

    // A new IV restarts the chain: the first block again gives the vector's first block.
    Bytes first(plain.begin(), plain.begin() + 16);
    Bytes restarted = cbcEncrypt(chained.get(), CIPHER_FLAG_RESET_IV, key, iv, first);
    Bytes expected = hex(kCbcCipher);
    expected.resize(16);
    EXPECT_EQ(restarted, expected);

}

// This padding differs from the standard one at block boundaries: 20 bytes gain 12 bytes of value
// 12 and 15 gain a single 1, but 32 bytes gain nothing instead of a whole extra block.
TEST(Crypto, CbcPadFillsToABlockWithThePadLength) {
    Bytes key = hex(kCbcKey), iv = hex(kCbcIv);
    for (size_t length : {size_t(20), size_t(32), size_t(1), size_t(15)}) {
        Bytes plain(length, 0x61);
        const Bytes original = plain;
        Context ctx = newContext();
        Bytes cipher = cbcEncrypt(ctx.get(), CIPHER_FLAG_PAD, key, iv, plain);
        size_t expectedLength = (length + 15) / 16 * 16;
        ASSERT_EQ(cipher.size(), expectedLength) << length;
        EXPECT_EQ(plain, original) << "the input must not be written";

        // Decrypt without removing padding and look at the pad bytes.
        Context dec = newContext();
        Bytes back(cipherMaxPlaintextLength(ALGORITHM_AES_CBC, static_cast<int>(cipher.size())));
        EVP_CIPHER_CTX* raw = EVP_CIPHER_CTX_new();
        int n = 0, m = 0;
        EVP_DecryptInit_ex(raw, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
        // With padding off OpenSSL neither checks nor strips the last bytes, so they stay in back
        // for comparison.
        EVP_CIPHER_CTX_set_padding(raw, 0);
        EVP_DecryptUpdate(raw, back.data(), &n, cipher.data(), static_cast<int>(cipher.size()));
        EVP_DecryptFinal_ex(raw, back.data() + n, &m);
        EVP_CIPHER_CTX_free(raw);
        ASSERT_EQ(static_cast<size_t>(n + m), expectedLength);
        EXPECT_TRUE(std::equal(original.begin(), original.end(), back.begin()));
        for (size_t i = length; i < expectedLength; i++) {
            EXPECT_EQ(back[i], expectedLength - length) << "pad byte " << i;
        }
    }
}

TEST(Crypto, CbcFinishAddsAndRemovesStandardPadding) {
    Bytes key = hex(kCbcKey), iv = hex(kCbcIv), plain(21, 0x42);
    Context enc = newContext();
    Bytes cipher = cbcEncrypt(enc.get(), CIPHER_FLAG_FINISH, key, iv, plain);
    // The 21 bytes are filled up to two blocks with 11 padding bytes.
    ASSERT_EQ(cipher.size(), 32u);

    Context dec = newContext();
    Bytes back(cipherMaxPlaintextLength(ALGORITHM_AES_CBC, 32));
    int written = -1;
    ASSERT_TRUE(decryptMessage(dec.get(), ALGORITHM_AES_CBC, CIPHER_FLAG_FINISH, key.data(), 16, iv.data(), 16, nullptr,
                               0, cipher.data(), 32, back.data(), static_cast<int>(back.size()), &written));
    // The buffer was sized for the maximum, so it is cut to the count reported after the padding
    // was removed.
    back.resize(written);
    EXPECT_EQ(back, plain);

    cipher[31] ^= 0x01; // damages the padding of the last block
    Context bad = newContext();
    Bytes junk(48);
    EXPECT_FALSE(decryptMessage(bad.get(), ALGORITHM_AES_CBC, CIPHER_FLAG_FINISH, key.data(), 16, iv.data(), 16,
                                nullptr, 0, cipher.data(), 32, junk.data(), 48, &written));
}

// The first call offers one byte less than the stated maximum, and the 0xcc fill must survive it.
// The other two calls must be refused for a null context and for an unknown algorithm number.
TEST(Crypto, TooSmallOutputIsRefusedBeforeWriting) {
    Bytes key = hex(kCbcKey), iv = hex(kCbcIv), plain(20, 1);
    Bytes out(32, 0xcc);
    int written = -1;
    Context ctx = newContext();
    int needed = cipherMaxCiphertextLength(ALGORITHM_AES_CBC, CIPHER_FLAG_PAD, 20);
    ASSERT_GT(needed, 20);
    EXPECT_FALSE(encryptMessage(ctx.get(), ALGORITHM_AES_CBC, CIPHER_FLAG_PAD, key.data(), 16, iv.data(), 16, nullptr, 0,
                                plain.data(), 20, out.data(), needed - 1, &written));
    EXPECT_EQ(out, Bytes(32, 0xcc));
    EXPECT_FALSE(encryptMessage(nullptr, ALGORITHM_AES_GCM, 0, key.data(), 16, iv.data(), 12, out.data(), 16,
                                plain.data(), 20, out.data(), 32, &written));
    EXPECT_FALSE(encryptMessage(ctx.get(), 99, 0, key.data(), 16, iv.data(), 12, out.data(), 16, plain.data(), 20,
                                out.data(), 64, &written));
}

TEST(Crypto, RandomBytesDiffer) {
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_EQ(randomBytes(a, sizeof(a)), 1);
    ASSERT_EQ(randomBytes(b, sizeof(b)), 1);
    // Two equal runs of 32 random bytes are too unlikely to matter, so a match means that the
    // generator repeats itself or left both zeroed arrays untouched.
    EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
}

} // namespace
