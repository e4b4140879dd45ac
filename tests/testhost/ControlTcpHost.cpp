/*
 * Serves TCP clients one after another on a single thread, recording their messages and sending
 * the replies configured by type. Replies, messages and the connection count are shared with the
 * test threads under m_lock, and each recorded message wakes waitForMessages(). The accepted
 * socket is handed over through the atomic m_clientSocket, so that stop() can interrupt a blocked
 * read and exactly one side closes the descriptor. Replies may be set before or after start(), as
 * they are looked up per message.
 */
#include "ControlTcpHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace twtest {

namespace {

// TCP may deliver a message in pieces, so this loops until the length is complete. An error or a
// closed connection gives false, even after some bytes have arrived. A length of 0 succeeds
// without calling recv, so a message without payload does not block.
bool readExactly(int socket, uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = recv(socket, buffer + done, length - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int socket, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE would by default end the whole test process.
        ssize_t n = send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

ControlTcpHost::ControlTcpHost(std::string address) : m_address(std::move(address)) {}

ControlTcpHost::~ControlTcpHost() {
    stop();
}

void ControlTcpHost::setReply(uint16_t type, Bytes reply) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Taken before the move empties the reply. The header field has 16 bits, so a reply must be at
    // most 65535 bytes for the announced length to match it.
    uint16_t announced = static_cast<uint16_t>(reply.size());
    m_replies[type] = Reply{announced, std::move(reply), false};
}

void ControlTcpHost::setTruncatedReply(uint16_t type, uint16_t announced, Bytes reply) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_replies[type] = Reply{announced, std::move(reply), true};
}

bool ControlTcpHost::start() {
    m_listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenSocket < 0) {
        return false;
    }
    int one = 1;
    // Lets a new host bind the fixed port while connections of an earlier one still linger in
    // TIME_WAIT.
    setsockopt(m_listenSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    if (inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) != 1 ||
        bind(m_listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listenSocket, 4) != 0) {
        close(m_listenSocket);
        m_listenSocket = -1;
        return false;
    }
    m_thread = std::thread([this] { serve(); });
    return true;
}

void ControlTcpHost::stop() {
    // Set before the exchange below. If the thread publishes a client after that exchange, it then
    // sees this flag and skips the connection instead of blocking in a read nobody would
    // interrupt.
    m_stopping = true;
    int client = m_clientSocket.exchange(-1);
    if (client >= 0) {
        // Wakes the thread out of a blocking recv or send. The descriptor is closed only after the
        // join, so its number cannot be reused while the thread still works with it.
        shutdown(client, SHUT_RDWR);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (client >= 0) {
        close(client);
    }
    if (m_listenSocket >= 0) {
        close(m_listenSocket);
        m_listenSocket = -1;
    }
}

void ControlTcpHost::serve() {
    while (!m_stopping) {
        pollfd entry{m_listenSocket, POLLIN, 0};
        // The 20 ms limit lets the loop check m_stopping when no client comes. Timeouts and poll
        // errors both lead back to that check.
        if (poll(&entry, 1, 20) <= 0) {
            continue;
        }
        int client = accept4(m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_connections++;
        }
        m_clientSocket = client;
        if (!m_stopping) {
            handleConnection(client);
        }
        // Whoever swaps out the descriptor closes it. A result of -1 means stop() has already
        // taken it and will close it after the join.
        if (m_clientSocket.exchange(-1) >= 0) {
            close(client);
        }
    }
}

void ControlTcpHost::handleConnection(int socket) {
    for (;;) {
        uint8_t header[4];
        if (!readExactly(socket, header, sizeof(header))) {
            return;
        }
        RecordedTcpControlMessage message;
        // Both fields are little-endian: the bytes 07 03 02 00 mean type 0x0307 and a payload of 2
        // bytes.
        message.type = static_cast<uint16_t>(header[0] | (header[1] << 8));
        message.payload.resize(static_cast<size_t>(header[2] | (header[3] << 8)));
        // A message cut off here is neither recorded nor answered.
        if (!readExactly(socket, message.payload.data(), message.payload.size())) {
            return;
        }
        std::optional<Reply> reply;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto found = m_replies.find(message.type);
            if (found != m_replies.end()) {
                // Copied so that the reply can be written without holding the lock, while a test
                // may replace the entry.
                reply = found->second;
            }
            // Recorded before the reply is written, so a client that has its answer can rely on
            // the message being in messages().
            m_messages.push_back(message);
        }
        m_changed.notify_all();
        if (!reply) {
            continue;
        }
        // The reply repeats the two type bytes received. A truncated reply announcing 8 bytes but
        // holding 3 sends 8 in the length field and 3 bytes after it; returning then makes the
        // connection close.
        Bytes out{header[0], header[1], static_cast<uint8_t>(reply->announced),
                  static_cast<uint8_t>(reply->announced >> 8)};
        out.insert(out.end(), reply->bytes.begin(), reply->bytes.end());
        if (!writeAll(socket, out) || reply->closeAfter) {
            return;
        }
    }
}

std::vector<RecordedTcpControlMessage> ControlTcpHost::messages() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

std::vector<RecordedTcpControlMessage> ControlTcpHost::messages(uint16_t type) const {
    std::vector<RecordedTcpControlMessage> matching;
    for (auto& message : messages()) {
        if (message.type == type) {
            matching.push_back(message);
        }
    }
    return matching;
}

bool ControlTcpHost::waitForMessages(uint16_t type, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(m_lock);
    // The count covers all connections since the start, and messages already recorded satisfy it
    // without waiting.
    return m_changed.wait_for(guard, timeout, [&] {
        size_t seen = 0;
        for (auto& message : m_messages) {
            seen += message.type == type;
        }
        return seen >= count;
    });
}

size_t ControlTcpHost::connectionCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections;
}

} // namespace twtest
