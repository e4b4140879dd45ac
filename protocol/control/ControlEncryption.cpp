/*
 * Seals client control messages with AES-GCM and opens those from the host. Both directions
 * rebuild the IV from the packet's sequence number through buildControlIv, so the IV itself is
 * never sent. Encryption assembles the inner type, length and payload in a temporary buffer and
 * writes tag and ciphertext straight to their places in the packet. Decryption checks the declared
 * length first, then decrypts into the caller's buffer and closes the gap left by the inner
 * length. No state is kept here: the caller supplies the cipher context, key and sequence number.
 */
#include "ControlEncryption.h"

#include "ByteOrder.h"
#include "CoreLog.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr size_t kLengthFieldEnd = 4; // marker and length field: not counted by the length
constexpr size_t kSequenceOffset = 4;
constexpr size_t kTagOffset = 8;
constexpr size_t kInnerHeaderLength = 4; // inner type and length
// The declared length covers the sequence number and the tag before the ciphertext.
constexpr size_t kDeclaredBeforeCiphertext = ENCRYPTED_CONTROL_HEADER_LENGTH - kLengthFieldEnd;

} // namespace

int buildControlIv(CONTROL_IV_FORM form, CONTROL_DIRECTION direction, uint32_t sequenceNumber,
                   uint8_t iv[CONTROL_IV_MAX_LENGTH]) {
    memset(iv, 0, CONTROL_IV_MAX_LENGTH);
    if (form == CONTROL_IV_SEQUENCE_BYTE) {
        iv[0] = static_cast<uint8_t>(sequenceNumber);
        // The value of the form is also its IV length, so it can be returned as it is.
        return CONTROL_IV_SEQUENCE_BYTE;
    }
    // Sequence number 0x0102 from the client gives 02 01 00 00, then six zeros from the memset,
    // then "CC". The last four bytes of the buffer are not part of this form.
    writeLe32(iv, sequenceNumber);
    iv[10] = direction == CONTROL_FROM_CLIENT ? 'C' : 'H';
    iv[11] = 'C';
    return CONTROL_IV_TAGGED;
}

int encryptControlMessage(CIPHER_CONTEXT* context, const uint8_t key[16], CONTROL_IV_FORM form,
                          uint32_t sequenceNumber, uint16_t type, const uint8_t* payload, size_t length,
                          uint8_t* out) {
    // The limit is 65535 - 24 = 65511 bytes, the longest payload whose declared length still fits
    // in 16 bits. It also keeps the narrowing casts below from losing bits.
    if (length > CONTROL_ENCRYPTED_MAX_PAYLOAD) {
        return -1;
    }
    size_t plainLength = kInnerHeaderLength + length;
    std::unique_ptr<uint8_t[]> plain(new (std::nothrow) uint8_t[plainLength]);
    if (!plain) {
        return -1;
    }
    writeLe16(plain.get(), type);
    writeLe16(plain.get() + 2, static_cast<uint16_t>(length));
    if (length > 0) {
        memcpy(plain.get() + kInnerHeaderLength, payload, length);
    }

    uint8_t iv[CONTROL_IV_MAX_LENGTH];
    int ivLength = buildControlIv(form, CONTROL_FROM_CLIENT, sequenceNumber, iv);
    int written = 0;
    if (!encryptMessage(context, ALGORITHM_AES_GCM, 0, key, 16, iv, ivLength, out + kTagOffset,
                        CONTROL_ENCRYPTION_TAG_LENGTH, plain.get(), static_cast<int>(plainLength),
                        out + ENCRYPTED_CONTROL_HEADER_LENGTH, static_cast<int>(plainLength), &written) ||
        static_cast<size_t>(written) != plainLength) {
        return -1;
    }
    writeLe16(out, CONTROL_ENCRYPTED_MARKER);
    // The declared length leaves out the first 4 bytes but counts the 4 encrypted inner header
    // bytes, so the two cancel out. A 10-byte payload makes 14 bytes of ciphertext, a declared
    // length of 34 and a packet of 38 bytes.
    writeLe16(out + 2, static_cast<uint16_t>(length + ENCRYPTED_CONTROL_HEADER_LENGTH));
    writeLe32(out + kSequenceOffset, sequenceNumber);
    return static_cast<int>(length + CONTROL_ENCRYPTED_OVERHEAD);
}

bool decryptControlMessage(CIPHER_CONTEXT* context, const uint8_t key[16], CONTROL_IV_FORM form,
                           const uint8_t* packet, size_t length, uint8_t* out, size_t* outLength) {
    size_t declared = readLe16(packet + 2);
    if (length < declared + kLengthFieldEnd) {
        coreLog("Length exceeds packet boundary (needed %d, got %d)\n",
                static_cast<int>(declared + kLengthFieldEnd), static_cast<int>(length));
        return false;
    }
    // At 24 the ciphertext is 4 bytes, just the inner header. A smaller value would make the
    // unsigned subtractions below wrap around to huge lengths.
    if (declared < ENCRYPTED_CONTROL_HEADER_LENGTH) {
        coreLog("Received runt packet (%d). Unable to decrypt.\n", static_cast<int>(declared));
        return false;
    }

    // For a declared length of 34 this is 14. All 14 bytes are written to out before the inner
    // length is dropped, so out needs more room than the 12 bytes finally reported.
    size_t cipherLength = declared - kDeclaredBeforeCiphertext;
    uint8_t iv[CONTROL_IV_MAX_LENGTH];
    int ivLength = buildControlIv(form, CONTROL_FROM_HOST, readLe32(packet + kSequenceOffset), iv);
    int written = 0;
    if (!decryptMessage(context, ALGORITHM_AES_GCM, 0, key, 16, iv, ivLength, packet + kTagOffset,
                        CONTROL_ENCRYPTION_TAG_LENGTH, packet + ENCRYPTED_CONTROL_HEADER_LENGTH,
                        static_cast<int>(cipherLength), out, static_cast<int>(cipherLength), &written) ||
        static_cast<size_t>(written) != cipherLength) {
        coreLog("Failed to decrypt control packet of size %d\n", static_cast<int>(length));
        return false;
    }
    // Keep the type, drop the inner length field: the payload is whatever the ciphertext held.
    memmove(out + 2, out + kInnerHeaderLength, cipherLength - kInnerHeaderLength);
    *outLength = cipherLength - 2;
    return true;
}
