// Unwraps any bytes as an encrypted RTSP response frame under a fixed key. A frame that opens has exactly
// its declared length of plaintext; anything else is refused without touching the outputs.
#include "Crypto.h"
#include "rtsp/RtspEncryptedFrame.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

// The key the seed frames were sealed with.
constexpr uint8_t kKey[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                              0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CIPHER_CONTEXT* context = createCipherContext();
    std::unique_ptr<char[]> plaintext;
    size_t length = 12345;
    bool opened =
        openRtspResponseFrame(context, kKey, reinterpret_cast<const char*>(data), size, &plaintext, &length);
    if (!opened) {
        check(plaintext == nullptr && length == 12345);
        return 0;
    }
    check(size > RTSP_ENCRYPTED_HEADER_LENGTH);
    check(length == size - RTSP_ENCRYPTED_HEADER_LENGTH);
    uint32_t declared =
        (uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3]);
    check((declared & RTSP_ENCRYPTED_FLAG) != 0 && (declared & ~RTSP_ENCRYPTED_FLAG) == length);
    check(plaintext != nullptr);
    return 0;
}
