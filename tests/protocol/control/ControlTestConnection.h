// Shared set-up of the control stream tests: the connection state a handshake would have left, pointed
// at a test host on loopback, with the recording callbacks installed.
#pragma once

#include "control/ControlStream.h"
#include "ControlWire.h"

#include <cstdint>

namespace twtest {

const AesKey kControlTestKey = {0x3C, 0x11, 0xA0, 0x5E, 0x72, 0x09, 0xD4, 0x66,
                                0x18, 0xBB, 0x2F, 0x90, 0x4D, 0xE3, 0x57, 0x01};
constexpr uint32_t kControlTestConnectData = 0x12345678;

struct ControlConnection {
    int version[4] = {7, 1, 431, 0};
    uint32_t encryptionEnabled = 0; // bit 0x01: the 12-byte IV
    bool hostSupportsRfi = false;
    int decoderCapabilities = 0;
    int videoFormat = 0x0001; // VFMT_H264
    const char* hostAddress = "127.0.0.1";
    uint16_t controlPort = 0;
};

// Fills connectionState for one control stream and installs the recorder's callbacks (onTerminated is
// the recorder's own slot) and its log sink. The recorder is reset.
void prepareControlConnection(const ControlConnection& connection);

// The IV form the host must use for the connection's flags.
ControlIvForm controlIvForm(const ControlConnection& connection);

// Puts the default time-outs back when it goes out of scope.
class ControlTimeoutsScope {
  public:
    ControlTimeoutsScope() : m_saved(controlStreamTimeouts) {}
    ~ControlTimeoutsScope() { controlStreamTimeouts = m_saved; }

  private:
    ControlStreamTimeouts m_saved;
};

} // namespace twtest
