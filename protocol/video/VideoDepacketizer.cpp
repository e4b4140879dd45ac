/*
 * Builds one frame at a time from packets that arrive in order. processVideoPacket checks order,
 * reads the frame header on the first packet and links payload bytes as entries onto the fragment
 * list; the last packet runs completeFrame, which hands the list to a decode unit or drops it.
 * Loss is tracked by two waits: g_waitingForIdr holds frames back until a random access picture,
 * waitingForRfi until a frame marked as following an invalidation. Finished units return through
 * completeDecodeUnit, where the decoder's status can start an IDR wait again. depacketizerInit
 * must run before the first packet, because it sets the codec and the expected numbers.
 */
#include "VideoDepacketizer.h"
#include "ByteOrder.h"

#include "AnnexBScanner.h"
#include "connection/Connection.h"
#include "control/ControlStream.h"
#include "CoreLog.h"
#include "DecodeUnitQueue.h"
#include "PlatformThreads.h"
#include "RtpVideoQueue.h"
#include "VideoStream.h"

#include <atomic>
#include <cstring>

namespace {

enum class Codec { H264, Hevc, Av1 };

// Frame types of the frame header.
constexpr uint8_t FRAME_HEADER_TYPE_NORMAL = 1;
constexpr uint8_t FRAME_HEADER_TYPE_IDR = 2;
constexpr uint8_t FRAME_HEADER_TYPE_INVALIDATED_I = 4;
constexpr uint8_t FRAME_HEADER_TYPE_INVALIDATED_P = 5;
constexpr uint8_t FRAME_HEADER_TYPE_PLAIN = 104;
// Compared with byte 0 of the frame header, whereas the types above are compared with byte 3.
constexpr uint8_t FRAME_HEADER_SHORT_FORM = 1;

struct Depacketizer {
    // The frame being built.
    FRAME_BUFFER_ENTRY* fragmentHead;
    FRAME_BUFFER_ENTRY* fragmentTail;
    uint32_t fragmentLength;
    int32_t frameType;
    // Taken from the frame header in the first packet but needed only at the last one, so it is
    // kept here. It stays 0 when the header is too short to hold it, and the last packet is then
    // rejected.
    uint16_t av1LastPayloadLength;
    uint64_t frameReceiveTimeUs;
    uint64_t framePresentationTimeUs;
    uint32_t frameRtpTimestamp;
    uint16_t frameHostLatency;

    // The lowest frame number still accepted; packets of earlier frames are refused. It moves past
    // a frame once that frame is completed or found corrupt.
    uint32_t nextFrameNumber;
    // The first frame after the last one delivered, and so the start of every invalidation
    // request. If frame 10 was delivered and 11 and 12 were lost, the request covers 11 to 12.
    uint32_t rfiStartFrame;
    // The 24-bit index of the last accepted packet; it wraps from 0xFFFFFF to 0.
    uint32_t lastPacketIndex;
    bool waitingForRfi;
    // Set when a gap in frame numbers is seen and cleared when a request goes out or a repairing
    // frame arrives. It limits completeFrame to one IDR request per gap instead of one per dropped
    // frame.
    bool droppedSinceRequest;
    bool rfiNotUsable;
    // Drops since the last delivered frame; at the limit dropFrame forces an IDR request and
    // starts counting again.
    int consecutiveDrops;
    bool firstFrameSeen;
    uint64_t firstFrameReceiveTimeUs;

    Codec codec;
    bool directSubmit;
    int colorSpace;
};

Depacketizer depacketizer;

// Shared with ScCompleteDecodeUnit, which may run on any thread.
std::atomic<bool> g_waitingForIdr{true};
// Set when the decoder itself asked for an IDR frame; completeFrame then lets only an IDR frame
// through. It is separate from g_waitingForIdr, which is already cleared by the first packet of a
// random access frame.
std::atomic<bool> g_decoderIdrWait{false};
// Set once the decoder has accepted an IDR frame, and cleared only by depacketizerInit. Until then
// a loss leads to an IDR wait, as there is no decoded picture to fall back on.
std::atomic<bool> g_idrDecodedOk{false};

// Only meaningful for H.264 and HEVC: AV1 also yields H264 here, so callers must rule AV1 out
// first.
NalFormat nalFormat() {
    return depacketizer.codec == Codec::Hevc ? NalFormat::Hevc : NalFormat::H264;
}

// The entry type of data that begins with a start code, else picture data.
uint32_t bufferTypeOf(const char* data, uint32_t length) {
    // AV1 data has no Annex B start codes to inspect, so an AV1 frame is recognised as IDR by
    // frameType alone.
    return depacketizer.codec == Codec::Av1 ? FRAME_BUFFER_PICTURE
                                            : annexBBufferType(nalFormat(), data, length);
}

void appendEntry(FRAME_BUFFER_ENTRY* entry) {
    entry->next = nullptr;
    if (depacketizer.fragmentTail != nullptr) {
        depacketizer.fragmentTail->next = entry;
    } else {
        depacketizer.fragmentHead = entry;
    }
    depacketizer.fragmentTail = entry;
    // Counts only bytes that reach the decoder, since skipped headers and units are never
    // appended; the sum becomes the unit's totalLength.
    depacketizer.fragmentLength += static_cast<uint32_t>(entry->length);
}

// Adds bytes of the packet itself as an entry; the packet's buffer now belongs to the frame.
void addEntryInPlace(VIDEO_PACKET* packet, const char* data, uint32_t length) {
    // The entry is part of the packet's own record, so a packet can supply just one entry. Further
    // pieces of the same packet need addEntryCopy.
    FRAME_BUFFER_ENTRY* entry = &packet->entry;
    entry->data = const_cast<char*>(data);
    entry->length = static_cast<int32_t>(length);
    entry->bufferType = bufferTypeOf(data, length);
    entry->allocation = packet;
    appendEntry(entry);
}

// Adds a copy of the bytes as an entry. False when no buffer could be had.
bool addEntryCopy(const char* data, uint32_t length) {
    VIDEO_PACKET* copy = allocateVideoPacket();
    if (copy == nullptr) {
        return false;
    }
    memcpy(copy->data, data, length);
    FRAME_BUFFER_ENTRY* entry = &copy->entry;
    entry->data = copy->data;
    entry->length = static_cast<int32_t>(length);
    entry->bufferType = bufferTypeOf(data, length);
    entry->allocation = copy;
    appendEntry(entry);
    return true;
}

// Turns a list of entries into a chain of their packets, so that the pool's lock is taken once for
// the whole frame. The next entry is read first because the entry lives inside the packet being
// given up. An empty list is fine.
void releaseEntries(FRAME_BUFFER_ENTRY* entry) {
    VIDEO_PACKET* chain = nullptr;
    while (entry != nullptr) {
        FRAME_BUFFER_ENTRY* next = entry->next;
        auto* packet = static_cast<VIDEO_PACKET*>(entry->allocation);
        packet->next = chain;
        chain = packet;
        entry = next;
    }
    releaseVideoPacketChain(chain);
}

void requestIdrFrame() {
    ScRequestIdrFrame();
}

// Frees the partial frame and chooses the repair to wait for; apart from the drop limit, sending
// the request is left to the caller. It reads frameType and fragmentHead, so it must run before
// either is reset for a new frame.
void dropFrame() {
    g_decoderIdrWait.store(false);
    // The first packet of an IDR frame has already ended the IDR wait, so losing the rest of that
    // frame must start the wait again.
    bool partialIdr = depacketizer.fragmentHead != nullptr && depacketizer.frameType == FRAME_TYPE_IDR;
    if (depacketizer.rfiNotUsable || !g_idrDecodedOk.load() || g_waitingForIdr.load() || partialIdr) {
        g_waitingForIdr.store(true);
    } else {
        depacketizer.waitingForRfi = true;
    }
    if (++depacketizer.consecutiveDrops == CONSECUTIVE_DROP_LIMIT) {
        coreLog("Reached consecutive drop limit\n");
        depacketizer.consecutiveDrops = 0;
        g_waitingForIdr.store(true);
        requestIdrFrame();
    }
    releaseEntries(depacketizer.fragmentHead);
    depacketizer.fragmentHead = nullptr;
    depacketizer.fragmentTail = nullptr;
    depacketizer.fragmentLength = 0;
}

// Drops the frame as corrupt and asks the host for what repairs the stream.
void dropCorruptFrame(uint32_t frameNumber) {
    // Moving on first makes the remaining packets of this frame look stale, so they are refused
    // instead of being reported as corrupt again.
    depacketizer.nextFrameNumber = frameNumber + 1;
    dropFrame();
    if (g_waitingForIdr.load()) {
        requestIdrFrame();
    } else {
        requestInvalidateReferenceFrames(depacketizer.rfiStartFrame, frameNumber);
    }
}

void corruptFrame(uint32_t frameNumber) {
    coreLog("Depacketizer detected corrupt frame: %d", frameNumber);
    dropCorruptFrame(frameNumber);
}

// The frame cannot be delivered whole because memory ran out: a frame with a missing entry would only
// corrupt the decoder's picture, so it is treated as lost.
void frameAllocationFailed(uint32_t frameNumber) {
    coreLog("Out of memory while building frame %u\n", frameNumber);
    dropCorruptFrame(frameNumber);
}

// The frame header length for this host version; byte 0 tells the short form on newer hosts.
uint32_t frameHeaderLength(uint8_t firstByte) {
    bool shortForm = firstByte == FRAME_HEADER_SHORT_FORM;
    // The tests run from newest to oldest and the first match wins, so their order matters. Host
    // 7.1.431 fails the first two and gets 8 or 24 bytes from the third.
    if (hostVersionAtLeast(7, 1, 450)) {
        return shortForm ? 8 : 44;
    }
    if (hostVersionAtLeast(7, 1, 446)) {
        return shortForm ? 8 : 41;
    }
    if (hostVersionAtLeast(7, 1, 415)) {
        return shortForm ? 8 : 24;
    }
    if (hostVersionAtLeast(7, 1, 350)) {
        return 8;
    }
    if (hostVersionAtLeast(7, 1, 320)) {
        return 12;
    }
    if (hostVersionAtLeast(5, 0, 0)) {
        return 8;
    }
    return 0;
}

// Reads the frame header at the start of the frame's first payload; returns how many bytes to skip.
uint32_t readFrameHeader(const char* payload, uint32_t length, uint32_t frameNumber) {
    // From this version on byte 3 names the frame type, which shows whether the host has acted on
    // an invalidation request. Without it the frame has to be taken on trust in the branch below.
    if (hostVersionAtLeast(7, 1, 350) && length >= 4) {
        auto type = static_cast<uint8_t>(payload[3]);
        switch (type) {
        case FRAME_HEADER_TYPE_IDR:
        case FRAME_HEADER_TYPE_INVALIDATED_I:
        case FRAME_HEADER_TYPE_INVALIDATED_P:
            // AV1 packets are not scanned for units, so the header type ends the IDR wait here.
            // For H.264 and HEVC that is left to splitParameterSets, which looks at the picture
            // itself.
            if (type == FRAME_HEADER_TYPE_IDR && depacketizer.codec == Codec::Av1) {
                g_waitingForIdr.store(false);
                depacketizer.droppedSinceRequest = false;
                depacketizer.frameType = FRAME_TYPE_IDR;
            }
            if (depacketizer.waitingForRfi) {
                coreLog("Next post-invalidation frame is: %d (%s-frame)\n", frameNumber,
                        type == FRAME_HEADER_TYPE_INVALIDATED_P ? "P" : "I");
                depacketizer.waitingForRfi = false;
                depacketizer.droppedSinceRequest = false;
            }
            break;
        case FRAME_HEADER_TYPE_NORMAL:
        case FRAME_HEADER_TYPE_PLAIN:
            break;
        default:
            coreLog("Unrecognized frame type: %d", type);
            break;
        }
    } else if (depacketizer.waitingForRfi) {
        // The range ends before this frame, which is kept: with no type to wait for, the wait ends
        // as soon as the request is sent.
        requestInvalidateReferenceFrames(depacketizer.rfiStartFrame, frameNumber - 1);
        depacketizer.waitingForRfi = false;
        depacketizer.droppedSinceRequest = false;
    }
    if (isExtendedHost() && length >= 3) {
        depacketizer.frameHostLatency = readLe16(payload + 1);
    }
    if (depacketizer.codec == Codec::Av1 && length >= 6) {
        depacketizer.av1LastPayloadLength = readLe16(payload + 4);
    }
    uint32_t headerLength = frameHeaderLength(static_cast<uint8_t>(payload[0]));
    // A payload shorter than its header is passed on with nothing skipped, which also keeps the
    // caller's subtraction from going below zero.
    return length < headerLength ? 0 : headerLength;
}

// Splits the units of a first packet that begins with parameter sets: every parameter set becomes a
// copied entry; an IDR (or IRAP) picture and everything after it stays in the packet. Returns true when
// the packet was kept; *failed tells that an entry could not be allocated.
bool splitParameterSets(VIDEO_PACKET* packet, const char* data, uint32_t length, bool* failed) {
    *failed = false;
    const NalFormat format = nalFormat();
    uint32_t offset = 0;
    while (offset < length) {
        offset = findStartCode(data, length, offset);
        if (offset >= length) {
            break;
        }
        int type = nalUnitType(format, data, length, offset);
        // Delimiters and SEI units between the parameter sets are passed over without an entry.
        if (isAccessUnitDelimiter(format, type) || isSei(format, type)) {
            offset = nextUnit(data, length, offset);
            continue;
        }
        if (isRandomAccessPicture(format, type)) {
            // For H.264 and HEVC this is the only place where the IDR wait ends, so a random
            // access picture counts only when parameter sets lead its frame.
            g_waitingForIdr.store(false);
            depacketizer.waitingForRfi = false;
            depacketizer.droppedSinceRequest = false;
            depacketizer.frameType = FRAME_TYPE_IDR;
            // The picture and all that follows become one entry without copying, so the loop ends
            // here even if more units follow.
            addEntryInPlace(packet, data + offset, length - offset);
            return true;
        }
        uint32_t end = nextUnit(data, length, offset);
        // Any other unit is copied, because the packet's single entry is reserved for the picture.
        // If no such picture turns up, everything needed has been copied and the caller keeps the
        // packet.
        if (!addEntryCopy(data + offset, end - offset)) {
            *failed = true;
            return false;
        }
        offset = end;
    }
    return false;
}

// The first packet of an H.264 or HEVC frame: delimiters and SEI units go, parameter sets are split.
// Returns true when the packet was kept; *failed tells that an entry could not be allocated.
bool addFirstAnnexBPacket(VIDEO_PACKET* packet, const char* payload, uint32_t length, bool* failed) {
    *failed = false;
    const NalFormat format = nalFormat();
    uint32_t offset = findStartCode(payload, length, 0);
    if (offset < length && isAccessUnitDelimiter(format, nalUnitType(format, payload, length, offset))) {
        offset = nextUnit(payload, length, offset);
    }
    while (offset < length && isSei(format, nalUnitType(format, payload, length, offset))) {
        offset = nextUnit(payload, length, offset);
    }
    if (offset >= length) {
        return false;
    }
    int type = nalUnitType(format, payload, length, offset);
    if (isFirstParameterSet(format, type)) {
        return splitParameterSets(packet, payload + offset, length - offset, failed);
    }
    // A picture parameter set that leads the frame without the first parameter set before it is
    // skipped, and the rest stays in the packet as one entry.
    if (isPictureParameterSet(format, type)) {
        offset = nextUnit(payload, length, offset);
        if (offset >= length) {
            return false;
        }
    }
    addEntryInPlace(packet, payload + offset, length - offset);
    return true;
}

// Declared ahead because it and freeQueuedUnits call each other.
void completeDecodeUnit(VIDEO_DECODE_UNIT* unit, int status, bool freeUnit);

// Completing with the dropped status releases buffers and units without starting another IDR
// request, so the mutual calls end after one level.
void freeQueuedUnits() {
    flushDecodeUnits([](VIDEO_DECODE_UNIT* unit) { completeDecodeUnit(unit, DECODE_STATUS_DROPPED, true); });
}

void fillDecodeUnit(VIDEO_DECODE_UNIT* unit, uint32_t frameNumber) {
    memset(unit, 0, sizeof(*unit));
    // A frame that opens with a parameter set is reported as IDR even when no random access
    // picture was found in its first packet.
    bool idr = depacketizer.frameType == FRAME_TYPE_IDR ||
               depacketizer.fragmentHead->bufferType != FRAME_BUFFER_PICTURE;
    unit->frameNumber = frameNumber;
    unit->frameType = idr ? FRAME_TYPE_IDR : FRAME_TYPE_PREDICTED;
    unit->hostProcessingLatency = depacketizer.frameHostLatency;
    unit->receiveTimeUs = depacketizer.frameReceiveTimeUs;
    unit->enqueueTimeUs = clockMicros();
    unit->presentationTimeUs = depacketizer.framePresentationTimeUs;
    unit->rtpTimestamp = depacketizer.frameRtpTimestamp;
    unit->totalLength = depacketizer.fragmentLength;
    unit->bufferList = depacketizer.fragmentHead;
    unit->hdrActive = ScIsHdrModeActive() ? 1 : 0;
    unit->colorSpace = static_cast<uint8_t>(unit->hdrActive ? 2 : depacketizer.colorSpace);
    // The unit owns the entries from here on. The list must be emptied, or the next drop would
    // free the same buffers again.
    depacketizer.fragmentHead = nullptr;
    depacketizer.fragmentTail = nullptr;
    depacketizer.fragmentLength = 0;
}

// Runs the finished frame through the waits, strongest first, and delivers it only if none holds.
// rfiStartFrame and consecutiveDrops change only on delivery, so a dropped frame stays inside the
// next invalidation range.
void completeFrame(uint32_t frameNumber, uint8_t extraFlags) {
    depacketizer.nextFrameNumber = frameNumber + 1;
    if (g_waitingForIdr.load()) {
        coreLog("Waiting for IDR frame\n");
        if (depacketizer.droppedSinceRequest) {
            requestIdrFrame();
            depacketizer.droppedSinceRequest = false;
        }
        dropFrame();
        return;
    }
    if (depacketizer.waitingForRfi) {
        coreLog("Waiting for RFI frame\n");
        // The range includes this frame, which is complete but was not marked as following an
        // invalidation and so may refer to lost frames.
        requestInvalidateReferenceFrames(depacketizer.rfiStartFrame, frameNumber);
        depacketizer.droppedSinceRequest = false;
        dropFrame();
        return;
    }
    if (g_decoderIdrWait.load()) {
        if (depacketizer.fragmentHead != nullptr && depacketizer.frameType == FRAME_TYPE_IDR) {
            g_decoderIdrWait.store(false);
        } else {
            dropFrame();
            return;
        }
    }
    // Nothing usable was left after delimiters and headers were stripped: the frame counts as seen
    // but is not delivered.
    if (depacketizer.fragmentHead == nullptr) {
        return;
    }

    // Must be worked out before fillDecodeUnit, which empties the list it looks at.
    bool idr = depacketizer.frameType == FRAME_TYPE_IDR ||
               depacketizer.fragmentHead->bufferType != FRAME_BUFFER_PICTURE;
    if (idr) {
        notifyFirstVideoFrame();
    }
    if (depacketizer.directSubmit) {
        // The unit can live on the stack because it is completed before this block ends;
        // ScCompleteDecodeUnit releases its buffers but not the unit itself.
        VIDEO_DECODE_UNIT unit;
        fillDecodeUnit(&unit, frameNumber);
        int status = connectionState.videoCallbacks.submitDecodeUnit(&unit);
        ScCompleteDecodeUnit(&unit, status);
    } else {
        VIDEO_DECODE_UNIT* unit = allocateDecodeUnit();
        if (unit == nullptr) {
            // The entries are still on the fragment list at this point, so the drop frees them.
            frameAllocationFailed(frameNumber);
            return;
        }
        fillDecodeUnit(unit, frameNumber);
        int result = offerDecodeUnit(unit);
        // Later frames may depend on the ones thrown away, so the whole queue is emptied and
        // delivery resumes at an IDR frame.
        if (result == QUEUE_FULL) {
            coreLog("Video decode unit queue overflow\n");
            g_waitingForIdr.store(true);
            completeDecodeUnit(unit, DECODE_STATUS_DROPPED, true);
            freeQueuedUnits();
            requestIdrFrame();
            return;
        }
        // The queue did not take the unit, so it is still owned here and is released without
        // asking the host for anything.
        if (result != QUEUE_OK) {
            completeDecodeUnit(unit, DECODE_STATUS_DROPPED, true);
            return;
        }
    }
    notifyFrameCompleted(frameNumber, (extraFlags & 0x01) != 0);
    depacketizer.rfiStartFrame = depacketizer.nextFrameNumber;
    depacketizer.consecutiveDrops = 0;
}

// The single end of a unit's life: acts on the status, then returns the buffers. freeUnit is true
// for units from allocateDecodeUnit and false for the stack unit of direct submission.
void completeDecodeUnit(VIDEO_DECODE_UNIT* unit, int status, bool freeUnit) {
    if (status == DECODE_STATUS_NEED_IDR) {
        coreLog("Requesting IDR frame on behalf of DR\n");
        g_waitingForIdr.store(true);
        // Queued units were built before the decoder lost its state, so they are discarded before
        // the new IDR frame is requested.
        freeQueuedUnits();
        g_decoderIdrWait.store(true);
        requestIdrFrame();
    } else if (status == DECODE_STATUS_OK && unit->frameType == FRAME_TYPE_IDR) {
        g_idrDecodedOk.store(true);
    }
    releaseEntries(unit->bufferList);
    unit->bufferList = nullptr;
    if (freeUnit) {
        releaseDecodeUnit(unit);
    }
}

} // namespace

void depacketizerInit() {
    depacketizer = {};
    depacketizer.nextFrameNumber = 1;
    // One before the first index: (0xFFFFFF + 1) & 0xFFFFFF is 0, so a stream starting at index 0
    // is in sequence.
    depacketizer.lastPacketIndex = 0xFFFFFF;
    depacketizer.frameType = FRAME_TYPE_PREDICTED;
    depacketizer.rfiNotUsable = !isRfiUsable();
    int format = connectionState.negotiatedVideoFormat;
    depacketizer.codec = (format & VFMT_MASK_AV1)    ? Codec::Av1
                         : (format & VFMT_MASK_HEVC) ? Codec::Hevc
                                                     : Codec::H264;
    depacketizer.directSubmit =
        (connectionState.videoCallbacks.capabilityFlags & CAPABILITY_DIRECT_SUBMIT) != 0;
    depacketizer.colorSpace = connectionState.settings.colorSpace;
    g_waitingForIdr.store(true);
    g_decoderIdrWait.store(false);
    g_idrDecodedOk.store(false);
    openDecodeUnitQueue();
}

void depacketizerCleanup() {
    // Clearing the list after releasing it lets a second call find nothing to free.
    releaseEntries(depacketizer.fragmentHead);
    depacketizer.fragmentHead = nullptr;
    depacketizer.fragmentTail = nullptr;
    depacketizer.fragmentLength = 0;
    // Units are released directly rather than through completeDecodeUnit, as no status matters
    // once the stream has ended.
    closeDecodeUnitQueue([](VIDEO_DECODE_UNIT* unit) {
        releaseEntries(unit->bufferList);
        releaseDecodeUnit(unit);
    });
}

// Order matters here: stale and out-of-sequence packets are turned away before any state changes
// for a new frame, then a first packet settles any gap and resets the per-frame fields, and only
// then is payload added.
bool processVideoPacket(VIDEO_PACKET* packet) {
    const char* data = packet->data;
    const int h = rtpHeaderLength(data);
    const char* header = data + h;
    uint32_t streamPacketIndex = readLe32(header + VIDEO_PACKET_HEADER_STREAM_PACKET_INDEX) >> 8;
    uint32_t frameNumber = readLe32(header + VIDEO_PACKET_HEADER_FRAME_INDEX);
    auto flags = static_cast<uint8_t>(header[VIDEO_PACKET_HEADER_FLAGS]);
    auto extraFlags = static_cast<uint8_t>(header[VIDEO_PACKET_HEADER_EXTRA_FLAGS]);
    auto blocks = static_cast<uint8_t>(header[VIDEO_PACKET_HEADER_MULTI_FEC_BLOCKS]);
    uint8_t blockIndex = (blocks >> 4) & 0x3;
    uint8_t lastBlockIndex = (blocks >> 6) & 0x3;
    // The picture data bit is ignored, so 0x05 becomes 0x04 and counts as a start. Any other extra
    // bit rules the packet out as a first packet.
    uint8_t startFlags = flags & 0xFE;
    bool firstPacket =
        (startFlags == VIDEO_FLAG_SOF || startFlags == (VIDEO_FLAG_SOF | VIDEO_FLAG_EOF)) && blockIndex == 0;
    // An end flag in an earlier FEC block does not end the frame. With blocks 0x50 the block index
    // is 1 and the last index is 1, so an end flag there does.
    bool lastPacket = (flags & VIDEO_FLAG_EOF) && blockIndex == lastBlockIndex;

    // The signed difference keeps the order right across wraparound: with 1 expected, frame
    // 0xFFFFFFFF gives -2 and is stale.
    if (static_cast<int32_t>(frameNumber - depacketizer.nextFrameNumber) < 0) {
        return false;
    }
    uint32_t expectedIndex = (depacketizer.lastPacketIndex + 1) & 0xFFFFFF;
    // A difference in the upper half of the 24-bit range means the index went backwards: 5 when 7
    // is expected gives 0xFFFFFE. Jumping forward is allowed only for a first packet, since whole
    // frames may have been lost before it.
    if (((streamPacketIndex - expectedIndex) & 0xFFFFFF) > 0x7FFFFF ||
        (!firstPacket && streamPacketIndex != expectedIndex)) {
        corruptFrame(frameNumber);
        return false;
    }

    const char* payload = header + VIDEO_PACKET_HEADER_LENGTH;
    // The record's length covers both headers, so it must be at least h + 16. With a 12-byte RTP
    // header, 1028 bytes leave 1000 of payload.
    uint32_t payloadLength = packet->length - static_cast<uint32_t>(h + VIDEO_PACKET_HEADER_LENGTH);
    uint32_t headerSkipped = 0;
    if (firstPacket) {
        // Also catches an earlier frame whose end never came: nextFrameNumber still names it, and
        // dropFrame frees its entries before this frame adds its own.
        if (static_cast<int32_t>(frameNumber - depacketizer.nextFrameNumber) > 0) {
            uint32_t missing = frameNumber - depacketizer.nextFrameNumber;
            if (missing == 1) {
                coreLog("Network dropped 1 frame (frame %d)\n", depacketizer.nextFrameNumber);
            } else {
                coreLog("Network dropped %d frames (frames %d to %d)\n", missing,
                        depacketizer.nextFrameNumber, frameNumber - 1);
            }
            depacketizer.nextFrameNumber = frameNumber;
            depacketizer.droppedSinceRequest = true;
            dropFrame();
        }
        // Reset only after the drop above, which still needs the old frame's type.
        depacketizer.frameType = FRAME_TYPE_PREDICTED;
        depacketizer.av1LastPayloadLength = 0;
        depacketizer.frameHostLatency = 0;
        if (!depacketizer.firstFrameSeen) {
            depacketizer.firstFrameSeen = true;
            depacketizer.firstFrameReceiveTimeUs = packet->receiveTimeUs;
        }
        depacketizer.frameReceiveTimeUs = packet->receiveTimeUs;
        depacketizer.framePresentationTimeUs = packet->presentationTimeUs;
        // Without a timestamp the time since the first frame's arrival is used: arrivals at
        // 5,000,000 and 5,016,667 give 16,667.
        if (depacketizer.framePresentationTimeUs == 0 && frameNumber != 0) {
            depacketizer.framePresentationTimeUs =
                packet->receiveTimeUs - depacketizer.firstFrameReceiveTimeUs;
        }
        depacketizer.frameRtpTimestamp = packet->rtpTimestamp;
        if (payloadLength > 0) {
            headerSkipped = readFrameHeader(payload, payloadLength, frameNumber);
            payload += headerSkipped;
            payloadLength -= headerSkipped;
        }
    }
    // Reached only by accepted packets. After a refused one the index stays put, and the next
    // frame's first packet may jump over the gap.
    depacketizer.lastPacketIndex = streamPacketIndex;

    bool kept = false;
    if (depacketizer.codec != Codec::Av1) {
        if (firstPacket) {
            bool failed;
            kept = addFirstAnnexBPacket(packet, payload, payloadLength, &failed);
            if (failed) {
                // The copies already made are on the fragment list and are freed by the drop; the
                // packet itself was not kept, so it stays with the caller.
                frameAllocationFailed(frameNumber);
                return false;
            }
        } else if (payloadLength > 0) {
            addEntryInPlace(packet, payload, payloadLength);
            kept = true;
        }
    } else {
        if (lastPacket) {
            // The length counts the frame header, which matters only when the frame fits in one
            // packet: 100 with 8 bytes skipped leaves 92. In later packets headerSkipped is 0, so
            // only a length of 0 fails here.
            if (depacketizer.av1LastPayloadLength <= headerSkipped) {
                coreLog("Invalid last payload length for header on frame %u: %u <= %u", frameNumber,
                        depacketizer.av1LastPayloadLength, headerSkipped);
                dropCorruptFrame(frameNumber);
                return false;
            }
            uint32_t validLength = depacketizer.av1LastPayloadLength - headerSkipped;
            if (validLength > payloadLength) {
                coreLog("Invalid last payload length for packet size on frame %u: %u > %u", frameNumber,
                        validLength, payloadLength);
                dropCorruptFrame(frameNumber);
                return false;
            }
            // Cuts off whatever follows the frame's data in its last packet, so the decoder does
            // not receive it.
            payloadLength = validLength;
        }
        if (payloadLength > 0) {
            addEntryInPlace(packet, payload, payloadLength);
            kept = true;
        }
    }

    if (lastPacket) {
        completeFrame(frameNumber, extraFlags);
    }
    // When true, the packet may already have been released together with its frame, so the caller
    // must not touch it again.
    return kept;
}

void reportUnrecoverableFrame(uint32_t frameNumber, bool speculative) {
    dropFrame();
    // nextFrameNumber is left alone on purpose of the gap check: the next frame's first packet
    // then shows a gap, sets droppedSinceRequest and makes completeFrame repeat the IDR request if
    // the wait still holds.
    if (g_waitingForIdr.load()) {
        return;
    }
    if (speculative) {
        coreLog("Sending speculative RFI request for predicted loss of frame %d\n", frameNumber);
    } else {
        coreLog("Sending RFI request for unrecoverable frame %d\n", frameNumber);
    }
    // The loss is dealt with here, so the following frame is not reported as a gap. Packets of
    // this frame that still arrive, even after a speculative report, are refused as stale.
    depacketizer.nextFrameNumber = frameNumber + 1;
    requestInvalidateReferenceFrames(depacketizer.rfiStartFrame, frameNumber);
}

void ScCompleteDecodeUnit(VIDEO_FRAME_HANDLE frameHandle, int drStatus) {
    // In direct mode the unit is a local variable of completeFrame, so only its buffers may be
    // released; otherwise the unit came from allocateDecodeUnit and is returned as well.
    bool direct = (connectionState.videoCallbacks.capabilityFlags & CAPABILITY_DIRECT_SUBMIT) != 0;
    completeDecodeUnit(static_cast<VIDEO_DECODE_UNIT*>(frameHandle), drStatus, !direct);
}
