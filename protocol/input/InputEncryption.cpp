/*
 * Turns input packets into length-prefixed encrypted messages, with the state between packets held
 * in an InputCipher. After initInputCipher, encryptInputPacket checks the context and the room,
 * then hands over to the GCM or CBC routine, which encrypts first and fills in the length field
 * once the size is known. Packets must be encrypted in sending order, because one message can
 * change the state that the next one starts from.
 */
#include "InputEncryption.h"

#include "ByteOrder.h"

#include <cstring>

namespace {

constexpr size_t LENGTH_FIELD = 4;
constexpr size_t TAG_LENGTH = 16;
constexpr size_t IV_LENGTH = 16;
// A GCM message this long behind its length field hands its last 16 bytes on as the next IV.
constexpr size_t GCM_IV_CHAIN_MINIMUM = 32;

int encryptGcm(InputCipher* cipher, const uint8_t* packet, size_t packetLength, uint8_t* message,
               size_t capacity, size_t* messageLength) {
    uint8_t* tag = message + LENGTH_FIELD;
    uint8_t* ciphertext = tag + TAG_LENGTH;
    int written = 0;
    if (!encryptMessage(cipher->context, ALGORITHM_AES_GCM, 0, cipher->key, sizeof(cipher->key), cipher->iv,
                        IV_LENGTH, tag, TAG_LENGTH, packet, static_cast<int>(packetLength), ciphertext,
                        static_cast<int>(capacity - LENGTH_FIELD - TAG_LENGTH), &written)) {
        return -1;
    }
    // The length field counts the tag but not itself: a 20-byte packet gives body 36 and a message
    // of 40 bytes.
    size_t body = TAG_LENGTH + static_cast<size_t>(written);
    writeBe32(message, static_cast<uint32_t>(body));
    *messageLength = LENGTH_FIELD + body;
    // From 32 bytes up, the last 16 lie wholly in the ciphertext, clear of the tag. In the 40-byte
    // message they are bytes 24 to 39.
    if (body >= GCM_IV_CHAIN_MINIMUM) {
        memcpy(cipher->iv, message + *messageLength - IV_LENGTH, IV_LENGTH);
    }
    return 0;
}

int encryptCbc(InputCipher* cipher, const uint8_t* packet, size_t packetLength, uint8_t* message,
               size_t capacity, size_t* messageLength) {
    int written = 0;
    // cipher->iv is never updated here; the chaining from message to message lives in the context.
    // Padding counts in written, so a 20-byte packet gives 32 bytes.
    if (!encryptMessage(cipher->context, ALGORITHM_AES_CBC, CIPHER_FLAG_PAD, cipher->key, sizeof(cipher->key),
                        cipher->iv, IV_LENGTH, nullptr, 0, packet, static_cast<int>(packetLength),
                        message + LENGTH_FIELD, static_cast<int>(capacity - LENGTH_FIELD), &written)) {
        return -1;
    }
    writeBe32(message, static_cast<uint32_t>(written));
    *messageLength = LENGTH_FIELD + static_cast<size_t>(written);
    return 0;
}

} // namespace

int initInputCipher(InputCipher* cipher, InputCipherMode mode, const uint8_t key[16], const uint8_t iv[16]) {
    cipher->mode = mode;
    // Stays null for Plain, which makes encryptInputPacket refuse such a cipher.
    cipher->context = nullptr;
    memcpy(cipher->key, key, sizeof(cipher->key));
    memcpy(cipher->iv, iv, sizeof(cipher->iv));
    if (mode == InputCipherMode::Plain) {
        return 0;
    }
    cipher->context = createCipherContext();
    return cipher->context != nullptr ? 0 : -1;
}

void destroyInputCipher(InputCipher* cipher) {
    destroyCipherContext(cipher->context);
    cipher->context = nullptr;
}

size_t inputMessageCapacity(InputCipherMode mode, size_t packetLength) {
    int length = static_cast<int>(packetLength);
    switch (mode) {
    case InputCipherMode::Gcm:
        return LENGTH_FIELD + TAG_LENGTH + size_t(cipherMaxCiphertextLength(ALGORITHM_AES_GCM, 0, length));
    case InputCipherMode::Cbc:
        return LENGTH_FIELD + size_t(cipherMaxCiphertextLength(ALGORITHM_AES_CBC, CIPHER_FLAG_PAD, length));
    case InputCipherMode::Plain:
        break;
    }
    // Plain has no length field or tag, so the packet's own size is enough.
    return packetLength;
}

int encryptInputPacket(InputCipher* cipher, const uint8_t* packet, size_t packetLength, uint8_t* message,
                       size_t capacity, size_t* messageLength) {
    // The room check also keeps the unsigned subtractions from capacity in both routines from
    // wrapping around.
    if (cipher->context == nullptr || capacity < inputMessageCapacity(cipher->mode, packetLength)) {
        return -1;
    }
    switch (cipher->mode) {
    case InputCipherMode::Gcm:
        return encryptGcm(cipher, packet, packetLength, message, capacity, messageLength);
    case InputCipherMode::Cbc:
        return encryptCbc(cipher, packet, packetLength, message, capacity, messageLength);
    case InputCipherMode::Plain:
        break;
    }
    return -1;
}
