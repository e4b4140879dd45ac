// The host side's invitation ticket service as a test double, on OpenSSL directly: TLS 1.2 or later at
// address:47991 with the host's certificate. It reads one line per connection and compares it byte for
// byte with {"marker":"Pebblecast-<32 hex>","pin":"<4 digits>","ticket":"<the expected ticket>"} and a
// line feed; on a match it binds the PIN to the marker at the pairing side, so that stage 1 with that
// device name is answered with that PIN. The answer is scripted.
#pragma once

#include "HostApiCertificates.h"
#include "HostApiPairing.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twtesthost {

enum class TicketAnswer {
    Ok,          // "OK\n" to a matching line, "NO\n" to any other
    OkWithoutLf, // "OK"
    OkCrLf,      // "OK\r\n"
    No,          // "NO\n"
    CloseAtOnce, // closes right after the handshake, reading nothing
    Late,        // "OK\n", but only after 3 s
};

inline constexpr int TICKET_SERVICE_PORT = 47991;

struct TicketServiceRecord {
    std::string line; // what arrived before the line feed (with it), or before the connection closed
    bool matched = false;
    std::string marker;
    std::string pin;
};

class InvitationTicketService {
  public:
    // Listens at once; throws std::runtime_error when it cannot.
    InvitationTicketService(const PemIdentity& identity, HostApiPairing& pairing, std::string address,
                            std::string ticket, TicketAnswer answer = TicketAnswer::Ok);
    ~InvitationTicketService();
    InvitationTicketService(const InvitationTicketService&) = delete;
    InvitationTicketService& operator=(const InvitationTicketService&) = delete;

    // Connections accepted (TCP) so far.
    int connections() const;
    // True once any byte of application data arrived on any connection.
    bool anyByteArrived() const;
    // Waits up to `timeoutMs` for `count` connections to have ended.
    bool waitForFinished(int count, int timeoutMs) const;
    std::vector<TicketServiceRecord> records() const;

  private:
    void serve();
    void answer(int fd);

    HostApiPairing& pairing_;
    const std::string ticket_;
    const TicketAnswer answer_;
    void* context_ = nullptr; // SSL_CTX
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    int connections_ = 0;
    int finished_ = 0;
    bool anyByte_ = false;
    std::vector<TicketServiceRecord> records_;
};

} // namespace twtesthost
