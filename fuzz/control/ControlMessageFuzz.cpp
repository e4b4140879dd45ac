// Hands any bytes to the control stream's receive path as a packet from the host. Byte 0 picks the host
// (generation 5, generation 7 plain, 7.1.431 with the 16-byte IV, extended with either IV form); the rest
// is the packet. Nothing may crash or read outside the packet; a termination comes only from a message
// of the table's termination type.
#include "control/ControlAsyncCallbacks.h"
#include "control/ControlReceive.h"
#include "control/HdrModeState.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

// The key the encrypted seeds were sealed with.
constexpr uint8_t kKey[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                              0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

struct Host {
    int version[4];
    CONTROL_IV_FORM ivForm;
};

constexpr Host kHosts[] = {
    {{5, 0, 0, 0}, CONTROL_IV_SEQUENCE_BYTE},    {{7, 1, 430, 0}, CONTROL_IV_SEQUENCE_BYTE},
    {{7, 1, 431, 0}, CONTROL_IV_SEQUENCE_BYTE},  {{7, 1, 431, -1}, CONTROL_IV_TAGGED},
    {{7, 1, 431, -1}, CONTROL_IV_SEQUENCE_BYTE},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CIPHER_CONTEXT* cipher = createCipherContext();
    static std::atomic<uint32_t> lastSeenFrame{0};
    if (size < 1) {
        return 0;
    }
    const Host& host = kHosts[data[0] % (sizeof(kHosts) / sizeof(kHosts[0]))];
    CONTROL_RECEIVE_CONTEXT context{};
    context.variant = selectControlStreamVariant(host.version);
    context.ivForm = host.ivForm;
    context.decryptContext = cipher;
    memcpy(context.key, kKey, sizeof(kKey));
    lastSeenFrame = (data[0] & 0x80) ? 1 : 0;
    context.lastSeenFrame = &lastSeenFrame;

    check(asyncCallbacksInit() == 0);
    int code = 12345;
    CONTROL_PACKET_RESULT result = handleControlPacket(context, data + 1, size - 1, &code);
    asyncCallbacksCleanup();
    resetHdrModeState();

    if (result == CONTROL_PACKET_HANDLED) {
        check(code == 12345);
    } else if (!context.variant.encrypted) {
        check(size >= 3);
        uint16_t type = static_cast<uint16_t>(data[1] | (data[2] << 8));
        check(static_cast<int32_t>(type) == context.variant.table->types[CONTROL_TERMINATION]);
    }
    return 0;
}
