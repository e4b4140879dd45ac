/*
 * Collects input messages, decrypts them and keeps the resulting packets and error texts for other
 * threads to wait on and copy. Messages come from direct calls or from one TCP connection read on
 * its own thread, and both routes meet in `acceptMessage`. The GCM IV and the CBC chain carry over
 * from one message to the next, so messages must be handed in in the order they were encrypted;
 * `m_decryptLock` guards that state. `m_lock` guards the recorded results and the connection
 * flags, and `m_changed` signals changes to them. The destructor wakes the TCP thread and joins it
 * before freeing what it uses.
 */
#include "InputSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace twtest {

namespace {

constexpr size_t TAG_LENGTH = 16;
constexpr size_t BLOCK = 16;
// A sane upper bound for one message; anything longer is a framing error.
constexpr uint32_t MAX_MESSAGE = 1 << 20;

uint32_t readBe32(const uint8_t* at) {
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

// A packet's own length field must describe exactly the bytes it has.
bool wellFramed(const std::vector<uint8_t>& packet, std::string* error) {
    // The size test comes first so that four bytes are there to read. A length field near the
    // 32-bit limit wraps the sum to below 4, which cannot equal a size of 8 or more.
    if (packet.size() < 8 || readBe32(packet.data()) + 4 != packet.size()) {
        *error = "packet length field does not match its " + std::to_string(packet.size()) + " bytes";
        return false;
    }
    return true;
}

// `recv` may deliver fewer bytes than asked, hence the loop. A closed connection and a socket
// error both give false; a length of 0 succeeds without touching the socket.
bool readFully(int socket, uint8_t* into, size_t length) {
    while (length > 0) {
        ssize_t got = recv(socket, into, length, 0);
        if (got <= 0) {
            return false;
        }
        into += got;
        length -= size_t(got);
    }
    return true;
}

} // namespace

InputSink::InputSink(InputSinkCipher cipher, const std::array<uint8_t, 16>& key,
                     const std::array<uint8_t, 16>& iv)
    : m_cipher(cipher), m_key(key), m_gcmIv(iv) {
    // Only CBC needs a context that lives as long as the sink; for the other ciphers the pointer
    // stays null.
    if (cipher == InputSinkCipher::Cbc) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
        // Padding is the input stream's own and is checked here; EVP must hand out every block at once.
        EVP_CIPHER_CTX_set_padding(context, 0);
        m_cbcContext = context;
    }
}

InputSink::~InputSink() {
    if (m_listenSocket >= 0) {
        // Wakes a thread still blocked in `accept4`, which would otherwise keep the join below
        // waiting.
        shutdown(m_listenSocket, SHUT_RDWR);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the same lock with which `serveTcp` stores the client socket. Either this
        // block sees the socket and shuts it down, or `serveTcp` sees the flag and does so itself.
        m_stopping = true;
        m_changed.notify_all();
        if (m_clientSocket >= 0) {
            shutdown(m_clientSocket, SHUT_RDWR);
        }
    }
    // Joined without holding `m_lock`, since `serveTcp` needs that lock to finish.
    if (m_tcpThread.joinable()) {
        m_tcpThread.join();
    }
    if (m_listenSocket >= 0) {
        // Closed only after the join, so the descriptor cannot be reused while the thread may
        // still accept on it.
        close(m_listenSocket);
    }
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_cbcContext));
}

void InputSink::acceptMessage(const uint8_t* data, size_t length, int channel, int packetFlags) {
    std::vector<uint8_t> packet;
    std::string error;
    bool ok;
    {
        std::lock_guard<std::mutex> guard(m_decryptLock);
        // Framing is checked only on a decrypted packet, so the error text comes from the first
        // step that failed.
        ok = decrypt(data, length, &packet, &error) && wellFramed(packet, &error);
    }
    if (ok) {
        record(std::move(packet), channel, packetFlags);
    } else {
        recordError(error);
    }
}

bool InputSink::decrypt(const uint8_t* data, size_t length, std::vector<uint8_t>* packet,
                        std::string* error) {
    switch (m_cipher) {
    case InputSinkCipher::Plain:
        packet->assign(data, data + length);
        return true;
    case InputSinkCipher::Gcm:
        return decryptGcm(data, length, packet, error);
    case InputSinkCipher::Cbc:
        return decryptCbc(data, length, packet, error);
    }
    return false;
}

bool InputSink::decryptGcm(const uint8_t* data, size_t length, std::vector<uint8_t>* packet,
                           std::string* error) {
    // The shortest message accepted here is 20 bytes: length field, tag and no ciphertext.
    if (length < 4 + TAG_LENGTH || readBe32(data) != length - 4) {
        *error = "GCM message framing: " + std::to_string(length) + " bytes";
        return false;
    }
    const uint8_t* tag = data + 4;
    const uint8_t* ciphertext = tag + TAG_LENGTH;
    const int ciphertextLength = int(length - 4 - TAG_LENGTH);
    packet->resize(size_t(ciphertextLength));

    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    int finalLength = 0;
    // The order matters: GCM assumes a 12-byte IV, so the 16-byte length must be set before key
    // and IV are loaded, and the tag must be set before the final call, which compares it. A
    // failure of any step is reported as a tag mismatch.
    bool ok =
        EVP_DecryptInit_ex(context, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, int(m_gcmIv.size()), nullptr) == 1 &&
        EVP_DecryptInit_ex(context, nullptr, nullptr, m_key.data(), m_gcmIv.data()) == 1 &&
        EVP_DecryptUpdate(context, packet->data(), &written, ciphertext, ciphertextLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, int(TAG_LENGTH), const_cast<uint8_t*>(tag)) == 1 &&
        EVP_DecryptFinal_ex(context, packet->data() + written, &finalLength) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) {
        *error = "GCM tag mismatch";
        return false;
    }
    // A 14-byte packet gives 16 + 14 = 30 and leaves the IV alone; an 18-byte one gives 34, and
    // the last 16 ciphertext bytes become the next IV. Below 32 those bytes would reach into the
    // tag. A message that failed returned earlier and changes nothing.
    if (length - 4 >= 32) {
        memcpy(m_gcmIv.data(), data + length - m_gcmIv.size(), m_gcmIv.size());
    }
    return true;
}

bool InputSink::decryptCbc(const uint8_t* data, size_t length, std::vector<uint8_t>* packet,
                           std::string* error) {
    if (length < 4 + BLOCK || readBe32(data) != length - 4 || (length - 4) % BLOCK != 0) {
        *error = "CBC message framing: " + std::to_string(length) + " bytes";
        return false;
    }
    std::vector<uint8_t> plain(length - 4);
    int written = 0;
    // No final call or new IV follows, so the context keeps the last ciphertext block for the next
    // message. The chain has moved on even if a check below refuses this packet.
    if (EVP_DecryptUpdate(static_cast<EVP_CIPHER_CTX*>(m_cbcContext), plain.data(), &written, data + 4,
                          int(length - 4)) != 1 ||
        size_t(written) != plain.size()) {
        *error = "CBC decryption failed";
        return false;
    }
    const size_t packetLength = size_t(readBe32(plain.data())) + 4;
    // Rounds up to whole blocks: a length field of 10 makes 14 bytes, padded to 16 with two bytes
    // of value 2. A packet of exactly 16 bytes gets no padding.
    const size_t padded = (packetLength + BLOCK - 1) / BLOCK * BLOCK;
    // Equality here also proves that the packet fits in the plaintext, which the loop and the
    // resize below rely on.
    if (padded != plain.size()) {
        *error = "CBC padding: packet of " + std::to_string(packetLength) + " bytes in " +
                 std::to_string(plain.size());
        return false;
    }
    const uint8_t pad = uint8_t(padded - packetLength);
    for (size_t i = packetLength; i < padded; ++i) {
        if (plain[i] != pad) {
            *error =
                "CBC pad byte " + std::to_string(plain[i]) + " where " + std::to_string(pad) + " belongs";
            return false;
        }
    }
    plain.resize(packetLength);
    *packet = std::move(plain);
    return true;
}

// May succeed only once per sink: assigning a second thread over a joinable one ends the program.
// A failed attempt closes its socket and can be repeated.
bool InputSink::listenTcp(const char* ipv4Address, uint16_t port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return false;
    }
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // With SO_REUSEADDR two sockets may bind the same address before either listens; only one listen
    // succeeds, so a lost race shows here.
    if (inet_pton(AF_INET, ipv4Address, &address.sin_addr) != 1 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 1) != 0) {
        close(listener);
        return false;
    }
    // Stored before the thread starts, because `serveTcp` reads it without a lock.
    m_listenSocket = listener;
    m_tcpThread = std::thread([this] { serveTcp(); });
    return true;
}

std::string InputSink::listenTcpOnOwnLoopback(uint8_t block, uint16_t port) {
    // Any failure moves on to the next address; block 5 starts with 127.0.5.1.
    for (int host = 1; host <= 254; ++host) {
        std::string address = "127.0." + std::to_string(block) + "." + std::to_string(host);
        if (listenTcp(address.c_str(), port)) {
            return address;
        }
    }
    return "";
}

void InputSink::holdTcpReading(bool held) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_readingHeld = held;
    m_changed.notify_all();
}

void InputSink::serveTcp() {
    // Accepts a single connection. If this fails, as when the destructor shuts the listener down,
    // the code at the end still marks the connection closed.
    int client = accept4(m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_clientSocket = client;
            if (m_stopping) {
                shutdown(client, SHUT_RDWR);
            }
        }
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(m_lock);
                // The hold is looked at between messages, so a message whose read has begun is
                // still taken whole. Stopping overrides the hold, or the destructor would wait
                // forever.
                m_changed.wait(guard, [this] { return !m_readingHeld || m_stopping; });
            }
            uint8_t header[4];
            // The stream ending here counts as a normal close and records no error, unlike an end
            // inside the body.
            if (!readFully(client, header, sizeof(header))) {
                break;
            }
            const uint32_t length = readBe32(header);
            // Checked before the buffer is allocated. With a bad length the start of the next
            // message is unknown, so reading ends.
            if (length > MAX_MESSAGE) {
                recordError("TCP message of " + std::to_string(length) + " bytes");
                break;
            }
            std::vector<uint8_t> message(4 + length);
            // The length field goes back in front, since `acceptMessage` expects the message as it
            // was on the wire.
            memcpy(message.data(), header, 4);
            if (!readFully(client, message.data() + 4, length)) {
                recordError("TCP connection closed inside a message");
                break;
            }
            acceptMessage(message.data(), message.size());
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Closing and resetting to -1 under the lock keeps other threads from shutting down a
    // descriptor number that has been reused.
    if (m_clientSocket >= 0) {
        close(m_clientSocket);
        m_clientSocket = -1;
    }
    m_tcpClosed = true;
    m_changed.notify_all();
}

// Does nothing without a connected client. It returns before the socket is closed;
// `waitForTcpClose` tells when that has happened.
void InputSink::closeTcpClient() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_clientSocket >= 0) {
        // Closed with a reset (by serveTcp, once shutdown has woken it), so the client's next sends fail.
        // A held reader is let go to see the shutdown.
        m_readingHeld = false;
        m_changed.notify_all();
        linger abort{1, 0};
        setsockopt(m_clientSocket, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        shutdown(m_clientSocket, SHUT_RDWR);
    }
}

// The flag is set however the TCP thread ends, and it stays set. Without a successful `listenTcp`
// this runs into the timeout.
bool InputSink::waitForTcpClose(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [this] { return m_tcpClosed; });
}

void InputSink::record(std::vector<uint8_t> packet, int channel, int packetFlags) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The time is taken under the lock, so arrival times follow the order of the list.
    m_packets.push_back(
        ReceivedInput{std::move(packet), channel, packetFlags, std::chrono::steady_clock::now()});
    m_changed.notify_all();
}

void InputSink::recordError(std::string error) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_errors.push_back(std::move(error));
    m_changed.notify_all();
}

// `count` is the total since the sink was made, not the number of new packets. Errors wake the
// wait but do not count.
bool InputSink::waitForPackets(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_packets.size() >= count; });
}

// Returns a copy, so the caller can go through it while more packets arrive.
std::vector<ReceivedInput> InputSink::packets() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_packets;
}

std::vector<std::string> InputSink::errors() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_errors;
}

} // namespace twtest
