// One whole host on a loopback address, composed of the test host's pieces: the RTSP service (answering
// as the configured host version), the control host, the video sender, the audio sender and the input
// sink. It runs in one of two ways:
// - In real time, with a clip: after the client's PLAY it reads the client's session description as a
//   host does (packet size, encryption, audio packet duration), then streams the clip (H.264, HEVC or
//   AV1, looped to the length asked for) and a matching Opus stream in real time under seeded loss that
//   the forward error correction can repair, and on request loss that it cannot. It answers the client's
//   IDR requests by going on from the clip's next key frame.
// - Stepped, without a clip: it answers the handshake and the caller sends the video itself, frame by
//   frame, through video() with the packetizer settings of packetizerFromAnnounce() and a fault script of
//   its own; the audio port only records the client's pings.
// Either way it records the client's input, and host messages (rumble, HDR mode, termination) go out on
// request.
//
// Host versions: generation 5 and newer. Before 7.1.404 RTSP runs over ENet; from 7.1.431 the control
// stream is encrypted and carries input plainly, older hosts get input encrypted by the client (GCM on
// generation 7, CBC before). Video and audio encryption follow the client's description.
#pragma once

#include "AudioSender.h"
#include "ControlHost.h"
#include "InputReader.h"
#include "InputSink.h"
#include "OpusFixture.h"
#include "RtspTestHost.h"
#include "VideoFixture.h"
#include "VideoSender.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace twtest {

struct TestHostSessionConfig {
    std::string address = "127.0.0.1"; // a 127.0.0.x literal
    std::string appVersion = "7.1.431.-1";
    // The launch answer's RTSP URL uses rtspenc:// (RTSP over TCP only).
    bool encryptedRtsp = true;
    // The description's "x-ss-general.encryptionSupported" / "encryptionRequested" (extended hosts).
    uint32_t encryptionSupported = 0x07;
    uint32_t encryptionRequested = 0;
    // The description tells of reference-frame invalidation.
    bool rfi = false;
    // The description's "x-ss-general.featureFlags" (extended hosts; 0: not given): HOST_FEATURE_* bits.
    uint32_t featureFlags = 0;
    // The session key and IV that the launch request gave the host.
    AesKey key{};
    std::array<uint8_t, 16> iv{};
    // The payloads of the video and audio SETUP answers' X-SS-Ping-Payload.
    std::string videoPingPayload = "TESTHOSTVIDEOPNG";
    std::string audioPingPayload = "TESTHOSTAUDIOPNG";
    // The clip, in encoder order, beginning with a key frame (none: the session is stepped), its codec and
    // its frame rate.
    std::vector<twtesthost::EncodedFrame> clip;
    twtesthost::FixtureCodec codec = twtesthost::FixtureCodec::H264;
    int fps = 60;
    // Frames to send, the clip looped as often as needed (0: the clip once); the audio lasts as long.
    size_t frameCount = 0;
    // The Opus packet duration the fixture is made with; a client asking for another one gets its audio
    // encoded again when the stream starts.
    int audioFrameMs = 5;
    // Share of video and audio datagrams dropped (seeded), never more per FEC block than its parity repairs.
    double lossRate = 0.02;
    // Loss beyond the parity, so that the client must ask for an IDR frame: a share of the video datagrams
    // dropped whatever the parity (seeded), and every burstEveryFrames-th frame (0: none) losing a data
    // shard of its first block with all of that block's parity.
    double unrepairedLossRate = 0;
    int burstEveryFrames = 0;
    uint32_t lossSeed = 1;
    int fecPercentage = 20;
    // Serve the standard ports, as a host does, and announce them: RTSP 48010, video 47998, control 47999,
    // audio 48000 (the address must be the session's own). Otherwise every port is a free one.
    bool standardPorts = false;
    // Changes the RTSP script before the RTSP port opens (a refused or withheld answer).
    std::function<void(RtspTestHost&)> rtspOverrides;
};

struct TestHostStreamCounts {
    size_t videoFrames = 0;
    size_t videoDatagramsDropped = 0;
    size_t videoFramesRefused = 0; // too large for the wire format
    size_t idrRequestsAnswered = 0;
    size_t audioPackets = 0;
    size_t audioDatagramsDropped = 0;
};

class TestHostSession {
  public:
    static constexpr std::chrono::milliseconds kDefaultWait{15000};

    explicit TestHostSession(TestHostSessionConfig config);
    ~TestHostSession();
    TestHostSession(const TestHostSession&) = delete;
    TestHostSession& operator=(const TestHostSession&) = delete;

    // Binds every port (RTSP at rtspPort, 0: any free one) and starts serving. False when something
    // cannot bind or the audio cannot be encoded.
    bool start(uint16_t rtspPort = 0);
    // Stops the streams and every service; also done by the destructor.
    void stop();

    // The URL a launch request would return.
    std::string rtspUrl() const;
    const TestHostSessionConfig& config() const { return m_config; }

    // Waits for the client's PLAY and its video and audio pings, then streams the clip and the audio on
    // threads of their own. False on time-out, when the client's description is unusable, when the
    // session has no clip (it is stepped) and when it streams already (once per session).
    bool waitForPlayAndStream(std::chrono::milliseconds timeout = kDefaultWait);
    // Waits until both streams have sent everything. False on time-out or a failed send.
    bool waitUntilStreamed(std::chrono::milliseconds timeout);
    TestHostStreamCounts counts() const;
    // The client's IDR requests so far (in either way of streaming).
    size_t idrRequestCount() const { return idrRequests(); }
    // The Opus packets the host sent, in order.
    const std::vector<std::vector<uint8_t>>& opusPackets() const { return m_opus.packets; }
    const twtesthost::OpusFixture& opus() const { return m_opus; }
    // The client's session description from its ANNOUNCE; empty before it.
    std::string announcedSdp() const;
    // The video packetizer settings for the client's description and this host's version: packet size
    // (-1 before the ANNOUNCE), video encryption, FEC, the frame header.
    twtesthost::VideoPacketizerConfig packetizerFromAnnounce() const;

    void sendRumble(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor);
    // Asks for the controller's motion samples of one type (MOTION_TYPE_*) at a rate; 0 Hz stops them.
    void sendMotionRequest(uint16_t controller, uint8_t motionType, uint16_t reportRateHz);
    // With metadata for extended hosts.
    void sendHdrMode(bool enabled, const std::array<uint16_t, 13>& metadata);
    // The audio stalls for `length` at its next packet; what fell due meanwhile then goes out at once (a
    // burst), and the audio goes on at its rate.
    void stallAudio(std::chrono::milliseconds length);
    // The index (in opusPackets) of the first packet of the latest burst; -1 before one.
    long audioBurstStart() const { return m_audioBurstStart.load(); }
    // The host ends the session with this reason (the long form, u32 big-endian).
    void terminate(uint32_t reason);
    bool waitForClientDisconnect(std::chrono::milliseconds timeout = kDefaultWait) const;

    // The input packets the host received so far, decrypted, in order.
    std::vector<ReceivedInput> inputPackets();
    // The same packets as the host reads them; the ones that do not read add a line to *errors.
    std::vector<HostInputEvent> inputEvents(std::vector<std::string>* errors = nullptr);
    std::vector<std::string> inputErrors();
    bool waitForInputPackets(size_t count, std::chrono::milliseconds timeout = kDefaultWait);

    ControlHost& control() { return *m_control; }
    twtesthost::VideoSender& video() { return m_video; }
    RtspTestHost& rtsp() { return *m_rtsp; }

  private:
    void scriptRtsp();
    bool versionAtLeast(int major, int minor, int patch) const;
    bool extended() const { return m_version[3] < 0; }
    void streamAudio(bool encrypt, int frameMs);
    size_t framesToSend() const { return m_config.frameCount ? m_config.frameCount : m_config.clip.size(); }
    // The client's IDR requests so far: Start A after the one that opens the stream on the encrypted
    // table, an invalidation request on the older ones (no host of ours describes invalidation).
    size_t idrRequests() const;
    std::optional<twtesthost::VideoFrame> nextFrame();
    void feedInput();

    const TestHostSessionConfig m_config;
    std::array<int, 4> m_version{};
    bool m_rtspOverEnet = false;
    std::unique_ptr<RtspTestHost> m_rtsp;
    std::unique_ptr<ControlHost> m_control;
    twtesthost::VideoSender m_video;
    twtesthost::AudioSender m_audio;
    std::unique_ptr<InputSink> m_input;
    twtesthost::OpusFixture m_opus;

    std::mutex m_inputLock;
    size_t m_inputFed = 0;

    std::atomic<bool> m_stopping{false};
    std::thread m_audioThread;
    std::atomic<bool> m_audioDone{false};
    std::atomic<bool> m_audioFailed{false};
    std::atomic<size_t> m_audioSent{0};
    std::shared_ptr<std::atomic<size_t>> m_videoDropped = std::make_shared<std::atomic<size_t>>(0);
    // The video sender thread's frame source.
    size_t m_clipPosition = 0;
    size_t m_framesSent = 0;
    size_t m_idrRequestsSeen = 0;
    std::atomic<size_t> m_idrRequestsAnswered{0};
    std::atomic<size_t> m_audioDropped{0};
    std::atomic<long> m_audioStallMs{0};
    std::atomic<long> m_audioBurstStart{-1};
    bool m_streaming = false;
};

} // namespace twtest
