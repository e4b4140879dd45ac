#include "VideoSender.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace twtesthost {

VideoFaultInjector::VideoFaultInjector(VideoFaultScript script)
    : m_script(std::move(script)), m_random(m_script.seed) {}

std::vector<VideoDatagram> VideoFaultInjector::apply(std::vector<VideoDatagram> frame) {
    std::vector<bool> dropped(frame.size(), false);
    if (m_script.dropIf) {
        for (size_t i = 0; i < frame.size(); ++i) {
            dropped[i] = m_script.dropIf(frame[i]);
        }
    }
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
        if (m_script.duplicateRate > 0 && chance(m_random) < m_script.duplicateRate) {
            out.push_back(frame[i]);
        }
    }
    if (m_script.reorderRate > 0) {
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            if (chance(m_random) < m_script.reorderRate) {
                std::swap(out[i], out[i + 1]);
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

void VideoSender::stop() {
    m_running = false;
    if (m_streamer.joinable()) {
        m_streamer.join();
    }
    m_udp.stop();
}

bool VideoSender::send(const std::vector<VideoDatagram>& datagrams) {
    for (const auto& d : datagrams) {
        if (!sendRaw(d.bytes)) {
            return false;
        }
    }
    return true;
}

void VideoSender::streamFrames(std::vector<VideoFrame> frames, VideoPacketizerConfig config,
                               VideoFaultScript faults, int frameIntervalMs) {
    m_streamed = false;
    m_streamer =
        std::thread([this, frames = std::move(frames), config, faults = std::move(faults), frameIntervalMs] {
            if (!waitForClient()) {
                return;
            }
            VideoPacketizer packetizer(config);
            VideoFaultInjector injector(faults);
            for (const auto& frame : frames) {
                if (!m_running || !send(injector.apply(packetizer.packetize(frame)))) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(frameIntervalMs));
            }
            m_streamed = true;
        });
}

bool VideoSender::waitUntilStreamed() {
    if (m_streamer.joinable()) {
        m_streamer.join();
    }
    return m_streamed;
}

} // namespace twtesthost
