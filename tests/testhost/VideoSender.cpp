#include "VideoSender.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    sockaddr_storage local{};
    socklen_t length;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
    if (inet_pton(AF_INET, m_address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(*v4);
    } else if (inet_pton(AF_INET6, m_address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(*v6);
    } else {
        return false;
    }
    m_socket = socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        return false;
    }
    int size = 4 << 20;
    setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        close(m_socket);
        m_socket = -1;
        return false;
    }
    m_port = ntohs(local.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    m_running = true;
    m_receiver = std::thread([this] { receiveLoop(); });
    return true;
}

void VideoSender::stop() {
    m_running = false;
    if (m_streamer.joinable()) {
        m_streamer.join();
    }
    if (m_receiver.joinable()) {
        m_receiver.join();
    }
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
}

void VideoSender::receiveLoop() {
    std::vector<uint8_t> buffer(2048);
    while (m_running) {
        pollfd entry{m_socket, POLLIN, 0};
        if (poll(&entry, 1, 20) <= 0) {
            continue;
        }
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n = recvfrom(m_socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
        if (n < 0) {
            continue;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_pings.emplace_back(buffer.begin(), buffer.begin() + n);
        if (m_clientLength == 0) {
            m_client = from;
            m_clientLength = fromLength;
        }
        m_changed.notify_all();
    }
}

bool VideoSender::waitForClient(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [this] { return m_clientLength != 0; });
}

std::vector<std::vector<uint8_t>> VideoSender::pings() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pings;
}

bool VideoSender::waitForPings(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_pings.size() >= n; });
}

bool VideoSender::sendRaw(const std::vector<uint8_t>& bytes) {
    sockaddr_storage client;
    socklen_t clientLength;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        client = m_client;
        clientLength = m_clientLength;
    }
    if (clientLength == 0) {
        return false;
    }
    return sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client),
                  clientLength) == ssize_t(bytes.size());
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
