/*
 * Chooses the control protocol variant for a host's version and builds the bytes of the messages
 * the client sends. The variant pairs a type table with flags for transport, encryption and
 * optional behaviour. The payload builders write into a buffer the caller has sized and return the
 * length used; the framing functions then put the type in front. Nothing is allocated or sent
 * here.
 */
#include "ControlMessages.h"

#include "ByteOrder.h"
#include "connection/Connection.h"

#include <cstring>

namespace {

constexpr int32_t N = CONTROL_TYPE_NONE;

// Columns: Start A, Start B, invalidate reference frames, loss statistics, input data, rumble,
// termination, HDR mode, trigger rumble, motion event request, controller LED, adaptive triggers.
constexpr CONTROL_MESSAGE_TABLE kGeneration3 = {"generation 3",
                                                {0x1407, 0x1410, 0x1404, 0x140C, N, N, N, N, N, N, N, N}};
constexpr CONTROL_MESSAGE_TABLE kGeneration4 = {"generation 4",
                                                {0x0606, 0x0609, 0x0604, 0x060A, N, N, N, N, N, N, N, N}};
constexpr CONTROL_MESSAGE_TABLE kGeneration5 = {
    "generation 5", {0x0305, 0x0307, 0x0301, 0x0201, 0x0207, N, N, N, N, N, N, N}};
constexpr CONTROL_MESSAGE_TABLE kGeneration7 = {
    "generation 7", {0x0305, 0x0307, 0x0301, 0x0201, 0x0206, 0x010B, 0x0100, 0x010E, N, N, N, N}};
// Start A and termination have other numbers here than in generation 7, and the last four kinds
// have a type in this table alone.
constexpr CONTROL_MESSAGE_TABLE kEncrypted = {
    "encrypted",
    {0x0302, 0x0307, 0x0301, 0x0201, 0x0206, 0x010B, 0x0109, 0x010E, 0x5500, 0x5501, 0x5502, 0x5503}};

} // namespace

CONTROL_STREAM_VARIANT selectControlStreamVariant(const int appVersion[4]) {
    CONTROL_STREAM_VARIANT variant{};
    bool encryptedVersion = versionAtLeast(appVersion, 7, 1, 431);
    switch (appVersion[0]) {
    case 3:
        variant.table = &kGeneration3;
        break;
    case 4:
        variant.table = &kGeneration4;
        break;
    case 5:
        variant.table = &kGeneration5;
        break;
    // Takes every major version other than 3, 4 and 5, so newer hosts fall back to the generation
    // 7 or encrypted table.
    default:
        variant.table = encryptedVersion ? &kEncrypted : &kGeneration7;
        break;
    }
    variant.overTcp = appVersion[0] < 5;
    variant.encrypted = encryptedVersion;
    // Tables are recognised by address, not by content, so the variant must point at these very
    // objects and not at copies.
    variant.idrByStartA =
        variant.table == &kGeneration3 || variant.table == &kGeneration4 || variant.table == &kEncrypted;
    variant.periodicStatus = versionAtLeast(appVersion, 7, 1, 415);
    // A negative fourth version number marks an extended host. parseHostMessage then expects
    // metadata after the HDR flag.
    variant.extendedHost = appVersion[3] < 0;
    return variant;
}

size_t buildStartAPayload(uint8_t* out) {
    memset(out, 0, CONTROL_START_A_LENGTH);
    return CONTROL_START_A_LENGTH;
}

size_t buildStartBPayload(const CONTROL_STREAM_VARIANT& variant, uint8_t* out) {
    if (variant.table == &kGeneration3) {
        memset(out, 0, CONTROL_START_B_LENGTH_GEN3);
        // The value 10 lands in bytes 12 to 15; the rest of the payload stays zero. Other
        // generations send a single zero byte.
        writeLe32(out + 12, 10);
        return CONTROL_START_B_LENGTH_GEN3;
    }
    out[0] = 0;
    return CONTROL_START_B_LENGTH;
}

size_t buildInvalidateRefFramesPayload(uint64_t firstFrame, uint64_t lastFrame, uint8_t* out) {
    writeLe64(out, firstFrame);
    writeLe64(out + 8, lastFrame);
    writeLe64(out + 16, 0);
    return CONTROL_INVALIDATE_REF_FRAMES_LENGTH;
}

size_t buildLossStatsPayload(uint32_t lastGoodFrame, uint8_t* out) {
    writeLe32(out, 0);
    writeLe32(out + 4, 50);
    writeLe32(out + 8, 1000);
    // The 32-bit frame number is widened to fill bytes 12 to 19. The seven fields follow each
    // other without gaps, 32 bytes in all, so changing the width of one moves those after it.
    writeLe64(out + 12, lastGoodFrame);
    writeLe32(out + 20, 0);
    writeLe32(out + 24, 0);
    writeLe32(out + 28, 20);
    return CONTROL_LOSS_STATS_LENGTH;
}

size_t buildPeriodicStatusPayload(uint8_t* out) {
    writeLe32(out, 4);
    writeLe32(out + 4, 0);
    return CONTROL_PERIODIC_STATUS_LENGTH;
}

size_t buildLtrAckPayload(uint32_t frameNumber, uint8_t* out) {
    writeLe32(out, frameNumber);
    writeLe32(out + 4, 0);
    return CONTROL_LTR_ACK_LENGTH;
}

// Covers the last 32 frames before the newest one seen: 100 gives 68 to 100. Below 32 the start is
// held at 0, since the unsigned subtraction would wrap; 20 gives 0 to 20.
void idrRequestRange(uint32_t lastSeenFrame, uint64_t* firstFrame, uint64_t* lastFrame) {
    *firstFrame = lastSeenFrame < 32 ? 0 : lastSeenFrame - 32;
    *lastFrame = lastSeenFrame;
}

size_t frameTcpControlMessage(uint16_t type, const uint8_t* payload, size_t length, uint8_t* out) {
    // A return of 0 means nothing was written. It cannot be mistaken for an empty message, which
    // still returns the header length.
    if (length > CONTROL_TCP_MAX_PAYLOAD) {
        return 0;
    }
    writeLe16(out, type);
    writeLe16(out + 2, static_cast<uint16_t>(length));
    // An empty message may come with a null payload, which must not reach memcpy.
    if (length > 0) {
        memcpy(out + CONTROL_TCP_HEADER_LENGTH, payload, length);
    }
    return CONTROL_TCP_HEADER_LENGTH + length;
}

// Writes no length field, so the receiver has to learn the size from the transport. There is no
// upper limit either: the caller must provide room for the header and the whole payload.
size_t framePlainControlMessage(uint16_t type, const uint8_t* payload, size_t length, uint8_t* out) {
    writeLe16(out, type);
    if (length > 0) {
        memcpy(out + CONTROL_PLAIN_HEADER_LENGTH, payload, length);
    }
    return CONTROL_PLAIN_HEADER_LENGTH + length;
}
