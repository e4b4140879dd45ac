// Handling of one packet that the host sent on the control stream: framing checks, decryption on the
// encrypted stream, and dispatch of the message by type.
#pragma once

#include "ControlEncryption.h"
#include "ControlMessages.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct CONTROL_RECEIVE_CONTEXT {
    CONTROL_STREAM_VARIANT variant;
    CONTROL_IV_FORM ivForm;
    CIPHER_CONTEXT* decryptContext; // used by the receiving thread only
    uint8_t key[16];
    // The last video frame number seen; decides how a normal end of the session is reported.
    const std::atomic<uint32_t>* lastSeenFrame;
};

enum CONTROL_PACKET_RESULT : int {
    CONTROL_PACKET_HANDLED,   // delivered, queued for the callbacks, or dropped (malformed or unknown)
    CONTROL_PACKET_TERMINATE, // the host ended the session; *terminationCode holds the code to report
};

// Checks, decrypts and dispatches one packet. Controller and HDR events go to the async callback queue
// (HDR mode is recorded first); a termination notice is logged and mapped. Malformed packets are logged
// and dropped: no input can make this fail or read outside the packet.
CONTROL_PACKET_RESULT handleControlPacket(const CONTROL_RECEIVE_CONTEXT& context, const uint8_t* data,
                                          size_t length, int* terminationCode);
