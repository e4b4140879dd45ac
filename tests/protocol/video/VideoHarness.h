// The core's video receive side without its sockets and threads: connectionState set up for one host,
// videoStreamInit, the core's log and callbacks into the callback recorder, and the control stream's
// operations into the ControlCallRecorder. Datagrams from the test host's packetizer are handed to the RTP
// video queue as the receive thread hands them over; decode units are taken as a pulling renderer takes
// them.
#pragma once

#include "CallbackRecorder.h"
#include "ControlCallRecorder.h"
#include "StreamCore.h"
#include "VideoFixture.h"
#include "VideoPacketizer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace twtest {

struct VideoHost {
    const char* name = "7.1.431 extended";
    int appVersion[4] = {7, 1, 431, -1};
    int format = VFMT_H264;
    int packetSize = 1392;
    // The host described reference-frame invalidation and the decoder supports it for the format.
    bool rfi = false;
    int capabilityFlags = 0;
    int colorSpace = 0;
};

twtesthost::FixtureCodec fixtureCodec(int format);

// The packetizer settings a host of this version uses: one block per frame before 7.1.431, the frame
// header of its version (the short form where there is one).
twtesthost::VideoPacketizerConfig packetizerFor(const VideoHost& host);

// The path of a clip made by scripts/make-video-fixtures.sh.
std::string fixturePath(twtesthost::FixtureCodec codec);
std::vector<twtesthost::EncodedFrame> loadFixture(twtesthost::FixtureCodec codec);

// count frames of random bytes (a fixed seed), the first a key frame (frame type 2), the others frame type
// 1; frame numbers from 1, timestamps 1/30 s apart.
std::vector<twtesthost::VideoFrame> randomFrames(int count, size_t bytesPerFrame, uint32_t seed = 7);

// Rewrites a field of an unencrypted datagram: the little-endian FEC info word of its video packet header,
// or its flags byte.
void setFecInfo(std::vector<uint8_t>& datagram, uint32_t dataShards, uint32_t shardIndex,
                uint32_t percentage);

// What a decode unit held: its fields, its entries' types and lengths, and the bytes of all entries.
DecodeUnitCopy copyDecodeUnit(const VIDEO_DECODE_UNIT* unit);

class VideoReceiveHarness {
  public:
    explicit VideoReceiveHarness(const VideoHost& host);
    ~VideoReceiveHarness();
    VideoReceiveHarness(const VideoReceiveHarness&) = delete;
    VideoReceiveHarness& operator=(const VideoReceiveHarness&) = delete;

    bool ready() const { return m_ready; }

    // Hands one (unencrypted) datagram to the RTP video queue: 0 kept, 1 refused.
    int add(const std::vector<uint8_t>& datagram);
    int add(const twtesthost::VideoDatagram& datagram) { return add(datagram.bytes); }
    // Every datagram in order; the results in the same order.
    std::vector<int> addAll(const std::vector<twtesthost::VideoDatagram>& datagrams);

    // Takes every queued unit and completes it with status.
    std::vector<DecodeUnitCopy> takeUnits(int status = DECODE_STATUS_OK);

    std::vector<std::string> logLines() const;
    // Some log line contains the text.
    bool logContains(const std::string& text) const;

  private:
    bool m_ready = false;
};

} // namespace twtest
