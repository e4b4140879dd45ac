/*
 * Answers ticket connections over TLS, one at a time on a background thread, and keeps a record of
 * each for the test to read. The constructor prepares the certificate and the listening socket and
 * then starts serve(), which accepts a connection and hands it to answer() for the handshake, the
 * line and the scripted reply. A matching line reaches the pairing side before the reply goes out.
 * Counters and records are shared with the test under mutex_; descriptors and the TLS context need
 * no lock, being set before the thread starts and released after it is joined.
 */
#include "InvitationTicketService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <stdexcept>

namespace twtesthost {

namespace {

constexpr size_t MARKER_HEX_DIGITS = 32;
constexpr size_t PIN_DIGITS = 4;
constexpr size_t MAX_LINE_BYTES = 4096;
constexpr auto LATE_ANSWER_DELAY = std::chrono::seconds(3);
// Limits each blocking receive, not the whole line: a client that keeps sending a byte now and
// then can stay longer.
constexpr int READ_TIMEOUT_SECONDS = 10;

SSL_CTX* asContext(void* context) {
    return static_cast<SSL_CTX*>(context);
}

// JSON string escaping of the characters a test ticket may hold.
std::string jsonEscaped(const std::string& text) {
    // A ticket a"b becomes a\"b here, so the expected text matches what a JSON writer on the
    // client side produces.
    std::string escaped;
    for (char c : text) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

bool allOf(const std::string& text, size_t offset, size_t count, int (*accepts)(int)) {
    // Too short a text is refused before the loop indexes it.
    if (offset + count > text.size()) {
        return false;
    }
    for (size_t i = offset; i < offset + count; ++i) {
        // The cast matters because isdigit() is undefined for negative values, which a plain char
        // above 127 can be.
        if (!accepts(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

int lowerHex(int c) {
    // Upper-case hex digits are refused, as the marker is compared in its lower-case form.
    return std::isdigit(c) || (c >= 'a' && c <= 'f');
}

int decimal(int c) {
    return std::isdigit(c);
}

// Fills marker and PIN when `line` is exactly the ticket message for `ticket`.
bool parseTicketLine(const std::string& line, const std::string& ticket, TicketServiceRecord& record) {
    const std::string head = "{\"marker\":\"";
    const std::string markerPrefix = "Pebblecast-";
    const std::string middle = "\",\"pin\":\"";
    const std::string tail = "\",\"ticket\":\"" + jsonEscaped(ticket) + "\"}\n";
    const size_t markerAt = head.size();
    const size_t markerLength = markerPrefix.size() + MARKER_HEX_DIGITS;
    const size_t pinAt = markerAt + markerLength + middle.size();
    // The total length is compared first, which keeps every later offset inside the line and rules
    // out extra characters, spaces or reordered keys.
    if (line.size() != pinAt + PIN_DIGITS + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(markerAt, markerPrefix.size(), markerPrefix) != 0 ||
        !allOf(line, markerAt + markerPrefix.size(), MARKER_HEX_DIGITS, lowerHex) ||
        line.compare(markerAt + markerLength, middle.size(), middle) != 0 ||
        !allOf(line, pinAt, PIN_DIGITS, decimal) ||
        line.compare(pinAt + PIN_DIGITS, tail.size(), tail) != 0) {
        return false;
    }
    // Written only after the whole line has matched, so a refused line leaves marker and PIN empty
    // in its record.
    record.marker = line.substr(markerAt, markerLength);
    record.pin = line.substr(pinAt, PIN_DIGITS);
    return true;
}

} // namespace

InvitationTicketService::InvitationTicketService(const PemIdentity& identity, HostApiPairing& pairing,
                                                 std::string address, std::string ticket, TicketAnswer answer)
    : pairing_(pairing), ticket_(std::move(ticket)), answer_(answer) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    context_ = context;
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        !useIdentity(*context, identity)) {
        // The destructor does not run when a constructor throws, so each failure path frees what
        // it holds by itself. SSL_CTX_free() accepts null.
        SSL_CTX_free(context);
        throw std::runtime_error("ticket service: TLS set-up failed");
    }
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(TICKET_SERVICE_PORT);
    int pipeFds[2] = {-1, -1};
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a following test bind the fixed port again while connections of the previous one are
    // still in TIME_WAIT.
    const int reuse = 1;
    // The steps run in order and stop at the first failure. pipe2() comes last, so on failure
    // there are no pipe ends to close, just the listener if it was opened.
    if (listener_ < 0 || inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1 ||
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&socketAddress), sizeof(socketAddress)) != 0 ||
        listen(listener_, 8) != 0 || pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (listener_ >= 0) {
            close(listener_);
        }
        SSL_CTX_free(context);
        throw std::runtime_error("ticket service: cannot listen on " + address);
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    // Started last, because serve() reads the listener, the pipe and the context without a lock.
    thread_ = std::thread([this] { serve(); });
}

InvitationTicketService::~InvitationTicketService() {
    // The byte makes the wake pipe readable and ends the poll in serve(). A connection in progress
    // is finished first, so join() can wait for its read time-out or its late answer.
    const char wake = 1;
    (void)!write(wakeWrite_, &wake, 1);
    thread_.join();
    close(wakeRead_);
    close(wakeWrite_);
    close(listener_);
    SSL_CTX_free(asContext(context_));
}

void InvitationTicketService::serve() {
    // A client that went away before a late answer makes the write fail instead of killing the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        // Checked before the listener, so a connection still queued at shutdown is not accepted.
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted before the handshake, so a client that fails TLS counts as a connection too.
            ++connections_;
        }
        answer(fd);
        close(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        // Raised after answer() has stored the record and the socket is closed, so once
        // waitForFinished(n) returns true, records() holds at least n entries.
        ++finished_;
    }
}

void InvitationTicketService::answer(int fd) {
    const timeval timeout{READ_TIMEOUT_SECONDS, 0};
    // Set before SSL_accept(), so that a client that connects and stays silent cannot hold the
    // single serving thread for good during the handshake either.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    SSL* ssl = SSL_new(asContext(context_));
    TicketServiceRecord record;
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
        if (answer_ != TicketAnswer::CloseAtOnce) {
            char byte = 0;
            // Reading byte by byte stops exactly behind the line feed. A close, an error, a
            // time-out or 4096 bytes without a line feed end the loop as well, and the partial
            // line is then recorded as not matched.
            while (record.line.size() < MAX_LINE_BYTES && SSL_read(ssl, &byte, 1) == 1) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    anyByte_ = true;
                }
                record.line += byte;
                if (byte == '\n') {
                    break;
                }
            }
            record.matched = parseTicketLine(record.line, ticket_, record);
            if (record.matched) {
                // Bound before the reply is sent, so a client that goes on to pair after reading
                // OK finds its PIN in place. The scripted answer plays no part: even with No a
                // matching line binds.
                pairing_.bindPin(record.marker, record.pin);
            }
            // Ok and Late keep this reply, which depends on the match; the other scripts replace
            // it whatever the line was.
            std::string reply = record.matched ? "OK\n" : "NO\n";
            if (answer_ == TicketAnswer::OkWithoutLf) {
                reply = "OK";
            } else if (answer_ == TicketAnswer::OkCrLf) {
                reply = "OK\r\n";
            } else if (answer_ == TicketAnswer::No) {
                reply = "NO\n";
            } else if (answer_ == TicketAnswer::Late) {
                std::this_thread::sleep_for(LATE_ANSWER_DELAY);
            }
            SSL_write(ssl, reply.data(), int(reply.size()));
        }
        SSL_shutdown(ssl);
    }
    // SSL_free() accepts null and leaves the descriptor open, since SSL_set_fd() does not take
    // ownership; serve() closes it.
    SSL_free(ssl);
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored for failed handshakes and CloseAtOnce too, with an empty line, so records stay in
    // step with connections.
    records_.push_back(record);
}

int InvitationTicketService::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool InvitationTicketService::anyByteArrived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return anyByte_;
}

bool InvitationTicketService::waitForFinished(int count, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            // The lock is held just for the comparison, so the serving thread can raise the count
            // between checks. The count is tested before the deadline, so a time-out of 0 still
            // gives one check.
            std::lock_guard<std::mutex> lock(mutex_);
            if (finished_ >= count) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<TicketServiceRecord> InvitationTicketService::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

} // namespace twtesthost
