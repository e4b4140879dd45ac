// Reading the messages a host sends on the control stream: controller feedback and HDR mode (delivered
// to the application's callbacks later, on the CtrlAsyncCb thread) and the termination notice.
//
// A message is {u16 LE type, payload}. Every payload field is little-endian unless stated, and a field
// that lies beyond the end of the message reads as zero.
#pragma once

#include "ControlMessages.h"
#include "StreamCore.h"

#include <cstddef>
#include <cstdint>

// Kinds of the entries of the async callback queue.
enum CONTROL_ASYNC_KIND : uint8_t {
    ASYNC_RUMBLE = 6,
    ASYNC_HDR_MODE = 8,
    ASYNC_TRIGGER_RUMBLE = 9,
    ASYNC_MOTION_EVENT = 10,
    ASYNC_CONTROLLER_LED = 11,
    ASYNC_ADAPTIVE_TRIGGERS = 12,
};

constexpr size_t ADAPTIVE_TRIGGER_DATA_LENGTH = 10;

// One host event for the application, as parsed on the receive thread.
struct CONTROL_ASYNC_EVENT {
    CONTROL_ASYNC_KIND kind;
    uint16_t controller;
    union {
        struct {
            uint16_t lowFreqMotor;
            uint16_t highFreqMotor;
        } rumble;
        struct {
            uint16_t leftTriggerMotor;
            uint16_t rightTriggerMotor;
        } triggerRumble;
        struct {
            uint16_t reportRateHz;
            uint8_t motionType;
        } motion;
        struct {
            uint8_t red;
            uint8_t green;
            uint8_t blue;
        } led;
        struct {
            uint8_t eventFlags;
            uint8_t typeLeft;
            uint8_t typeRight;
            uint8_t left[ADAPTIVE_TRIGGER_DATA_LENGTH];
            uint8_t right[ADAPTIVE_TRIGGER_DATA_LENGTH];
        } adaptiveTriggers;
        struct {
            bool enabled;
        } hdr;
    };
};

enum HOST_MESSAGE_CLASS : int {
    HOST_MESSAGE_IGNORED,     // a type this table does not know, or a message shorter than its type
    HOST_MESSAGE_ASYNC_EVENT, // event holds the parsed entry
    HOST_MESSAGE_TERMINATION, // terminationReason and terminationShortForm hold the notice
};

struct HOST_MESSAGE {
    HOST_MESSAGE_CLASS messageClass;
    CONTROL_ASYNC_EVENT event;
    // HDR mode of an extended host: the metadata that came with it (zeros for missing values).
    bool hasHdrMetadata;
    HDR_METADATA hdrMetadata;
    uint32_t terminationReason;
    bool terminationShortForm; // the message was shorter than 6 bytes: a u16 LE reason
    // The message ends before its reason (shorter than 4 bytes); terminationReason is 0 then.
    bool terminationReasonMissing;
};

// Classifies and parses one message by the types of the variant's table. Extended hosts append the HDR
// metadata to the HDR mode message.
void parseHostMessage(const CONTROL_STREAM_VARIANT& variant, const uint8_t* message, size_t length,
                      HOST_MESSAGE* out);

// The termination code reported for a host's reason: a normal end becomes 0 once a video frame was seen
// and SC_ERR_TERMINATED_BEFORE_VIDEO before; the host's start and encoder failures get their own codes;
// any other reason is reported as its own value.
int mapTerminationReason(uint32_t reason, bool shortForm, bool videoFrameSeen);
// The code of a normal end of the session: 0 once a video frame was seen, else
// SC_ERR_TERMINATED_BEFORE_VIDEO. A termination notice too short to hold its reason is reported so too,
// never as success before any frame arrived.
int normalEndCode(bool videoFrameSeen);
