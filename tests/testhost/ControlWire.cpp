/*
 * Builds and parses the control stream's packets, both plain and sealed with AES-128-GCM, and the
 * payloads of host messages. Sealing and opening share makeIv(), so both ends must agree on key,
 * IV form, sender and sequence number; only the last travels in the packet. Integers are
 * little-endian except in the long termination payload. The payload builders return bare payloads,
 * which still need one of the framing functions.
 */
#include "ControlWire.h"

#include <openssl/evp.h>

#include <memory>

namespace twtest {

namespace {

// Type (2), length (2), sequence number (4) and tag (16); the ciphertext starts at this offset.
constexpr size_t kHeaderLength = 24;
constexpr size_t kTagLength = 16;

// Writes the low `width` bytes and drops the rest: 0x0307 with width 2 becomes 07 03.
void putLe(Bytes& out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; i++) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

Bytes makeIv(ControlIvForm form, ControlSender sender, uint32_t sequenceNumber) {
    // This form takes just the low byte of the sequence number and ignores the sender: 0x0105
    // gives a first byte of 05 and 15 zeros.
    if (form == ControlIvForm::SequenceByte16) {
        Bytes iv(16, 0);
        iv[0] = static_cast<uint8_t>(sequenceNumber);
        return iv;
    }
    Bytes iv;
    // Twelve bytes: the sequence number in 0-3, zeros in 4-9, the sender's letter in 10 and a
    // fixed 'C' in 11. The letter keeps the two directions apart when they use the same key and
    // number.
    putLe(iv, sequenceNumber, 4);
    iv.resize(10, 0);
    iv.push_back(sender == ControlSender::Client ? 'C' : 'H');
    iv.push_back('C');
    return iv;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

Bytes plainControlPacket(uint16_t type, const Bytes& payload) {
    Bytes out;
    out.reserve(2 + payload.size());
    putLe(out, type, 2);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes tcpControlMessage(uint16_t type, const Bytes& payload) {
    Bytes out;
    out.reserve(4 + payload.size());
    putLe(out, type, 2);
    // The length counts the payload alone: 3 payload bytes make a 7-byte message with 3 in this
    // field.
    putLe(out, payload.size(), 2);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Encrypts the type, the inner length and the payload together, so the type is not readable from
// outside. Returns an empty packet when any cipher step fails.
Bytes sealControlPacket(const AesKey& key, ControlIvForm form, ControlSender sender, uint32_t sequenceNumber,
                        uint16_t type, const Bytes& payload) {
    Bytes plain;
    putLe(plain, type, 2);
    putLe(plain, payload.size(), 2);
    plain.insert(plain.end(), payload.begin(), payload.end());

    Bytes iv = makeIv(form, sender, sequenceNumber);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes cipher(plain.size());
    uint8_t tag[kTagLength];
    int written = 0;
    int finalLength = 0;
    // The cipher is chosen first without key or IV, because the IV length has to be set before the
    // IV itself is passed in. The tag exists only after the final call.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &written, plain.data(), static_cast<int>(plain.size())) !=
            1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + written, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, tag) != 1) {
        return {};
    }
    Bytes out;
    putLe(out, 0x0001, 2);
    // The length covers what follows the first 4 bytes: sequence number (4), tag (16), inner
    // header (4) and payload. A 10-byte payload gives 34 here and a packet of 38 bytes. The sum
    // matches kHeaderLength only because the inner header is as long as the outer type and length.
    putLe(out, payload.size() + kHeaderLength, 2);
    putLe(out, sequenceNumber, 4);
    out.insert(out.end(), tag, tag + kTagLength);
    out.insert(out.end(), cipher.begin(), cipher.end());
    return out;
}

std::optional<OpenedControlPacket> openControlPacket(const AesKey& key, ControlIvForm form,
                                                     ControlSender sender, const Bytes& packet) {
    // The smallest valid packet has 28 bytes: the outer header and an encrypted inner header with
    // no payload.
    if (packet.size() < kHeaderLength + 4 || readLe16(packet, 0) != 0x0001) {
        return std::nullopt;
    }
    size_t declared = readLe16(packet, 2);
    // A declared length of at least 24 guarantees 4 bytes of plaintext, which the reads after
    // decryption depend on. Bytes beyond the declared length are ignored.
    if (declared < kHeaderLength || packet.size() < declared + 4) {
        return std::nullopt;
    }
    OpenedControlPacket opened;
    opened.sequenceNumber = readLe32(packet, 4);
    // Takes off the sequence number and the tag: a declared 34 leaves 14 bytes, 4 of inner header
    // and 10 of payload.
    size_t cipherLength = declared - 20;
    Bytes iv = makeIv(form, sender, opened.sequenceNumber);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes plain(cipherLength);
    Bytes tag(packet.begin() + 8, packet.begin() + 24);
    int written = 0;
    int finalLength = 0;
    // The tag must be set before the final call, which is the step that verifies it. Plaintext
    // written earlier is thrown away if that check fails.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &written, packet.data() + kHeaderLength,
                          static_cast<int>(cipherLength)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &finalLength) != 1) {
        return std::nullopt;
    }
    opened.type = readLe16(plain, 0);
    // Reported as found and not compared with the payload, whose size comes from the outer length.
    // A test can thus check the two against each other.
    opened.innerLength = readLe16(plain, 2);
    opened.payload.assign(plain.begin() + 4, plain.end());
    return opened;
}

Bytes rumblePayload(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor) {
    // Four zero bytes come before the controller number, so this payload has 10 bytes where the
    // trigger variant has 6.
    Bytes out(4, 0);
    putLe(out, controller, 2);
    putLe(out, lowFreqMotor, 2);
    putLe(out, highFreqMotor, 2);
    return out;
}

Bytes triggerRumblePayload(uint16_t controller, uint16_t leftMotor, uint16_t rightMotor) {
    Bytes out;
    putLe(out, controller, 2);
    putLe(out, leftMotor, 2);
    putLe(out, rightMotor, 2);
    return out;
}

Bytes motionRequestPayload(uint16_t controller, uint16_t reportRateHz, uint8_t motionType) {
    Bytes out;
    putLe(out, controller, 2);
    putLe(out, reportRateHz, 2);
    out.push_back(motionType);
    return out;
}

Bytes controllerLedPayload(uint16_t controller, uint8_t red, uint8_t green, uint8_t blue) {
    Bytes out;
    out.reserve(5);
    putLe(out, controller, 2);
    for (uint8_t value : {red, green, blue}) {
        out.push_back(value);
    }
    return out;
}

Bytes adaptiveTriggersPayload(uint16_t controller, uint8_t eventFlags, uint8_t typeLeft, uint8_t typeRight,
                              const std::array<uint8_t, 10>& left, const std::array<uint8_t, 10>& right) {
    Bytes out;
    // 2 bytes of controller number, 3 single bytes and two blocks of 10.
    out.reserve(25);
    putLe(out, controller, 2);
    for (uint8_t value : {eventFlags, typeLeft, typeRight}) {
        out.push_back(value);
    }
    out.insert(out.end(), left.begin(), left.end());
    out.insert(out.end(), right.begin(), right.end());
    return out;
}

Bytes hdrModePayload(bool enabled, const std::optional<std::array<uint16_t, 13>>& metadata) {
    Bytes out{static_cast<uint8_t>(enabled ? 1 : 0)};
    // Without metadata the payload is the single flag byte; with it, 1 + 13 * 2 = 27 bytes. The
    // flag does not decide whether metadata is written.
    if (metadata) {
        for (uint16_t value : *metadata) {
            putLe(out, value, 2);
        }
    }
    return out;
}

Bytes shortTerminationPayload(uint16_t reason) {
    Bytes out;
    putLe(out, reason, 2);
    return out;
}

Bytes longTerminationPayload(uint32_t reason) {
    // High byte first, unlike the short form: 0x01020304 goes out as 01 02 03 04.
    return {static_cast<uint8_t>(reason >> 24), static_cast<uint8_t>(reason >> 16),
            static_cast<uint8_t>(reason >> 8), static_cast<uint8_t>(reason)};
}

uint16_t readLe16(const Bytes& bytes, size_t offset) {
    // Out-of-range reads give 0, which looks like a real zero, so callers that care check the size
    // first. Subtracting instead of adding 2 to the offset keeps the test from overflowing.
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        return 0;
    }
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t readLe32(const Bytes& bytes, size_t offset) {
    // The cast comes before the shift because a uint16_t would be promoted to a signed int. The
    // halves are checked separately, so with only 3 bytes the low half is read and the high half
    // is 0.
    return readLe16(bytes, offset) | (static_cast<uint32_t>(readLe16(bytes, offset + 2)) << 16);
}

uint64_t readLe64(const Bytes& bytes, size_t offset) {
    // The bytes 01 to 08 in order give 0x0807060504030201.
    return readLe32(bytes, offset) | (static_cast<uint64_t>(readLe32(bytes, offset + 4)) << 32);
}

} // namespace twtest
