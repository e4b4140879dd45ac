// The host's side of a whole streaming connection on one loopback address: the RTSP service (plain TCP)
// scripted as a host that accepts everything, the control host (upstream ENet, encrypted as hosts of
// 7.1.431 and newer are), the audio port (a sink for the client's pings) and the video sender. The
// client learns every port from the RTSP answers. The host takes the packet size and the video
// encryption from the client's session description, as a host does.
#pragma once

#include "ControlHost.h"
#include "DatagramSink.h"
#include "RtspTestHost.h"
#include "VideoFixture.h"
#include "VideoSender.h"

#include <cstdint>
#include <memory>
#include <string>

namespace twtest {

struct StreamingTestHostOptions {
    std::string address = "127.0.0.1"; // a 127.0.0.x literal
    twtesthost::FixtureCodec codec = twtesthost::FixtureCodec::H264;
    // The host describes reference-frame invalidation.
    bool rfi = false;
    // "x-ss-general.encryptionSupported": 0x01 control, 0x02 video, 0x04 audio.
    uint32_t encryptionSupported = 0x01;
    AesKey key{}; // the session key of the launch
    std::string videoPingPayload = "VIDEOPINGPAYLOAD";
    std::string audioPingPayload = "AUDIOPINGPAYLOAD";
};

class StreamingTestHost {
  public:
    explicit StreamingTestHost(StreamingTestHostOptions options);
    StreamingTestHost(const StreamingTestHost&) = delete;
    StreamingTestHost& operator=(const StreamingTestHost&) = delete;

    // Every service is listening.
    bool ready() const { return m_ready; }
    uint16_t rtspPort() const { return m_rtsp.port(); }
    // The RTSP URL of a launch against this host.
    std::string rtspUrl() const;

    ControlHost& control() { return *m_control; }
    twtesthost::VideoSender& video() { return m_video; }
    const DatagramSink& audio() const { return m_audio; }

    // The client's session description, as its ANNOUNCE carried it (empty before).
    std::string announcedSdp() const;
    // The packetizer settings for the client's description (packet size, video encryption, the frame
    // header of 7.1.431).
    twtesthost::VideoPacketizerConfig packetizerFromAnnounce() const;

  private:
    void script();

    StreamingTestHostOptions m_options;
    RtspTestHost m_rtsp;
    std::unique_ptr<ControlHost> m_control;
    DatagramSink m_audio;
    twtesthost::VideoSender m_video;
    bool m_ready = false;
};

} // namespace twtest
