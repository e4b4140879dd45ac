#include "VideoDepacketizer.h"

#include "connection/Connection.h"
#include "control/ControlStream.h"
#include "CoreLog.h"
#include "PlatformThreads.h"
#include "PoolCaching.h"
#include "RtpVideoQueue.h"
#include "VideoStream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum class Codec { H264, Hevc, Av1 };

constexpr uint8_t H264_NAL_IDR = 5;
constexpr uint8_t H264_NAL_SEI = 6;
constexpr uint8_t H264_NAL_SPS = 7;
constexpr uint8_t H264_NAL_PPS = 8;
constexpr uint8_t H264_NAL_AUD = 9;
constexpr uint8_t HEVC_NAL_IRAP_FIRST = 16;
constexpr uint8_t HEVC_NAL_IRAP_LAST = 21;
constexpr uint8_t HEVC_NAL_VPS = 32;
constexpr uint8_t HEVC_NAL_SPS = 33;
constexpr uint8_t HEVC_NAL_PPS = 34;
constexpr uint8_t HEVC_NAL_AUD = 35;
constexpr uint8_t HEVC_NAL_SEI_PREFIX = 39;

// Frame types of the frame header.
constexpr uint8_t FRAME_HEADER_TYPE_NORMAL = 1;
constexpr uint8_t FRAME_HEADER_TYPE_IDR = 2;
constexpr uint8_t FRAME_HEADER_TYPE_INVALIDATED_I = 4;
constexpr uint8_t FRAME_HEADER_TYPE_INVALIDATED_P = 5;
constexpr uint8_t FRAME_HEADER_TYPE_PLAIN = 104;
constexpr uint8_t FRAME_HEADER_SHORT_FORM = 1;

struct Depacketizer {
    // The frame being built.
    FRAME_BUFFER_ENTRY* fragmentHead;
    FRAME_BUFFER_ENTRY* fragmentTail;
    uint32_t fragmentLength;
    int32_t frameType;
    uint16_t av1LastPayloadLength;
    uint64_t frameReceiveTimeUs;
    uint64_t framePresentationTimeUs;
    uint32_t frameRtpTimestamp;
    uint16_t frameHostLatency;

    uint32_t nextFrameNumber;
    uint32_t rfiStartFrame;
    uint32_t lastPacketIndex;
    bool waitingForRfi;
    bool droppedSinceRequest;
    bool rfiNotUsable;
    int consecutiveDrops;
    bool firstFrameSeen;
    uint64_t firstFrameReceiveTimeUs;

    Codec codec;
    bool directSubmit;
    int colorSpace;
};

Depacketizer d;

// Shared with ScCompleteDecodeUnit, which may run on any thread.
std::atomic<bool> g_waitingForIdr{true};
std::atomic<bool> g_decoderIdrWait{false};
std::atomic<bool> g_idrDecodedOk{false};

// Units come back from any thread; up to this many are kept for reuse so that a steady stream allocates
// none (none are kept when the pools keep no released buffers).
constexpr int kMaxCachedUnits = POOLS_KEEP_RELEASED_BUFFERS ? DECODE_UNIT_QUEUE_CAPACITY + 8 : 0;

struct UnitPool {
    PLT_MUTEX lock;
    VIDEO_DECODE_UNIT* cached = nullptr; // linked through queueLink[0]
    int cachedCount = 0;
    bool open = false; // between depacketizerInit and depacketizerCleanup

    UnitPool() { initMutex(&lock); }
};

// Never destroyed: units may be completed on any thread, even after the stream ended.
UnitPool& unitPool() {
    static UnitPool* instance = new UnitPool();
    return *instance;
}

VIDEO_DECODE_UNIT* allocateUnit() {
    UnitPool& pool = unitPool();
    {
        PltLockGuard guard(&pool.lock);
        if (VIDEO_DECODE_UNIT* unit = pool.cached) {
            pool.cached = static_cast<VIDEO_DECODE_UNIT*>(unit->queueLink[0]);
            pool.cachedCount--;
            return unit;
        }
    }
    return static_cast<VIDEO_DECODE_UNIT*>(malloc(sizeof(VIDEO_DECODE_UNIT)));
}

void releaseUnit(VIDEO_DECODE_UNIT* unit) {
    UnitPool& pool = unitPool();
    {
        PltLockGuard guard(&pool.lock);
        if (pool.open && pool.cachedCount < kMaxCachedUnits) {
            unit->queueLink[0] = pool.cached;
            pool.cached = unit;
            pool.cachedCount++;
            return;
        }
    }
    free(unit);
}

// Opens the pool for a stream, or closes it, freeing the units it kept.
void setUnitPoolOpen(bool open) {
    UnitPool& pool = unitPool();
    VIDEO_DECODE_UNIT* cached;
    {
        PltLockGuard guard(&pool.lock);
        cached = pool.cached;
        pool.cached = nullptr;
        pool.cachedCount = 0;
        pool.open = open;
    }
    while (cached != nullptr) {
        auto* next = static_cast<VIDEO_DECODE_UNIT*>(cached->queueLink[0]);
        free(cached);
        cached = next;
    }
}

// A renderer pulls and completes units on its own thread at any time, also before the stream starts and
// after it ended: the queue lives as long as the process, open between depacketizerInit and
// depacketizerCleanup and shut down otherwise.
constinit BLOCKING_QUEUE g_unitQueue = lifetimeQueue();

uint16_t readLe16(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t readLe32(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The offset of the first Annex-B start code at or after `from` (a 4-byte code counts from its leading
// zero), or length when there is none.
uint32_t findStartCode(const char* data, uint32_t length, uint32_t from) {
    uint32_t i = from;
    while (i + 3 <= length) {
        const void* zero = memchr(data + i, 0, length - i);
        if (zero == nullptr) {
            return length;
        }
        i = static_cast<uint32_t>(static_cast<const char*>(zero) - data);
        if (i + 3 > length) {
            return length;
        }
        if (data[i + 1] == 0 && data[i + 2] == 1) {
            return (i > from && data[i - 1] == 0) ? i - 1 : i;
        }
        i++;
    }
    return length;
}

// The length of the start code at offset (3 or 4); offset must hold one.
uint32_t startCodeLength(const char* data, uint32_t offset) {
    return data[offset + 2] == 0 ? 4 : 3;
}

// The NAL unit type of the unit whose start code is at offset, or -1 when its header lies beyond length.
int nalUnitType(Codec codec, const char* data, uint32_t length, uint32_t offset) {
    uint32_t headerOffset = offset + startCodeLength(data, offset);
    if (headerOffset >= length) {
        return -1;
    }
    auto header = static_cast<uint8_t>(data[headerOffset]);
    return codec == Codec::H264 ? (header & 0x1F) : ((header >> 1) & 0x3F);
}

// The offset of the start code that follows the unit at offset.
uint32_t nextUnit(const char* data, uint32_t length, uint32_t offset) {
    return findStartCode(data, length, offset + startCodeLength(data, offset));
}

bool isAccessUnitDelimiter(Codec codec, int type) {
    return type == (codec == Codec::H264 ? H264_NAL_AUD : HEVC_NAL_AUD);
}

bool isSei(Codec codec, int type) {
    return type == (codec == Codec::H264 ? H264_NAL_SEI : HEVC_NAL_SEI_PREFIX);
}

bool isRandomAccessPicture(Codec codec, int type) {
    if (codec == Codec::H264) {
        return type == H264_NAL_IDR;
    }
    return type >= HEVC_NAL_IRAP_FIRST && type <= HEVC_NAL_IRAP_LAST;
}

// The entry type of data that begins with a start code, else picture data.
uint32_t bufferTypeOf(const char* data, uint32_t length) {
    if (d.codec == Codec::Av1 || length < 4 || data[0] != 0 || data[1] != 0) {
        return FRAME_BUFFER_PICTURE;
    }
    uint32_t offset;
    if (data[2] == 1) {
        offset = 3;
    } else if (data[2] == 0 && data[3] == 1 && length > 4) {
        offset = 4;
    } else {
        return FRAME_BUFFER_PICTURE;
    }
    auto header = static_cast<uint8_t>(data[offset]);
    if (d.codec == Codec::H264) {
        switch (header & 0x1F) {
        case H264_NAL_SPS:
            return FRAME_BUFFER_SPS;
        case H264_NAL_PPS:
            return FRAME_BUFFER_PPS;
        default:
            return FRAME_BUFFER_PICTURE;
        }
    }
    switch ((header >> 1) & 0x3F) {
    case HEVC_NAL_VPS:
        return FRAME_BUFFER_VPS;
    case HEVC_NAL_SPS:
        return FRAME_BUFFER_SPS;
    case HEVC_NAL_PPS:
        return FRAME_BUFFER_PPS;
    default:
        return FRAME_BUFFER_PICTURE;
    }
}

void appendEntry(FRAME_BUFFER_ENTRY* entry) {
    entry->next = nullptr;
    if (d.fragmentTail != nullptr) {
        d.fragmentTail->next = entry;
    } else {
        d.fragmentHead = entry;
    }
    d.fragmentTail = entry;
    d.fragmentLength += static_cast<uint32_t>(entry->length);
}

// Adds bytes of the packet itself as an entry; the packet's buffer now belongs to the frame.
void addEntryInPlace(VIDEO_PACKET* packet, const char* data, uint32_t length) {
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

void dropFrame() {
    g_decoderIdrWait.store(false);
    bool partialIdr = d.fragmentHead != nullptr && d.frameType == FRAME_TYPE_IDR;
    if (d.rfiNotUsable || !g_idrDecodedOk.load() || g_waitingForIdr.load() || partialIdr) {
        g_waitingForIdr.store(true);
    } else {
        d.waitingForRfi = true;
    }
    if (++d.consecutiveDrops == CONSECUTIVE_DROP_LIMIT) {
        coreLog("Reached consecutive drop limit\n");
        d.consecutiveDrops = 0;
        g_waitingForIdr.store(true);
        requestIdrFrame();
    }
    releaseEntries(d.fragmentHead);
    d.fragmentHead = nullptr;
    d.fragmentTail = nullptr;
    d.fragmentLength = 0;
}

// Drops the frame as corrupt and asks the host for what repairs the stream.
void dropCorruptFrame(uint32_t frameNumber) {
    d.nextFrameNumber = frameNumber + 1;
    dropFrame();
    if (g_waitingForIdr.load()) {
        requestIdrFrame();
    } else {
        requestInvalidateReferenceFrames(d.rfiStartFrame, frameNumber);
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
    if (hostVersionAtLeast(7, 1, 350) && length >= 4) {
        auto type = static_cast<uint8_t>(payload[3]);
        switch (type) {
        case FRAME_HEADER_TYPE_IDR:
        case FRAME_HEADER_TYPE_INVALIDATED_I:
        case FRAME_HEADER_TYPE_INVALIDATED_P:
            if (type == FRAME_HEADER_TYPE_IDR && d.codec == Codec::Av1) {
                g_waitingForIdr.store(false);
                d.droppedSinceRequest = false;
                d.frameType = FRAME_TYPE_IDR;
            }
            if (d.waitingForRfi) {
                coreLog("Next post-invalidation frame is: %d (%s-frame)\n", frameNumber,
                        type == FRAME_HEADER_TYPE_INVALIDATED_P ? "P" : "I");
                d.waitingForRfi = false;
                d.droppedSinceRequest = false;
            }
            break;
        case FRAME_HEADER_TYPE_NORMAL:
        case FRAME_HEADER_TYPE_PLAIN:
            break;
        default:
            coreLog("Unrecognized frame type: %d", type);
            break;
        }
    } else if (d.waitingForRfi) {
        requestInvalidateReferenceFrames(d.rfiStartFrame, frameNumber - 1);
        d.waitingForRfi = false;
        d.droppedSinceRequest = false;
    }
    if (isExtendedHost() && length >= 3) {
        d.frameHostLatency = readLe16(payload + 1);
    }
    if (d.codec == Codec::Av1 && length >= 6) {
        d.av1LastPayloadLength = readLe16(payload + 4);
    }
    uint32_t headerLength = frameHeaderLength(static_cast<uint8_t>(payload[0]));
    return length < headerLength ? 0 : headerLength;
}

// Splits the units of a first packet that begins with parameter sets: every parameter set becomes a
// copied entry; an IDR (or IRAP) picture and everything after it stays in the packet. Returns true when
// the packet was kept; *failed tells that an entry could not be allocated.
bool splitParameterSets(VIDEO_PACKET* packet, const char* data, uint32_t length, bool* failed) {
    *failed = false;
    uint32_t offset = 0;
    while (offset < length) {
        offset = findStartCode(data, length, offset);
        if (offset >= length) {
            break;
        }
        int type = nalUnitType(d.codec, data, length, offset);
        if (isAccessUnitDelimiter(d.codec, type) || isSei(d.codec, type)) {
            offset = nextUnit(data, length, offset);
            continue;
        }
        if (isRandomAccessPicture(d.codec, type)) {
            g_waitingForIdr.store(false);
            d.waitingForRfi = false;
            d.droppedSinceRequest = false;
            d.frameType = FRAME_TYPE_IDR;
            addEntryInPlace(packet, data + offset, length - offset);
            return true;
        }
        uint32_t end = nextUnit(data, length, offset);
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
    Codec codec = d.codec;
    uint32_t offset = findStartCode(payload, length, 0);
    if (offset < length && isAccessUnitDelimiter(codec, nalUnitType(codec, payload, length, offset))) {
        offset = nextUnit(payload, length, offset);
    }
    while (offset < length && isSei(codec, nalUnitType(codec, payload, length, offset))) {
        offset = nextUnit(payload, length, offset);
    }
    if (offset >= length) {
        return false;
    }
    int type = nalUnitType(codec, payload, length, offset);
    if (type == (codec == Codec::H264 ? H264_NAL_SPS : HEVC_NAL_VPS)) {
        return splitParameterSets(packet, payload + offset, length - offset, failed);
    }
    if (type == (codec == Codec::H264 ? H264_NAL_PPS : HEVC_NAL_PPS)) {
        offset = nextUnit(payload, length, offset);
        if (offset >= length) {
            return false;
        }
    }
    addEntryInPlace(packet, payload + offset, length - offset);
    return true;
}

void completeDecodeUnit(VIDEO_DECODE_UNIT* unit, int status, bool freeUnit);

void freeQueuedUnits() {
    QUEUE_ENTRY* entry = flushQueue(&g_unitQueue);
    while (entry != nullptr) {
        QUEUE_ENTRY* next = entry->next;
        completeDecodeUnit(static_cast<VIDEO_DECODE_UNIT*>(entry->data), DECODE_STATUS_DROPPED, true);
        entry = next;
    }
}

void fillDecodeUnit(VIDEO_DECODE_UNIT* unit, uint32_t frameNumber) {
    memset(unit, 0, sizeof(*unit));
    bool idr = d.frameType == FRAME_TYPE_IDR || d.fragmentHead->bufferType != FRAME_BUFFER_PICTURE;
    unit->frameNumber = frameNumber;
    unit->frameType = idr ? FRAME_TYPE_IDR : FRAME_TYPE_PREDICTED;
    unit->hostProcessingLatency = d.frameHostLatency;
    unit->receiveTimeUs = d.frameReceiveTimeUs;
    unit->enqueueTimeUs = clockMicros();
    unit->presentationTimeUs = d.framePresentationTimeUs;
    unit->rtpTimestamp = d.frameRtpTimestamp;
    unit->totalLength = d.fragmentLength;
    unit->bufferList = d.fragmentHead;
    unit->hdrActive = ScIsHdrModeActive() ? 1 : 0;
    unit->colorSpace = static_cast<uint8_t>(unit->hdrActive ? 2 : d.colorSpace);
    d.fragmentHead = nullptr;
    d.fragmentTail = nullptr;
    d.fragmentLength = 0;
}

void completeFrame(uint32_t frameNumber, uint8_t extraFlags) {
    d.nextFrameNumber = frameNumber + 1;
    if (g_waitingForIdr.load()) {
        coreLog("Waiting for IDR frame\n");
        if (d.droppedSinceRequest) {
            requestIdrFrame();
            d.droppedSinceRequest = false;
        }
        dropFrame();
        return;
    }
    if (d.waitingForRfi) {
        coreLog("Waiting for RFI frame\n");
        requestInvalidateReferenceFrames(d.rfiStartFrame, frameNumber);
        d.droppedSinceRequest = false;
        dropFrame();
        return;
    }
    if (g_decoderIdrWait.load()) {
        if (d.fragmentHead != nullptr && d.frameType == FRAME_TYPE_IDR) {
            g_decoderIdrWait.store(false);
        } else {
            dropFrame();
            return;
        }
    }
    if (d.fragmentHead == nullptr) {
        return;
    }

    bool idr = d.frameType == FRAME_TYPE_IDR || d.fragmentHead->bufferType != FRAME_BUFFER_PICTURE;
    if (idr) {
        notifyFirstVideoFrame();
    }
    if (d.directSubmit) {
        VIDEO_DECODE_UNIT unit;
        fillDecodeUnit(&unit, frameNumber);
        int status = connectionState.videoCallbacks.submitDecodeUnit(&unit);
        ScCompleteDecodeUnit(&unit, status);
    } else {
        VIDEO_DECODE_UNIT* unit = allocateUnit();
        if (unit == nullptr) {
            frameAllocationFailed(frameNumber);
            return;
        }
        fillDecodeUnit(unit, frameNumber);
        auto* link = new (unit->queueLink) QUEUE_ENTRY{};
        int result = offerQueue(&g_unitQueue, unit, link);
        if (result == QUEUE_FULL) {
            coreLog("Video decode unit queue overflow\n");
            g_waitingForIdr.store(true);
            completeDecodeUnit(unit, DECODE_STATUS_DROPPED, true);
            freeQueuedUnits();
            requestIdrFrame();
            return;
        }
        if (result != QUEUE_OK) {
            completeDecodeUnit(unit, DECODE_STATUS_DROPPED, true);
            return;
        }
    }
    notifyFrameCompleted(frameNumber, (extraFlags & 0x01) != 0);
    d.rfiStartFrame = d.nextFrameNumber;
    d.consecutiveDrops = 0;
}

void completeDecodeUnit(VIDEO_DECODE_UNIT* unit, int status, bool freeUnit) {
    if (status == DECODE_STATUS_NEED_IDR) {
        coreLog("Requesting IDR frame on behalf of DR\n");
        g_waitingForIdr.store(true);
        freeQueuedUnits();
        g_decoderIdrWait.store(true);
        requestIdrFrame();
    } else if (status == DECODE_STATUS_OK && unit->frameType == FRAME_TYPE_IDR) {
        g_idrDecodedOk.store(true);
    }
    releaseEntries(unit->bufferList);
    unit->bufferList = nullptr;
    if (freeUnit) {
        releaseUnit(unit);
    }
}

} // namespace

void depacketizerInit() {
    d = {};
    d.nextFrameNumber = 1;
    d.lastPacketIndex = 0xFFFFFF;
    d.frameType = FRAME_TYPE_PREDICTED;
    d.rfiNotUsable = !isRfiUsable();
    int format = connectionState.negotiatedVideoFormat;
    d.codec = (format & VFMT_MASK_AV1) ? Codec::Av1 : (format & VFMT_MASK_HEVC) ? Codec::Hevc : Codec::H264;
    d.directSubmit = (connectionState.videoCallbacks.capabilityFlags & CAPABILITY_DIRECT_SUBMIT) != 0;
    d.colorSpace = connectionState.settings.colorSpace;
    g_waitingForIdr.store(true);
    g_decoderIdrWait.store(false);
    g_idrDecodedOk.store(false);
    setUnitPoolOpen(true);
    reopenQueue(&g_unitQueue, DECODE_UNIT_QUEUE_CAPACITY);
}

void depacketizerCleanup() {
    releaseEntries(d.fragmentHead);
    d.fragmentHead = nullptr;
    d.fragmentTail = nullptr;
    d.fragmentLength = 0;
    setUnitPoolOpen(false);
    QUEUE_ENTRY* entry = closeQueue(&g_unitQueue);
    while (entry != nullptr) {
        QUEUE_ENTRY* next = entry->next;
        auto* unit = static_cast<VIDEO_DECODE_UNIT*>(entry->data);
        releaseEntries(unit->bufferList);
        releaseUnit(unit);
        entry = next;
    }
}

bool processVideoPacket(VIDEO_PACKET* packet) {
    const char* data = packet->data;
    const int h = rtpHeaderLength(data);
    const char* header = data + h;
    uint32_t streamPacketIndex = readLe32(header + VIDEO_HEADER_STREAM_PACKET_INDEX) >> 8;
    uint32_t frameNumber = readLe32(header + VIDEO_HEADER_FRAME_INDEX);
    auto flags = static_cast<uint8_t>(header[VIDEO_HEADER_FLAGS]);
    auto extraFlags = static_cast<uint8_t>(header[VIDEO_HEADER_EXTRA_FLAGS]);
    auto blocks = static_cast<uint8_t>(header[VIDEO_HEADER_MULTI_FEC_BLOCKS]);
    uint8_t blockIndex = (blocks >> 4) & 0x3;
    uint8_t lastBlockIndex = (blocks >> 6) & 0x3;
    uint8_t startFlags = flags & 0xFE;
    bool firstPacket =
        (startFlags == VIDEO_FLAG_SOF || startFlags == (VIDEO_FLAG_SOF | VIDEO_FLAG_EOF)) && blockIndex == 0;
    bool lastPacket = (flags & VIDEO_FLAG_EOF) && blockIndex == lastBlockIndex;

    if (static_cast<int32_t>(frameNumber - d.nextFrameNumber) < 0) {
        return false;
    }
    uint32_t expectedIndex = (d.lastPacketIndex + 1) & 0xFFFFFF;
    if (((streamPacketIndex - expectedIndex) & 0xFFFFFF) > 0x7FFFFF ||
        (!firstPacket && streamPacketIndex != expectedIndex)) {
        corruptFrame(frameNumber);
        return false;
    }

    const char* payload = header + VIDEO_HEADER_LENGTH;
    uint32_t payloadLength = packet->length - static_cast<uint32_t>(h + VIDEO_HEADER_LENGTH);
    uint32_t headerSkipped = 0;
    if (firstPacket) {
        if (static_cast<int32_t>(frameNumber - d.nextFrameNumber) > 0) {
            uint32_t missing = frameNumber - d.nextFrameNumber;
            if (missing == 1) {
                coreLog("Network dropped 1 frame (frame %d)\n", d.nextFrameNumber);
            } else {
                coreLog("Network dropped %d frames (frames %d to %d)\n", missing, d.nextFrameNumber,
                        frameNumber - 1);
            }
            d.nextFrameNumber = frameNumber;
            d.droppedSinceRequest = true;
            dropFrame();
        }
        d.frameType = FRAME_TYPE_PREDICTED;
        d.av1LastPayloadLength = 0;
        d.frameHostLatency = 0;
        if (!d.firstFrameSeen) {
            d.firstFrameSeen = true;
            d.firstFrameReceiveTimeUs = packet->receiveTimeUs;
        }
        d.frameReceiveTimeUs = packet->receiveTimeUs;
        d.framePresentationTimeUs = packet->presentationTimeUs;
        if (d.framePresentationTimeUs == 0 && frameNumber != 0) {
            d.framePresentationTimeUs = packet->receiveTimeUs - d.firstFrameReceiveTimeUs;
        }
        d.frameRtpTimestamp = packet->rtpTimestamp;
        if (payloadLength > 0) {
            headerSkipped = readFrameHeader(payload, payloadLength, frameNumber);
            payload += headerSkipped;
            payloadLength -= headerSkipped;
        }
    }
    d.lastPacketIndex = streamPacketIndex;

    bool kept = false;
    if (d.codec != Codec::Av1) {
        if (firstPacket) {
            bool failed;
            kept = addFirstAnnexBPacket(packet, payload, payloadLength, &failed);
            if (failed) {
                frameAllocationFailed(frameNumber);
                return false;
            }
        } else if (payloadLength > 0) {
            addEntryInPlace(packet, payload, payloadLength);
            kept = true;
        }
    } else {
        if (lastPacket) {
            if (d.av1LastPayloadLength <= headerSkipped) {
                coreLog("Invalid last payload length for header on frame %u: %u <= %u", frameNumber,
                        d.av1LastPayloadLength, headerSkipped);
                dropCorruptFrame(frameNumber);
                return false;
            }
            uint32_t validLength = d.av1LastPayloadLength - headerSkipped;
            if (validLength > payloadLength) {
                coreLog("Invalid last payload length for packet size on frame %u: %u > %u", frameNumber,
                        validLength, payloadLength);
                dropCorruptFrame(frameNumber);
                return false;
            }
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
    return kept;
}

void reportUnrecoverableFrame(uint32_t frameNumber, bool speculative) {
    dropFrame();
    if (g_waitingForIdr.load()) {
        return;
    }
    if (speculative) {
        coreLog("Sending speculative RFI request for predicted loss of frame %d\n", frameNumber);
    } else {
        coreLog("Sending RFI request for unrecoverable frame %d\n", frameNumber);
    }
    d.nextFrameNumber = frameNumber + 1;
    requestInvalidateReferenceFrames(d.rfiStartFrame, frameNumber);
}

void shutdownDecodeUnitQueue() {
    shutdownQueue(&g_unitQueue);
}

int waitForNextDecodeUnit(VIDEO_DECODE_UNIT** decodeUnit) {
    void* data = nullptr;
    int result = waitQueue(&g_unitQueue, &data);
    *decodeUnit = static_cast<VIDEO_DECODE_UNIT*>(data);
    return result;
}

bool ScPollNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit) {
    void* data = nullptr;
    if (pollQueue(&g_unitQueue, &data) != QUEUE_OK) {
        return false;
    }
    *frameHandle = data;
    *decodeUnit = static_cast<VIDEO_DECODE_UNIT*>(data);
    return true;
}

bool ScWaitForNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit) {
    VIDEO_DECODE_UNIT* unit = nullptr;
    if (waitForNextDecodeUnit(&unit) != QUEUE_OK) {
        return false;
    }
    *frameHandle = unit;
    *decodeUnit = unit;
    return true;
}

void ScInterruptDecodeUnitWait() {
    wakeQueueConsumer(&g_unitQueue);
}

void ScCompleteDecodeUnit(VIDEO_FRAME_HANDLE frameHandle, int drStatus) {
    bool direct = (connectionState.videoCallbacks.capabilityFlags & CAPABILITY_DIRECT_SUBMIT) != 0;
    completeDecodeUnit(static_cast<VIDEO_DECODE_UNIT*>(frameHandle), drStatus, !direct);
}
