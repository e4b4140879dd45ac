// The host's video port as a test double: a UDP socket on a loopback address that records the client's
// ping datagrams, learns the client's address from the first one (as a host does), and sends it the
// datagrams of a clip, after a seeded fault script has dropped, duplicated or reordered them. A frame's
// datagrams go out as fast as the client's socket takes them: when the client is on this machine, the
// sender waits for its receive queue to drain rather than overrun it (a multi-megabyte key frame is far
// more than a receive buffer holds).
#pragma once

#include "PingedUdpPort.h"
#include "VideoPacketizer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace twtesthost {

// What happens to a frame's datagrams on the way. Everything random comes from the seed, so a script
// gives the same datagrams in every run.
struct VideoFaultScript {
    uint32_t seed = 1;
    // Shards dropped from every FEC block (data or parity, chosen at random), up to the block's size.
    int dropPerBlock = 0;
    // Datagrams dropped for which this returns true (seen before the random faults).
    std::function<bool(const VideoDatagram&)> dropIf;
    // Each remaining datagram is sent twice with this probability (0-1).
    double duplicateRate = 0;
    // Each datagram trades places with the one after it with this probability (0-1).
    double reorderRate = 0;
};

class VideoFaultInjector {
  public:
    explicit VideoFaultInjector(VideoFaultScript script);
    // The datagrams of one frame as the network delivers them.
    std::vector<VideoDatagram> apply(std::vector<VideoDatagram> frame);

  private:
    VideoFaultScript m_script;
    std::mt19937 m_random;
};

class VideoSender {
  public:
    // address: a 127.0.0.x literal.
    explicit VideoSender(std::string address = "127.0.0.1");
    ~VideoSender();
    VideoSender(const VideoSender&) = delete;
    VideoSender& operator=(const VideoSender&) = delete;

    // Binds address:port (0: any free port) and starts recording pings. False when it cannot bind.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const { return m_udp.port(); }

    // Waits until a ping has told the client's address. False on time-out.
    bool waitForClient(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return m_udp.waitForClient(timeout);
    }
    // Every ping datagram received so far, in order.
    std::vector<std::vector<uint8_t>> pings() const { return m_udp.pings(); }
    // Waits until at least n pings arrived. False on time-out.
    bool waitForPings(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return m_udp.waitForPings(n, timeout);
    }

    // Sends datagrams to the client's address (known from its ping), paced by the client's receive
    // queue. False when a send fails.
    bool send(const std::vector<VideoDatagram>& datagrams);
    // Sends raw bytes to the client's address.
    bool sendRaw(const std::vector<uint8_t>& bytes) { return m_udp.sendRaw(bytes); }

    // Sends the frames on a thread of its own once the client is known: each packetized, passed through
    // the fault script and sent, with frameIntervalMs between frames. A frame the packetizer refuses
    // (too large for the wire format) is logged to stderr, recorded and skipped; the stream goes on.
    // waitUntilStreamed joins the thread.
    void streamFrames(std::vector<VideoFrame> frames, VideoPacketizerConfig config, VideoFaultScript faults,
                      int frameIntervalMs);
    // The same with frames from source, which is called on the sender thread for each next frame and
    // returns nothing at the end of the stream.
    using FrameSource = std::function<std::optional<VideoFrame>()>;
    void streamFrames(FrameSource source, VideoPacketizerConfig config, VideoFaultScript faults,
                      int frameIntervalMs);
    // True when every frame was sent (none refused, no send failed).
    bool waitUntilStreamed();
    // Why each refused frame was refused, in order.
    std::vector<std::string> refusedFrames() const;

  private:
    std::string m_address;
    PingedUdpPort m_udp;
    std::atomic<bool> m_running{false};
    std::thread m_streamer;
    bool m_streamed = false;
    mutable std::mutex m_refusedLock;
    std::vector<std::string> m_refused;
};

} // namespace twtesthost
