#include "RtspEncryptedFrame.h"

#include "ByteOrder.h"
#include "CoreLog.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int kKeyLength = 16;
constexpr int kTagLength = 16;
constexpr int kIvLength = 12;
constexpr size_t kTagOffset = 8;

void buildIv(uint32_t sequenceNumber, char direction, unsigned char iv[kIvLength]) {
    memset(iv, 0, kIvLength);
    writeLe32(iv, sequenceNumber);
    iv[10] = static_cast<unsigned char>(direction);
    iv[11] = 'R';
}

unsigned char* bytes(char* data) {
    return reinterpret_cast<unsigned char*>(data);
}

const unsigned char* bytes(const char* data) {
    return reinterpret_cast<const unsigned char*>(data);
}

} // namespace

bool sealRtspRequestFrame(CIPHER_CONTEXT* context, const uint8_t* key, uint32_t sequenceNumber,
                          const char* plaintext, size_t length, std::unique_ptr<char[]>* frame,
                          size_t* frameLength) {
    if (length > static_cast<size_t>(INT_MAX / 2)) {
        return false;
    }
    int plainLength = static_cast<int>(length);
    int capacity = cipherMaxCiphertextLength(ALGORITHM_AES_GCM, 0, plainLength);
    std::unique_ptr<char[]> sealed(new (std::nothrow) char[RTSP_ENCRYPTED_HEADER_LENGTH + capacity]);
    if (sealed == nullptr) {
        return false;
    }
    unsigned char iv[kIvLength];
    buildIv(sequenceNumber, 'C', iv);
    int written = 0;
    if (!encryptMessage(context, ALGORITHM_AES_GCM, 0, key, kKeyLength, iv, kIvLength,
                        bytes(sealed.get() + kTagOffset), kTagLength, bytes(plaintext), plainLength,
                        bytes(sealed.get() + RTSP_ENCRYPTED_HEADER_LENGTH), capacity, &written) ||
        written != plainLength) {
        return false;
    }
    writeBe32(sealed.get(), RTSP_ENCRYPTED_FLAG | static_cast<uint32_t>(plainLength));
    writeBe32(sealed.get() + 4, sequenceNumber);
    *frame = std::move(sealed);
    *frameLength = RTSP_ENCRYPTED_HEADER_LENGTH + length;
    return true;
}

bool openRtspResponseFrame(CIPHER_CONTEXT* context, const uint8_t* key, const char* frame, size_t length,
                           std::unique_ptr<char[]>* plaintext, size_t* plaintextLength) {
    if (length <= RTSP_ENCRYPTED_HEADER_LENGTH) {
        coreLog("RTSP encrypted header too small\n");
        return false;
    }
    uint32_t typeAndLength = readBe32(frame);
    if ((typeAndLength & RTSP_ENCRYPTED_FLAG) == 0) {
        coreLog("Rejecting unencrypted RTSP message\n");
        return false;
    }
    // Both terms are below 2^32: no overflow in 64 bits.
    uint64_t declared = typeAndLength & ~RTSP_ENCRYPTED_FLAG;
    uint64_t needed = declared + RTSP_ENCRYPTED_HEADER_LENGTH;
    if (length < needed) {
        coreLog("Rejecting partial encrypted RTSP message\n");
        return false;
    }
    if (length > needed) {
        coreLog("Rejecting encrypted RTSP message with excess data\n");
        return false;
    }
    int cipherLength = static_cast<int>(declared);
    int capacity = cipherMaxPlaintextLength(ALGORITHM_AES_GCM, cipherLength);
    std::unique_ptr<char[]> opened(new (std::nothrow) char[capacity]);
    if (opened == nullptr) {
        coreLog("Failed to allocate RTSP response buffer\n");
        return false;
    }
    unsigned char iv[kIvLength];
    buildIv(readBe32(frame + 4), 'H', iv);
    int written = 0;
    if (!decryptMessage(context, ALGORITHM_AES_GCM, 0, key, kKeyLength, iv, kIvLength,
                        bytes(frame + kTagOffset), kTagLength, bytes(frame + RTSP_ENCRYPTED_HEADER_LENGTH),
                        cipherLength, bytes(opened.get()), capacity, &written) ||
        written != cipherLength) {
        coreLog("Failed to decrypt RTSP response\n");
        return false;
    }
    *plaintext = std::move(opened);
    *plaintextLength = static_cast<size_t>(written);
    return true;
}
