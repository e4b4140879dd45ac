/*
 * Carries frames from a source to the client: a thread packetizes each frame, passes its datagrams
 * through the fault injector and sends them at the pace of the client's receive queue. One
 * packetizer and one injector serve a whole stream, so numbering and random draws run on across
 * frames. start must come before streamFrames, because the thread's loop runs only while m_running
 * is set. The list of refusals is guarded by a mutex, while the streamed flag is read after
 * joining the thread.
 */
#include "VideoSender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

namespace twtesthost {

// The seed comes from m_script, since script has been moved from; this relies on m_script being
// declared before m_random.
VideoFaultInjector::VideoFaultInjector(VideoFaultScript script)
    : m_script(std::move(script)), m_random(m_script.seed) {}

std::vector<VideoDatagram> VideoFaultInjector::apply(std::vector<VideoDatagram> frame) {
    std::vector<bool> dropped(frame.size(), false);
    if (m_script.dropIf) {
        for (size_t i = 0; i < frame.size(); ++i) {
            dropped[i] = m_script.dropIf(frame[i]);
        }
    }
    // Walks runs of equal block numbers, so a block's datagrams must be adjacent, as packetize
    // returns them. The pick also covers shards that dropIf already took: with 2 of those and
    // dropPerBlock 3, a block loses between 3 and 5.
    if (m_script.dropPerBlock > 0) {
        for (size_t begin = 0; begin < frame.size();) {
            size_t end = begin;
            while (end < frame.size() && frame[end].block == frame[begin].block) {
                ++end;
            }
            std::vector<size_t> order(end - begin);
            std::iota(order.begin(), order.end(), begin);
            std::shuffle(order.begin(), order.end(), m_random);
            for (size_t k = 0; k < order.size() && int(k) < m_script.dropPerBlock; ++k) {
                dropped[order[k]] = true;
            }
            begin = end;
        }
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<VideoDatagram> out;
    for (size_t i = 0; i < frame.size(); ++i) {
        if (dropped[i]) {
            continue;
        }
        out.push_back(frame[i]);
        // A rate of 0 draws no random number. The copy lands right behind its original, though the
        // reordering below may part them.
        if (m_script.duplicateRate > 0 && chance(m_random) < m_script.duplicateRate) {
            out.push_back(frame[i]);
        }
    }
    if (m_script.reorderRate > 0) {
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            if (chance(m_random) < m_script.reorderRate) {
                std::swap(out[i], out[i + 1]);
                // Skips the datagram just moved back, so none travels more than one place: after A
                // B C D becomes B A C D, the next pair looked at is C and D.
                ++i;
            }
        }
    }
    return out;
}

VideoSender::VideoSender(std::string address) : m_address(std::move(address)) {}

VideoSender::~VideoSender() {
    stop();
}

bool VideoSender::start(uint16_t port) {
    // A frame's datagrams go out in one burst: room for them in the send buffer.
    if (!m_udp.start(m_address, port, 4 << 20)) {
        return false;
    }
    m_running = true;
    return true;
}

// The thread uses the socket, so it is joined before the socket stops. It looks at the flag
// between frames, so a frame under way is finished first. Calling this again is harmless, which
// the destructor relies on.
void VideoSender::stop() {
    m_running = false;
    if (m_streamer.joinable()) {
        m_streamer.join();
    }
    m_udp.stop();
}

bool VideoSender::send(const std::vector<VideoDatagram>& datagrams) {
    // Well below the smallest receive buffer a client gets (416 KiB on Linux defaults), with room for
    // what goes out between two looks at its queue (the kernel counts about twice the bytes of a
    // datagram). A client that stops reading holds the sender up for a while only.
    constexpr long kMaxQueuedBytes = 96 << 10;
    constexpr size_t kBytesBetweenLooks = 32 << 10;
    // Starts full so that the first datagram with any bytes looks at the queue. After that,
    // 1404-byte datagrams lead to a look every 23.
    size_t sinceLook = kBytesBetweenLooks;
    for (const VideoDatagram& d : datagrams) {
        if (sinceLook + d.bytes.size() > kBytesBetweenLooks) {
            m_udp.waitForClientToDrain(kMaxQueuedBytes, std::chrono::seconds(5));
            sinceLook = 0;
        }
        if (!sendRaw(d.bytes)) {
            return false;
        }
        sinceLook += d.bytes.size();
    }
    return true;
}

void VideoSender::streamFrames(std::vector<VideoFrame> frames, VideoPacketizerConfig config,
                               VideoFaultScript faults, int frameIntervalMs) {
    // Position and list are shared, so copies of the std::function go on from the same place
    // instead of starting over.
    auto next = std::make_shared<size_t>(0);
    auto list = std::make_shared<std::vector<VideoFrame>>(std::move(frames));
    streamFrames(
        [next, list]() -> std::optional<VideoFrame> {
            if (*next == list->size()) {
                return std::nullopt;
            }
            return (*list)[(*next)++];
        },
        std::move(config), std::move(faults), frameIntervalMs);
}

// An earlier stream must have been joined by waitUntilStreamed or stop, because assigning to a
// joinable std::thread terminates the program.
void VideoSender::streamFrames(FrameSource source, VideoPacketizerConfig config, VideoFaultScript faults,
                               int frameIntervalMs) {
    m_streamed = false;
    {
        std::lock_guard<std::mutex> guard(m_refusedLock);
        m_refused.clear();
    }
    m_streamer = std::thread([this, source = std::move(source), config = std::move(config),
                              faults = std::move(faults), frameIntervalMs] {
        if (!waitForClient()) {
            return;
        }
        VideoPacketizer packetizer(config);
        VideoFaultInjector injector(faults);
        bool refusedAny = false;
        while (m_running) {
            std::optional<VideoFrame> frame = source();
            if (!frame) {
                // Reached only when the source runs out; a time-out, a failed send or stop leaves
                // the flag false.
                m_streamed = !refusedAny;
                return;
            }
            std::string error;
            std::vector<VideoDatagram> datagrams = packetizer.packetize(*frame, &error);
            if (datagrams.empty()) {
                fprintf(stderr, "test host: video %s; frame not sent\n", error.c_str());
                std::lock_guard<std::mutex> guard(m_refusedLock);
                m_refused.push_back(error);
                refusedAny = true;
            } else if (!send(injector.apply(std::move(datagrams)))) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(frameIntervalMs));
        }
    });
}

std::vector<std::string> VideoSender::refusedFrames() const {
    std::lock_guard<std::mutex> guard(m_refusedLock);
    return m_refused;
}

// The join is what makes reading the plain bool m_streamed sound, as the thread has finished
// writing it.
bool VideoSender::waitUntilStreamed() {
    if (m_streamer.joinable()) {
        m_streamer.join();
    }
    return m_streamed;
}

} // namespace twtesthost
