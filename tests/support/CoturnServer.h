// Debian's coturn (`turnserver`) as a real STUN server on 127.0.0.1: started in the foreground with a
// configuration of its own in a temporary folder (STUN only, no CLI, no TLS/DTLS, its database and log
// in that folder) on a free UDP port or a given one, and stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace twtest {

class CoturnServer {
  public:
    // True when the turnserver program is installed.
    static bool available();

    // Starts the server and waits until it answers a binding request. Throws std::runtime_error (with
    // the server's log) when it does not come up. Port 0 takes a free one.
    explicit CoturnServer(uint16_t port = 0);
    ~CoturnServer();
    CoturnServer(const CoturnServer&) = delete;
    CoturnServer& operator=(const CoturnServer&) = delete;

    uint16_t port() const { return m_port; }

  private:
    void stop();

    std::string m_folder;
    uint16_t m_port = 0;
    pid_t m_pid = -1;
};

} // namespace twtest
