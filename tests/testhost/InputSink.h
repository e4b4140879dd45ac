// The host's side of the input stream, written from the wire format alone: it takes input messages as
// they arrive (input-data messages of the control stream, or the TCP connection of old hosts), decrypts
// them with OpenSSL EVP directly and records the input packets.
//
//   Plain (7.1.431 and newer): the message is the packet.
//   GCM (generation 7): u32 BE (16 + n), 16-byte tag, n bytes ciphertext; AES-128-GCM with a 16-byte IV
//     that starts as the session IV; after a message with 16 + n >= 32 its last 16 bytes are the next IV.
//   CBC (older): u32 BE n, n bytes ciphertext; AES-128-CBC keyed with the session IV once, chained over
//     all messages; the packet is padded to a multiple of 16 with bytes holding the pad length.
//
// A packet is u32 BE length of what follows, u32 LE magic, payload. Anything that does not decrypt or
// frame exactly is recorded as an error, never as a packet.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twtest {

enum class InputSinkCipher {
    Plain,
    Gcm,
    Cbc,
};

struct ReceivedInput {
    std::vector<uint8_t> packet;                   // the decrypted input packet, length field included
    int channel = -1;                              // control-stream channel; -1 over TCP
    int packetFlags = -1;                          // ENet packet flags as received; -1 over TCP
    std::chrono::steady_clock::time_point arrived; // when the sink took the message
};

class InputSink {
  public:
    InputSink(InputSinkCipher cipher, const std::array<uint8_t, 16>& key, const std::array<uint8_t, 16>& iv);
    ~InputSink();
    InputSink(const InputSink&) = delete;
    InputSink& operator=(const InputSink&) = delete;

    // One input message as the host received it. Any thread; messages are decrypted in call order.
    void acceptMessage(const uint8_t* data, size_t length, int channel = -1, int packetFlags = -1);

    // Listens on ipv4Address:port (TCP) and serves the first connection on a thread of its own: reads
    // length-framed messages until the client closes. False when the port cannot be bound.
    bool listenTcp(const char* ipv4Address, uint16_t port);
    // listenTcp at a fixed port on a loopback address of its own: the first of 127.0.<block>.1-254 where
    // no other socket listens on that port, so tests running side by side never meet. Returns the address,
    // or "" when none is free.
    std::string listenTcpOnOwnLoopback(uint8_t block, uint16_t port);
    // While held, the TCP reader takes no further message, so the client's sends back up once the
    // socket buffers are full, as with a host that keeps the connection and stops reading.
    void holdTcpReading(bool held);
    // Drops the TCP client's connection, as a host that goes away does.
    void closeTcpClient();
    // Waits (bounded) until the TCP client has closed its connection; true when it has.
    bool waitForTcpClose(std::chrono::milliseconds timeout);

    // Waits until at least count packets have arrived; true when they have.
    bool waitForPackets(size_t count, std::chrono::milliseconds timeout);
    std::vector<ReceivedInput> packets() const;
    std::vector<std::string> errors() const;

  private:
    void serveTcp();
    void record(std::vector<uint8_t> packet, int channel, int packetFlags);
    void recordError(std::string error);
    bool decrypt(const uint8_t* data, size_t length, std::vector<uint8_t>* packet, std::string* error);
    bool decryptGcm(const uint8_t* data, size_t length, std::vector<uint8_t>* packet, std::string* error);
    bool decryptCbc(const uint8_t* data, size_t length, std::vector<uint8_t>* packet, std::string* error);

    const InputSinkCipher m_cipher;
    const std::array<uint8_t, 16> m_key;
    std::array<uint8_t, 16> m_gcmIv;
    void* m_cbcContext = nullptr; // EVP_CIPHER_CTX, keyed once and chained

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ReceivedInput> m_packets;
    std::vector<std::string> m_errors;
    std::mutex m_decryptLock;

    int m_listenSocket = -1;
    int m_clientSocket = -1;
    bool m_tcpClosed = false;
    bool m_readingHeld = false;
    bool m_stopping = false;
    std::thread m_tcpThread;
};

} // namespace twtest
