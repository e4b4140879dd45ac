// Wire format of the reliable-UDP transport: protocol constants, command numbers and sizes (fields are
// read and written with ByteOrder.h's big-endian helpers). A datagram is a 2- or 4-byte protocol header
// followed by packed commands; every multi-byte field is big-endian except the opaque connectID.
#pragma once

#include "ByteOrder.h"

#include <cstddef>
#include <cstdint>

constexpr uint16_t ENET_PROTOCOL_MAXIMUM_PEER_ID = 0xFFF;
constexpr uint32_t ENET_PROTOCOL_MINIMUM_MTU = 576;
constexpr uint32_t ENET_PROTOCOL_MAXIMUM_MTU = 4096;
constexpr uint32_t ENET_HOST_DEFAULT_MTU = 900;
constexpr uint32_t ENET_PROTOCOL_MINIMUM_WINDOW_SIZE = 4096;
constexpr uint32_t ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE = 65536;
constexpr uint32_t ENET_PROTOCOL_MINIMUM_CHANNEL_COUNT = 1;
constexpr uint32_t ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT = 255;
constexpr size_t ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS = 32;
constexpr size_t ENET_BUFFER_MAXIMUM = 1 + 2 * ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS;
constexpr uint32_t ENET_PROTOCOL_MAXIMUM_FRAGMENT_COUNT = 1024 * 1024;

constexpr uint16_t ENET_PEER_RELIABLE_WINDOWS = 16;
constexpr uint16_t ENET_PEER_RELIABLE_WINDOW_SIZE = 0x1000;
constexpr uint16_t ENET_PEER_FREE_RELIABLE_WINDOWS = 8;
constexpr uint32_t ENET_PEER_UNSEQUENCED_WINDOW_SIZE = 1024;
constexpr uint32_t ENET_PEER_FREE_UNSEQUENCED_WINDOWS = 32;

constexpr uint32_t ENET_PEER_PACKET_THROTTLE_SCALE = 32;
constexpr uint32_t ENET_PEER_DEFAULT_PACKET_THROTTLE = 32;
constexpr uint32_t ENET_PEER_PACKET_THROTTLE_COUNTER = 7;
constexpr uint32_t ENET_PEER_PACKET_THROTTLE_ACCELERATION = 2;
constexpr uint32_t ENET_PEER_PACKET_THROTTLE_DECELERATION = 2;
constexpr uint32_t ENET_PEER_PACKET_THROTTLE_INTERVAL = 5000;
constexpr uint32_t ENET_PEER_PACKET_LOSS_SCALE = 1 << 16;
constexpr uint32_t ENET_PEER_PACKET_LOSS_INTERVAL = 10000;
constexpr uint32_t ENET_PEER_WINDOW_SIZE_SCALE = 64 * 1024;
constexpr uint32_t ENET_PEER_PING_INTERVAL = 500;
constexpr uint32_t ENET_PEER_TIMEOUT_LIMIT = 32;
constexpr uint32_t ENET_PEER_TIMEOUT_MINIMUM = 5000;
constexpr uint32_t ENET_PEER_TIMEOUT_MAXIMUM = 30000;
constexpr uint32_t ENET_PEER_DEFAULT_ROUND_TRIP_TIME = 500;
constexpr uint32_t ENET_HOST_BANDWIDTH_THROTTLE_INTERVAL = 1000;
constexpr size_t ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE = 32 * 1024 * 1024;
constexpr size_t ENET_HOST_DEFAULT_MAXIMUM_WAITING_DATA = 32 * 1024 * 1024;
constexpr size_t ENET_HOST_RECEIVE_BUFFER_SIZE = 4096;
constexpr size_t ENET_HOST_RECEIVE_DATAGRAMS_PER_PASS = 256;

// Protocol header: bits 0-11 peer ID, 12-13 connection tag, 14 compressed, 15 sent time present.
constexpr uint16_t ENET_PROTOCOL_HEADER_FLAG_COMPRESSED = 0x4000;
constexpr uint16_t ENET_PROTOCOL_HEADER_FLAG_SENT_TIME = 0x8000;
constexpr uint16_t ENET_PROTOCOL_HEADER_FLAG_MASK = 0xC000;
constexpr uint16_t ENET_PROTOCOL_HEADER_TAG_MASK = 0x3000;
constexpr int ENET_PROTOCOL_HEADER_TAG_SHIFT = 12;
constexpr size_t ENET_PROTOCOL_HEADER_SIZE = 4;
constexpr size_t ENET_PROTOCOL_HEADER_MINIMUM_SIZE = 2;

// First command byte: bits 0-3 command number, bit 6 unsequenced, bit 7 acknowledge.
constexpr uint8_t ENET_PROTOCOL_COMMAND_MASK = 0x0F;
constexpr uint8_t ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED = 0x40;
constexpr uint8_t ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE = 0x80;
constexpr uint8_t ENET_PROTOCOL_PEER_CHANNEL = 0xFF;
constexpr size_t ENET_PROTOCOL_COMMAND_HEADER_SIZE = 4;
constexpr size_t ENET_PROTOCOL_MAXIMUM_COMMAND_SIZE = 48;

enum ENET_PROTOCOL_COMMAND : uint8_t {
    CMD_NONE = 0,
    CMD_ACKNOWLEDGE = 1,
    CMD_CONNECT = 2,
    CMD_VERIFY_CONNECT = 3,
    CMD_DISCONNECT = 4,
    CMD_PING = 5,
    CMD_SEND_RELIABLE = 6,
    CMD_SEND_UNRELIABLE = 7,
    CMD_SEND_FRAGMENT = 8,
    CMD_SEND_UNSEQUENCED = 9,
    CMD_BANDWIDTH_LIMIT = 10,
    CMD_THROTTLE_CONFIGURE = 11,
    CMD_SEND_UNRELIABLE_FRAGMENT = 12,
    CMD_COUNT = 13,
};

// Field offsets within a command (the 4-byte command header is at offset 0 of each).
namespace enet_field {
constexpr size_t COMMAND = 0;
constexpr size_t CHANNEL_ID = 1;
constexpr size_t RELIABLE_SEQUENCE_NUMBER = 2;
// CMD_ACKNOWLEDGE
constexpr size_t RECEIVED_RELIABLE_SEQUENCE_NUMBER = 4;
constexpr size_t RECEIVED_SENT_TIME = 6;
// CMD_CONNECT and CMD_VERIFY_CONNECT
constexpr size_t OUTGOING_PEER_ID = 4;
constexpr size_t INCOMING_CONNECTION_TAG = 6;
constexpr size_t OUTGOING_CONNECTION_TAG = 7;
constexpr size_t MTU = 8;
constexpr size_t WINDOW_SIZE = 12;
constexpr size_t CHANNEL_COUNT = 16;
constexpr size_t INCOMING_BANDWIDTH = 20;
constexpr size_t OUTGOING_BANDWIDTH = 24;
constexpr size_t PACKET_THROTTLE_INTERVAL = 28;
constexpr size_t PACKET_THROTTLE_ACCELERATION = 32;
constexpr size_t PACKET_THROTTLE_DECELERATION = 36;
constexpr size_t CONNECT_ID = 40;
constexpr size_t CONNECT_DATA = 44;
// CMD_DISCONNECT
constexpr size_t DISCONNECT_DATA = 4;
// CMD_SEND_RELIABLE
constexpr size_t RELIABLE_DATA_LENGTH = 4;
// CMD_SEND_UNRELIABLE
constexpr size_t UNRELIABLE_SEQUENCE_NUMBER = 4;
constexpr size_t UNRELIABLE_DATA_LENGTH = 6;
// CMD_SEND_UNSEQUENCED
constexpr size_t UNSEQUENCED_GROUP = 4;
constexpr size_t UNSEQUENCED_DATA_LENGTH = 6;
// CMD_SEND_FRAGMENT and CMD_SEND_UNRELIABLE_FRAGMENT
constexpr size_t START_SEQUENCE_NUMBER = 4;
constexpr size_t FRAGMENT_DATA_LENGTH = 6;
constexpr size_t FRAGMENT_COUNT = 8;
constexpr size_t FRAGMENT_NUMBER = 12;
constexpr size_t TOTAL_LENGTH = 16;
constexpr size_t FRAGMENT_OFFSET = 20;
// CMD_BANDWIDTH_LIMIT
constexpr size_t LIMIT_INCOMING_BANDWIDTH = 4;
constexpr size_t LIMIT_OUTGOING_BANDWIDTH = 8;
// CMD_THROTTLE_CONFIGURE
constexpr size_t THROTTLE_INTERVAL = 4;
constexpr size_t THROTTLE_ACCELERATION = 8;
constexpr size_t THROTTLE_DECELERATION = 12;
} // namespace enet_field

// The command number in a command's first byte (the flags above it dropped).
constexpr uint8_t commandNumber(const uint8_t* command) {
    return command[0] & ENET_PROTOCOL_COMMAND_MASK;
}

// Size of each command including its header; 0 for the numbers that have no command.
inline size_t enetProtocolCommandSize(uint8_t commandByte) {
    static constexpr uint8_t sizes[16] = {0, 8, 48, 44, 8, 4, 6, 8, 24, 8, 12, 16, 24, 0, 0, 0};
    return sizes[commandByte & ENET_PROTOCOL_COMMAND_MASK];
}

// The protocol header of a received datagram, decoded.
struct ENET_PROTOCOL_HEADER_INFO {
    uint16_t peerID;       // 0xFFF: the sender does not know our index yet
    uint8_t connectionTag; // meaningful only when peerID is below 0xFFF
    bool compressed;
    bool hasSentTime;
    uint16_t sentTime; // 0 unless hasSentTime and the datagram holds all 4 header bytes
    size_t headerSize; // 2 or 4
};

// Decodes the header of a datagram of `length` bytes. False for a datagram shorter than 2 bytes. A
// datagram that announces a sent time but ends after 2 or 3 bytes is decoded with sentTime 0.
inline bool enetProtocolReadHeader(const uint8_t* data, size_t length, ENET_PROTOCOL_HEADER_INFO* info) {
    if (length < ENET_PROTOCOL_HEADER_MINIMUM_SIZE) {
        return false;
    }
    uint16_t first = readBe16(data);
    info->peerID = first & ENET_PROTOCOL_MAXIMUM_PEER_ID;
    info->connectionTag =
        static_cast<uint8_t>((first & ENET_PROTOCOL_HEADER_TAG_MASK) >> ENET_PROTOCOL_HEADER_TAG_SHIFT);
    info->compressed = (first & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0;
    info->hasSentTime = (first & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0;
    info->headerSize = info->hasSentTime ? ENET_PROTOCOL_HEADER_SIZE : ENET_PROTOCOL_HEADER_MINIMUM_SIZE;
    info->sentTime = (info->hasSentTime && length >= ENET_PROTOCOL_HEADER_SIZE) ? readBe16(data + 2) : 0;
    return true;
}
