// The host's side of the control stream's wire format, written independently of the client: the message
// framings (plain ENet: u16 LE type + payload; TCP: u16 LE type, u16 LE length, payload), the encrypted
// framing done with OpenSSL EVP directly, and the payloads of the host's messages.
//
// Encrypted framing: u16 LE 0x0001, u16 LE (payload length + 24), u32 LE sequence number, 16-byte
// AES-128-GCM tag, then the ciphertext of {u16 LE type, u16 LE payload length, payload}; no additional
// data. IV: 12 bytes (sequence number LE, six zeros, 'C' or 'H', then 'C') or 16 bytes (the low byte of
// the sequence number, then zeros).
#pragma once

#include "RtspWire.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace twtest {

using Bytes = std::vector<uint8_t>;

enum class ControlIvForm { SequenceByte16, Tagged12 };

// Who sent a message: the IV's tag is "CC" for the client, "HC" for the host.
enum class ControlSender { Client, Host };

Bytes plainControlPacket(uint16_t type, const Bytes& payload);
Bytes tcpControlMessage(uint16_t type, const Bytes& payload);

Bytes sealControlPacket(const AesKey& key, ControlIvForm form, ControlSender sender, uint32_t sequenceNumber,
                        uint16_t type, const Bytes& payload);

struct OpenedControlPacket {
    uint32_t sequenceNumber = 0;
    uint16_t type = 0;
    uint16_t innerLength = 0; // the payload length the sender wrote inside the ciphertext
    Bytes payload;
};
// nullopt unless the packet is a well-formed encrypted message whose tag checks out.
std::optional<OpenedControlPacket> openControlPacket(const AesKey& key, ControlIvForm form,
                                                     ControlSender sender, const Bytes& packet);

// Host message payloads (after the type), little-endian unless stated.
Bytes rumblePayload(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor);
Bytes triggerRumblePayload(uint16_t controller, uint16_t leftMotor, uint16_t rightMotor);
Bytes motionRequestPayload(uint16_t controller, uint16_t reportRateHz, uint8_t motionType);
Bytes controllerLedPayload(uint16_t controller, uint8_t red, uint8_t green, uint8_t blue);
Bytes adaptiveTriggersPayload(uint16_t controller, uint8_t eventFlags, uint8_t typeLeft, uint8_t typeRight,
                              const std::array<uint8_t, 10>& left, const std::array<uint8_t, 10>& right);
// With metadata (extended hosts): the 13 values follow the enabled byte.
Bytes hdrModePayload(bool enabled, const std::optional<std::array<uint16_t, 13>>& metadata);
// The short layout: a u16 LE reason (the message is then 4 bytes long).
Bytes shortTerminationPayload(uint16_t reason);
// The long layout: a u32 big-endian reason.
Bytes longTerminationPayload(uint32_t reason);

// Bytes beyond the end read as zero.
uint16_t readLe16(const Bytes& bytes, size_t offset);
uint32_t readLe32(const Bytes& bytes, size_t offset);
uint64_t readLe64(const Bytes& bytes, size_t offset);

} // namespace twtest
