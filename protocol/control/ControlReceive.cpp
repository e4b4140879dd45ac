#include "ControlReceive.h"

#include "ByteOrder.h"
#include "ControlAsyncCallbacks.h"
#include "ControlHostMessages.h"
#include "CoreLog.h"
#include "HdrModeState.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr size_t kMinimumPacket = 2;
constexpr size_t kMinimumEncryptedPacket = 8;

CONTROL_PACKET_RESULT dispatchMessage(const CONTROL_RECEIVE_CONTEXT& context, const uint8_t* message,
                                      size_t length, int* terminationCode) {
    HOST_MESSAGE parsed;
    parseHostMessage(context.variant, message, length, &parsed);
    switch (parsed.messageClass) {
    case HOST_MESSAGE_IGNORED:
        return CONTROL_PACKET_HANDLED;
    case HOST_MESSAGE_ASYNC_EVENT:
        if (parsed.event.kind == ASYNC_HDR_MODE) {
            setHdrModeState(parsed.event.hdr.enabled, parsed.hasHdrMetadata ? &parsed.hdrMetadata : nullptr);
        }
        queueAsyncCallback(parsed.event);
        return CONTROL_PACKET_HANDLED;
    case HOST_MESSAGE_TERMINATION:
        break;
    }
    bool videoSeen = context.lastSeenFrame->load(std::memory_order_relaxed) != 0;
    if (parsed.terminationReasonMissing) {
        coreLog("Server notified termination without a reason\n");
        *terminationCode = normalEndCode(videoSeen);
        return CONTROL_PACKET_TERMINATE;
    }
    if (parsed.terminationShortForm) {
        coreLog("Server notified termination reason: 0x%04x\n", parsed.terminationReason);
    } else {
        coreLog("Server notified termination reason: 0x%08x\n", parsed.terminationReason);
    }
    *terminationCode = mapTerminationReason(parsed.terminationReason, parsed.terminationShortForm, videoSeen);
    return CONTROL_PACKET_TERMINATE;
}

} // namespace

CONTROL_PACKET_RESULT handleControlPacket(const CONTROL_RECEIVE_CONTEXT& context, const uint8_t* data,
                                          size_t length, int* terminationCode) {
    if (length < kMinimumPacket) {
        coreLog("Discarding runt control packet: %d < %d\n", static_cast<int>(length),
                static_cast<int>(kMinimumPacket));
        return CONTROL_PACKET_HANDLED;
    }
    if (!context.variant.encrypted) {
        return dispatchMessage(context, data, length, terminationCode);
    }

    uint16_t marker = readLe16(data);
    if (marker != CONTROL_ENCRYPTED_MARKER) {
        coreLog("Discarding unencrypted packet on encrypted control stream: %04x\n", marker);
        return CONTROL_PACKET_HANDLED;
    }
    if (length < kMinimumEncryptedPacket) {
        coreLog("Discarding runt encrypted control packet: %d < %d\n", static_cast<int>(length),
                static_cast<int>(kMinimumEncryptedPacket));
        return CONTROL_PACKET_HANDLED;
    }
    std::unique_ptr<uint8_t[]> message(new (std::nothrow)
                                           uint8_t[std::min(length, CONTROL_DECRYPTED_MAX_LENGTH)]);
    size_t messageLength = 0;
    if (!message) {
        coreLog("Failed to decrypt control packet of size %d\n", static_cast<int>(length));
        return CONTROL_PACKET_HANDLED;
    }
    if (!decryptControlMessage(context.decryptContext, context.key, context.ivForm, data, length,
                               message.get(), &messageLength)) {
        return CONTROL_PACKET_HANDLED;
    }
    return dispatchMessage(context, message.get(), messageLength, terminationCode);
}
