// The control stream's message vocabulary: the type codes of each host generation, the protocol variant a
// host version selects, the client payloads and the unencrypted framings (TCP and plain ENet).
#pragma once

#include <cstddef>
#include <cstdint>

// The messages whose type code depends on the host generation.
enum CONTROL_MESSAGE_KIND : int {
    // client to host
    CONTROL_START_A,
    CONTROL_START_B,
    CONTROL_INVALIDATE_REF_FRAMES,
    CONTROL_LOSS_STATS,
    CONTROL_INPUT_DATA,
    // host to client
    CONTROL_RUMBLE,
    CONTROL_TERMINATION,
    CONTROL_HDR_MODE,
    CONTROL_TRIGGER_RUMBLE,
    CONTROL_MOTION_EVENT,
    CONTROL_CONTROLLER_LED,
    CONTROL_ADAPTIVE_TRIGGERS,
    CONTROL_MESSAGE_KIND_COUNT,
};

// Marks a message that a generation does not have: it is never sent and no received type matches it.
constexpr int32_t CONTROL_TYPE_NONE = -1;

struct CONTROL_MESSAGE_TABLE {
    const char* name;
    int32_t types[CONTROL_MESSAGE_KIND_COUNT]; // u16 codes, or CONTROL_TYPE_NONE
};

// Client-to-host types that are the same for every table.
constexpr uint16_t CONTROL_TYPE_PERIODIC_STATUS = 0x0200;  // hosts 7.1.415 or newer
constexpr uint16_t CONTROL_TYPE_LTR_ACK = 0x0350;          // long-term-reference acknowledgement
constexpr uint16_t CONTROL_TYPE_FRAME_FEC_STATUS = 0x5502; // extended hosts only

// What a host version selects.
struct CONTROL_STREAM_VARIANT {
    const CONTROL_MESSAGE_TABLE* table;
    bool overTcp;        // below generation 5: send-only TCP connection
    bool encrypted;      // 7.1.431 or newer: every message in ENCRYPTED_CONTROL_HEADER framing
    bool idrByStartA;    // IDR frames are requested with Start A rather than an invalidation range
    bool periodicStatus; // 7.1.415 or newer: the 0x0200 status replaces the loss statistics
    bool extendedHost;   // honours packet flags and channels, sends HDR metadata, takes FEC status
};

// The variant for appVersion[0..3] (generation, minor, patch, build; a negative build marks an extended
// host). Generations 3, 4 and 5 have tables of their own; any other generation gets the encrypted table
// from 7.1.431 on and the generation-7 table below it.
CONTROL_STREAM_VARIANT selectControlStreamVariant(const int appVersion[4]);

// Client payloads (little-endian). Each writes into out, which has room for the stated length, and
// returns the bytes written.
constexpr size_t CONTROL_START_A_LENGTH = 2;
constexpr size_t CONTROL_START_B_LENGTH_GEN3 = 16;
constexpr size_t CONTROL_START_B_LENGTH = 1;
constexpr size_t CONTROL_INVALIDATE_REF_FRAMES_LENGTH = 24;
constexpr size_t CONTROL_LOSS_STATS_LENGTH = 32;
constexpr size_t CONTROL_PERIODIC_STATUS_LENGTH = 8;
constexpr size_t CONTROL_LTR_ACK_LENGTH = 8;
constexpr size_t CONTROL_MAX_FIXED_PAYLOAD = 32;

size_t buildStartAPayload(uint8_t* out);
// Generation 3 has a 16-byte Start B; every other table a single zero byte.
size_t buildStartBPayload(const CONTROL_STREAM_VARIANT& variant, uint8_t* out);
size_t buildInvalidateRefFramesPayload(uint64_t firstFrame, uint64_t lastFrame, uint8_t* out);
size_t buildLossStatsPayload(uint32_t lastGoodFrame, uint8_t* out);
size_t buildPeriodicStatusPayload(uint8_t* out);
size_t buildLtrAckPayload(uint32_t frameNumber, uint8_t* out);

// The range an IDR request invalidates on tables without IDR-by-Start-A: the 32 frames before the last
// seen frame up to it (from 0 while fewer have been seen).
void idrRequestRange(uint32_t lastSeenFrame, uint64_t* firstFrame, uint64_t* lastFrame);

// TCP framing: u16 type, u16 payload length, payload. Returns the bytes written to out (room for
// CONTROL_TCP_HEADER_LENGTH + length), or 0 when the payload is longer than 65535 bytes.
constexpr size_t CONTROL_TCP_HEADER_LENGTH = 4;
constexpr size_t CONTROL_TCP_MAX_PAYLOAD = 0xFFFF;
size_t frameTcpControlMessage(uint16_t type, const uint8_t* payload, size_t length, uint8_t* out);

// Plain ENet framing: u16 type followed by the payload. Returns the bytes written (room for
// CONTROL_PLAIN_HEADER_LENGTH + length).
constexpr size_t CONTROL_PLAIN_HEADER_LENGTH = 2;
size_t framePlainControlMessage(uint16_t type, const uint8_t* payload, size_t length, uint8_t* out);
