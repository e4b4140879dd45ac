/*
 * Turns two set-up bytes into a configured video stream, splits the remaining input into records,
 * and plays the decoder that receives the units. Units arrive either through the submit callback
 * or by polling, and both ways run the same consistency check. The status answered to direct
 * submits is shared state that set-up resets, so set-up comes before any status change or drain.
 */
#include "VideoFuzzSetup.h"

#include "connection/Connection.h"
#include "connection/DefaultCallbacks.h"
#include "ControlCallRecorder.h"
#include "video/VideoStream.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kVersions[8][4] = {
    {4, 0, 0, 0},   {5, 0, 0, 0},    {7, 1, 320, 0},  {7, 1, 350, 0},
    {7, 1, 415, 0}, {7, 1, 430, -1}, {7, 1, 431, -1}, {7, 1, 450, -1},
};
// The fourth entry repeats H.264 so that every two-bit index is valid; the capability table below
// must keep the same order.
constexpr int kFormats[4] = {VFMT_H264, VFMT_HEVC, VFMT_AV1, VFMT_H264};
constexpr int kRfiCapabilities[4] = {CAPABILITY_RFI_H264, CAPABILITY_RFI_HEVC, CAPABILITY_RFI_AV1,
                                     CAPABILITY_RFI_H264};

int g_directStatus = DECODE_STATUS_OK;
// Where checkUnit leaves its sum, so that the reads are not optimised away.
volatile uint8_t g_sink;

int statusFor(uint8_t selector) {
    // Callers pass shifted operation bytes with higher bits still set, so only two bits count: 1
    // asks for an IDR frame, while 0, 2 and 3 mean OK.
    switch (selector & 3) {
    case 1:
        return DECODE_STATUS_NEED_IDR;
    default:
        return DECODE_STATUS_OK;
    }
}

// Reads every byte of the unit, so that the sanitizers see any entry that points outside its buffer.
void checkUnit(const VIDEO_DECODE_UNIT* unit) {
    uint32_t total = 0;
    uint8_t sum = 0;
    for (const FRAME_BUFFER_ENTRY* entry = unit->bufferList; entry != nullptr; entry = entry->next) {
        if (entry->length <= 0 || entry->bufferType > FRAME_BUFFER_VPS) {
            abort();
        }
        for (int32_t i = 0; i < entry->length; ++i) {
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(entry->data[i]));
        }
        total += static_cast<uint32_t>(entry->length);
    }
    if (total != unit->totalLength || unit->bufferList == nullptr) {
        abort();
    }
    g_sink = sum;
}

int submitDecodeUnit(VIDEO_DECODE_UNIT* unit) {
    checkUnit(unit);
    return g_directStatus;
}

void ignoreLog(const char*, ...) {}

} // namespace

bool setUpVideoFuzzStream(uint8_t setup, uint8_t packetSizeByte) {
    twtest::ControlCallRecorder::reset();
    ConnectionState& c = connectionState;
    // For example, setup 0x4D picks row 3 (7.1.350), HEVC and direct submit, with RFI off.
    memcpy(c.appVersion, kVersions[(setup >> 2) & 7], sizeof(c.appVersion));
    ScInitStreamSettings(&c.settings);
    // Gives 64 to 1488 in steps of 16; a byte of 90 wraps back to 64.
    c.settings.packetSize = 64 + 16 * (packetSizeByte % 90);
    c.negotiatedVideoFormat = kFormats[setup & 3];
    c.hostSupportsRfi = (setup & 0x20) != 0;
    CONNECTION_CALLBACKS callbacks{};
    callbacks.onLog = ignoreLog;
    VIDEO_DECODER_CALLBACKS video{};
    video.submitDecodeUnit = submitDecodeUnit;
    video.capabilityFlags = ((setup & 0x40) ? CAPABILITY_DIRECT_SUBMIT : 0) | kRfiCapabilities[setup & 3];
    // Defaults go into the local structures before they are copied to the connection state.
    fillDefaultCallbacks(&callbacks, &video, nullptr);
    c.callbacks = callbacks;
    c.videoCallbacks = video;
    g_directStatus = DECODE_STATUS_OK;
    return videoStreamInit() == 0;
}

void tearDownVideoFuzzStream() {
    videoStreamCleanup();
}

void drainDecodeUnits(uint8_t statusSelector) {
    VIDEO_FRAME_HANDLE handle;
    VIDEO_DECODE_UNIT* unit;
    while (ScPollNextDecodeUnit(&handle, &unit)) {
        checkUnit(unit);
        ScCompleteDecodeUnit(handle, statusFor(statusSelector));
    }
}

void setDirectSubmitStatus(uint8_t statusSelector) {
    g_directStatus = statusFor(statusSelector);
}

bool nextVideoFuzzRecord(const uint8_t* data, size_t size, size_t* at, VideoFuzzRecord* record) {
    if (*at + 3 > size) {
        return false;
    }
    // A record cut short ends the run and leaves the position unchanged. The check above
    // guarantees three bytes, so the subtraction below cannot wrap: with size 10 and position 2, a
    // length of 6 exceeds the 5 left.
    const size_t length = size_t(data[*at + 1]) << 8 | data[*at + 2];
    if (length > size - *at - 3) {
        return false;
    }
    *record = VideoFuzzRecord{data[*at], data + *at + 3, length};
    *at += 3 + length;
    return true;
}
