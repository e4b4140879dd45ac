/*
 * Sets up the core's video receive side for a test and feeds it datagrams by hand. The free
 * functions supply the input: frames from a clip or a seeded generator, and packetizer settings
 * matched to the host version. The harness fills the global connectionState, starts the video
 * stream state, passes datagrams to the RTP queue and drains the finished decode units as copies.
 * Because that state and the recorders are shared by the process, only one harness may live at a
 * time.
 */
#include "VideoHarness.h"

#include "connection/Connection.h"
#include "CoreLog.h"
#include "video/RtpVideoQueue.h"
#include "video/VideoPacket.h"
#include "video/VideoStream.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace twtest {

twtesthost::FixtureCodec fixtureCodec(int format) {
    if (format & VFMT_MASK_AV1) {
        return twtesthost::FixtureCodec::Av1;
    }
    return (format & VFMT_MASK_HEVC) ? twtesthost::FixtureCodec::Hevc : twtesthost::FixtureCodec::H264;
}

namespace {

// The flag has to match the codec family of the negotiated format; a format with neither an AV1
// nor an HEVC bit counts as H.264.
int rfiCapability(int format) {
    if (format & VFMT_MASK_AV1) {
        return CAPABILITY_RFI_AV1;
    }
    return (format & VFMT_MASK_HEVC) ? CAPABILITY_RFI_HEVC : CAPABILITY_RFI_H264;
}

} // namespace

twtesthost::VideoPacketizerConfig packetizerFor(const VideoHost& host) {
    twtesthost::VideoPacketizerConfig config;
    config.packetSize = host.packetSize;
    const int* v = host.appVersion;
    config.multiFec = versionAtLeast(v, 7, 1, 431);
    // Tested from newest to oldest, so the first match wins: 7.1.431 gets 8 bytes in form 1,
    // 7.1.330 gets 12 bytes, and 4.x gets no frame header.
    if (versionAtLeast(v, 7, 1, 415)) {
        config.headerLength = 8;
        config.headerForm = 1;
    } else if (versionAtLeast(v, 7, 1, 350)) {
        config.headerLength = 8;
    } else if (versionAtLeast(v, 7, 1, 320)) {
        config.headerLength = 12;
    } else if (versionAtLeast(v, 5, 0, 0)) {
        config.headerLength = 8;
    } else {
        config.headerLength = 0;
    }
    return config;
}

std::string fixturePath(twtesthost::FixtureCodec codec) {
    const char* name = codec == twtesthost::FixtureCodec::H264   ? "h264.h264"
                       : codec == twtesthost::FixtureCodec::Hevc ? "hevc.hevc"
                                                                 : "av1.obu";
    return std::string(TW_VIDEO_FIXTURE_DIR) + "/" + name;
}

std::vector<twtesthost::EncodedFrame> loadFixture(twtesthost::FixtureCodec codec) {
    return twtesthost::loadVideoFixture(fixturePath(codec), codec);
}

std::vector<twtesthost::VideoFrame> randomFrames(int count, size_t bytesPerFrame, uint32_t seed) {
    // One generator runs through all frames, so their contents differ while a given seed repeats
    // the same bytes in every run.
    std::mt19937 random(seed);
    std::vector<twtesthost::VideoFrame> frames;
    for (int i = 0; i < count; ++i) {
        twtesthost::VideoFrame frame;
        frame.data.resize(bytesPerFrame);
        for (auto& b : frame.data) {
            b = uint8_t(random());
        }
        frame.frameNumber = uint32_t(i + 1);
        frame.frameType = i == 0 ? 2 : 1;
        frame.rtpTimestamp = uint32_t((i + 1) * 3000);
        frames.push_back(std::move(frame));
    }
    return frames;
}

void setFecInfo(std::vector<uint8_t>& datagram, uint32_t dataShards, uint32_t shardIndex,
                uint32_t percentage) {
    // The RTP header takes 12 bytes, or 16 when the extension bit 0x10 is set, and the word lies
    // 12 bytes further on. The datagram must reach at least 4 bytes past this offset.
    size_t offset = ((datagram[0] & 0x10) ? 16 : 12) + 12;
    // Both shard fields are 10 bits wide and the percentage 8; larger values spill into the field
    // above. For 4 data shards, index 1 and 20 percent the word is 0x01001140, stored as 40 11 00
    // 01.
    uint32_t word = dataShards << 22 | shardIndex << 12 | percentage << 4;
    for (int i = 0; i < 4; ++i) {
        datagram[offset + i] = uint8_t(word >> (8 * i));
    }
}

DecodeUnitCopy copyDecodeUnit(const VIDEO_DECODE_UNIT* unit) {
    DecodeUnitCopy copy;
    copy.header = *unit;
    // The copy outlives the unit, so the pointers into the core's memory are cleared and the
    // payload is gathered in bytes instead.
    copy.header.bufferList = nullptr;
    memset(copy.header.queueLink, 0, sizeof(copy.header.queueLink));
    for (const FRAME_BUFFER_ENTRY* entry = unit->bufferList; entry != nullptr; entry = entry->next) {
        copy.bufferTypes.push_back(entry->bufferType);
        copy.bufferLengths.push_back(entry->length);
        copy.bytes.insert(copy.bytes.end(), entry->data, entry->data + entry->length);
    }
    return copy;
}

VideoReceiveHarness::VideoReceiveHarness(const VideoHost& host) {
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();
    ControlCallRecorder::reset();

    ConnectionState& c = connectionState;
    memcpy(c.appVersion, host.appVersion, sizeof(c.appVersion));
    ScInitStreamSettings(&c.settings);
    c.settings.packetSize = host.packetSize;
    c.settings.colorSpace = host.colorSpace;
    c.settings.width = 320;
    c.settings.height = 180;
    c.settings.fps = 30;
    c.negotiatedVideoFormat = host.format;
    c.hostSupportsRfi = host.rfi;
    c.encryptionEnabled = 0;
    c.callbacks = recorder.connectionCallbacks();
    c.videoCallbacks =
        recorder.videoCallbacks(host.capabilityFlags | (host.rfi ? rfiCapability(host.format) : 0));
    // Set before the init so that whatever it logs is recorded too.
    setCoreLogSink(c.callbacks.onLog);
    m_ready = videoStreamInit() == 0;
}

VideoReceiveHarness::~VideoReceiveHarness() {
    // Only a successful init is undone, and the log sink stays in place until the cleanup is over.
    if (m_ready) {
        videoStreamCleanup();
    }
    setCoreLogSink(nullptr);
}

int VideoReceiveHarness::add(const std::vector<uint8_t>& datagram) {
    VIDEO_PACKET* packet = allocateVideoPacket();
    if (packet == nullptr || datagram.size() > packet->capacity) {
        releaseVideoPacket(packet);
        // Distinct from the queue's own results: the datagram never reached it.
        return -1;
    }
    memcpy(packet->data, datagram.data(), datagram.size());
    // The fixed RTP header is 12 bytes; a shorter datagram is passed on unconverted, so tests can
    // offer truncated ones.
    if (datagram.size() >= 12) {
        rtpPacketToHostOrder(packet->data);
    }
    int result = rtpVideoQueueAddPacket(packet, uint32_t(datagram.size()));
    // On 0 the queue has taken over the packet; otherwise it still belongs to this function.
    if (result != 0) {
        releaseVideoPacket(packet);
    }
    return result;
}

std::vector<int> VideoReceiveHarness::addAll(const std::vector<twtesthost::VideoDatagram>& datagrams) {
    std::vector<int> results;
    for (const auto& d : datagrams) {
        results.push_back(add(d));
    }
    return results;
}

std::vector<DecodeUnitCopy> VideoReceiveHarness::takeUnits(int status) {
    std::vector<DecodeUnitCopy> units;
    VIDEO_FRAME_HANDLE handle;
    VIDEO_DECODE_UNIT* unit;
    while (ScPollNextDecodeUnit(&handle, &unit)) {
        // Copied before completion, since completing hands the unit back to the core.
        units.push_back(copyDecodeUnit(unit));
        ScCompleteDecodeUnit(handle, status);
    }
    return units;
}

std::vector<std::string> VideoReceiveHarness::logLines() const {
    return CallbackRecorder::instance().logLines();
}

bool VideoReceiveHarness::logContains(const std::string& text) const {
    // Held in a local because logLines returns a new vector on each call, and both iterators must
    // come from the same one.
    auto lines = logLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

} // namespace twtest
