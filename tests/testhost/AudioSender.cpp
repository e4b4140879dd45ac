#include "AudioSender.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace twtesthost {

std::vector<AudioDatagram> applyAudioScript(const std::vector<AudioDatagram>& datagrams,
                                            const AudioSendScript& script) {
    std::vector<AudioDatagram> out;
    std::vector<AudioDatagram> late;
    for (const auto& datagram : datagrams) {
        if (script.dropIf && script.dropIf(datagram)) {
            continue;
        }
        if (script.delayIf && script.delayIf(datagram)) {
            late.push_back(datagram);
            continue;
        }
        out.push_back(datagram);
        out.insert(out.end(), late.begin(), late.end());
        late.clear();
    }
    out.insert(out.end(), late.begin(), late.end());
    return out;
}

AudioSender::AudioSender(std::string address) : m_address(std::move(address)) {}

AudioSender::~AudioSender() {
    m_running = false;
    if (m_receiver.joinable()) {
        m_receiver.join();
    }
    if (m_socket >= 0) {
        close(m_socket);
    }
}

bool AudioSender::start(uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    socklen_t length = sizeof(local);
    if (inet_pton(AF_INET, m_address.c_str(), &local.sin_addr) != 1) {
        return false;
    }
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        return false;
    }
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        close(m_socket);
        m_socket = -1;
        return false;
    }
    m_port = ntohs(local.sin_port);
    m_running = true;
    m_receiver = std::thread([this] { receiveLoop(); });
    return true;
}

void AudioSender::receiveLoop() {
    std::vector<uint8_t> buffer(2048);
    while (m_running) {
        pollfd entry{m_socket, POLLIN, 0};
        if (poll(&entry, 1, 20) <= 0) {
            continue;
        }
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t n = recvfrom(m_socket, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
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

bool AudioSender::waitForClient(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [this] { return m_clientLength != 0; });
}

std::vector<std::vector<uint8_t>> AudioSender::pings() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pings;
}

bool AudioSender::sendRaw(const std::vector<uint8_t>& bytes) {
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

bool AudioSender::send(const std::vector<AudioDatagram>& datagrams, const AudioSendScript& script,
                       std::chrono::microseconds gap) {
    for (const auto& datagram : applyAudioScript(datagrams, script)) {
        if (!sendRaw(datagram.bytes)) {
            return false;
        }
        if (gap.count() > 0) {
            std::this_thread::sleep_for(gap);
        }
    }
    return true;
}

} // namespace twtesthost
