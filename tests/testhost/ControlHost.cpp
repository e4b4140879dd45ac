/*
 * Runs a one-client ENet server on its own thread and lets test threads script it and watch it.
 * Only that thread touches the ENet host while it serves: the sending methods queue closures,
 * which serve() takes over and runs between service calls. Events flow the other way through
 * record(), which stores them under m_lock and wakes the waiting methods. A caller starts the
 * host, waits for the connection and only then sends, because the peer is unknown until the
 * connect event is recorded.
 */
#include "ControlHost.h"

namespace twtest {

namespace {

// The longest the thread blocks in one wait, and so roughly the delay before it notices a queued
// action, a silence request or a stop.
constexpr uint32_t kServiceSliceMs = 5;

} // namespace

ControlHost::ControlHost(ControlHostOptions options) : m_options(std::move(options)) {}

ControlHost::~ControlHost() {
    stop();
}

bool ControlHost::start(uint16_t port) {
    UpstreamEnetOptions options;
    options.peerCount = 1;
    m_host = UpstreamEnetHost::createServer(m_options.address.c_str(), port, options);
    if (!m_host) {
        return false;
    }
    m_port = m_host->boundPort();
    // The thread starts last, because serve() uses m_host at once and without a null check.
    m_thread = std::thread([this] { serve(); });
    return true;
}

void ControlHost::stop() {
    // The flag is never cleared again, so a stopped object does not serve a second time. The join
    // must come before the reset, as the thread uses m_host until serve() returns. The joinable
    // test lets the destructor call this after an explicit stop, or without any start.
    m_stopping = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_host.reset();
}

void ControlHost::serve() {
    while (!m_stopping) {
        std::deque<std::function<void(UpstreamEnetHost&)>> actions;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Swapping empties the queue in one short step, so the closures run without m_lock and
            // other threads can post or read records meanwhile.
            actions.swap(m_actions);
        }
        if (m_silent) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // Reaching this point proves that the previous service loop has ended, which is
                // what stopAnswering() waits for. The flag changes under the lock so that the
                // waiter cannot miss the wake-up.
                m_silenceReached = true;
            }
            m_changed.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(kServiceSliceMs));
            continue;
        }
        for (auto& action : actions) {
            action(*m_host);
        }
        UpstreamEnetEvent event;
        // Only the first call waits, up to 5 ms; later calls use 0 and drain what has already
        // arrived. Testing m_silent before each call lets a silence request end the drain in the
        // middle of a burst.
        for (uint32_t wait = kServiceSliceMs; !m_silent && m_host->service(&event, wait) > 0; wait = 0) {
            record(event);
        }
    }
}

void ControlHost::record(const UpstreamEnetEvent& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    switch (event.type) {
    case UpstreamEnetEvent::Connect:
        // Written and read on the host thread only, since the sending closures run there too.
        m_peer = event.peer;
        m_connectData = event.data;
        break;
    case UpstreamEnetEvent::Disconnect:
        m_clientDisconnected = true;
        break;
    case UpstreamEnetEvent::Receive: {
        RecordedControlMessage message;
        message.channel = event.channelID;
        message.reliable = event.reliable;
        message.raw = event.payload;
        message.arrived = std::chrono::steady_clock::now();
        // A packet that fails to open is still stored, with its raw bytes and opened set to false.
        // On the plain stream opened keeps its default of true, even for a packet shorter than the
        // 2-byte type, which stays type 0 with an empty payload.
        if (m_options.encrypted) {
            auto opened =
                openControlPacket(m_options.key, m_options.ivForm, ControlSender::Client, event.payload);
            message.opened = opened.has_value();
            if (opened) {
                message.type = opened->type;
                message.payload = opened->payload;
                message.sequenceNumber = opened->sequenceNumber;
                message.innerLength = opened->innerLength;
            }
        } else if (event.payload.size() >= 2) {
            message.type = readLe16(event.payload, 0);
            message.payload.assign(event.payload.begin() + 2, event.payload.end());
        }
        m_messages.push_back(std::move(message));
        break;
    }
    case UpstreamEnetEvent::None:
        break;
    }
    m_changed.notify_all();
}

bool ControlHost::waitForConnection(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(m_lock);
    // Connect data is never cleared, so this also returns true at once for a client that connected
    // earlier and has since left.
    return m_changed.wait_for(guard, timeout, [this] { return m_connectData.has_value(); });
}

std::optional<uint32_t> ControlHost::connectData() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connectData;
}

bool ControlHost::clientDisconnected() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clientDisconnected;
}

bool ControlHost::waitForClientDisconnect(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [this] { return m_clientDisconnected; });
}

std::vector<RecordedControlMessage> ControlHost::messages() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

std::vector<RecordedControlMessage> ControlHost::messages(uint16_t type) const {
    std::vector<RecordedControlMessage> matching;
    // Works on the snapshot returned by messages(), which takes the lock itself. Holding m_lock
    // here as well would deadlock, as std::mutex is not recursive.
    for (auto& message : messages()) {
        if (message.opened && message.type == type) {
            matching.push_back(message);
        }
    }
    return matching;
}

bool ControlHost::waitForMessages(uint16_t type, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(m_lock);
    // Counts everything recorded since the start, not just new arrivals. To wait for one more
    // message after two were seen, ask for a count of 3.
    return m_changed.wait_for(guard, timeout, [&] {
        size_t seen = 0;
        for (auto& message : m_messages) {
            seen += message.opened && message.type == type;
        }
        return seen >= count;
    });
}

// Must run on the host thread, inside a posted closure. That keeps m_hostSequence free of locking
// and makes the numbers follow the order in which messages are sent.
Bytes ControlHost::frame(uint16_t type, const Bytes& payload) {
    if (m_options.encrypted) {
        return sealControlPacket(m_options.key, m_options.ivForm, ControlSender::Host, m_hostSequence++, type,
                                 payload);
    }
    return plainControlPacket(type, payload);
}

void ControlHost::post(std::function<void(UpstreamEnetHost&)> action) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_actions.push_back(std::move(action));
}

void ControlHost::send(uint16_t type, const Bytes& payload, uint8_t channel) {
    // Captures copies, because the caller's payload may be gone by the time the host thread runs
    // the closure.
    post([this, type, payload, channel](UpstreamEnetHost& host) {
        Bytes packet = frame(type, payload);
        host.send(m_peer, channel, packet.data(), packet.size(), UpstreamSend::Reliable);
    });
}

void ControlHost::sendRaw(const Bytes& packet, uint8_t channel) {
    post([this, packet, channel](UpstreamEnetHost& host) {
        host.send(m_peer, channel, packet.data(), packet.size(), UpstreamSend::Reliable);
    });
}

void ControlHost::sendThenDisconnect(uint16_t type, const Bytes& payload) {
    // One closure holds all the steps, so no other queued action can slip between the message and
    // the disconnect.
    post([this, type, payload](UpstreamEnetHost& host) {
        Bytes packet = frame(type, payload);
        host.send(m_peer, 0, packet.data(), packet.size(), UpstreamSend::Reliable);
        host.flush();
        host.disconnect(m_peer, 0);
        host.flush();
    });
}

void ControlHost::disconnect() {
    post([this](UpstreamEnetHost& host) { host.disconnect(m_peer, 0); });
}

void ControlHost::stopAnswering() {
    std::unique_lock<std::mutex> guard(m_lock);
    // Cleared before the request is raised, so a value left from an earlier silence cannot satisfy
    // the wait. The wait releases m_lock, which the host thread needs in order to report back.
    m_silenceReached = false;
    m_silent = true;
    m_changed.wait(guard, [this] { return m_silenceReached; });
}

void ControlHost::resumeAnswering() {
    m_silent = false;
}

} // namespace twtest
