// A UDP relay between one client and one server that loses, duplicates, delays and so reorders
// datagrams, driven by a seeded generator. Time is counted in pump calls, so the damage done to a given
// sequence of datagrams is the same on every run.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace enettest {

struct RelayDamage {
    double drop = 0.10;
    double duplicate = 0.05;
    uint32_t maxDelay = 6; // in pump calls; datagrams delayed differently arrive out of order
};

class LossyRelay {
  public:
    // Listens on bindText (port 0) and forwards what the first sender sends to serverText:serverPort, and
    // what the server sends back to that first sender.
    LossyRelay(int family, const char* bindText, const char* serverText, uint16_t serverPort, uint32_t seed,
               RelayDamage damage = {});
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    uint16_t port() const { return m_port; }
    // Takes in every waiting datagram and sends on those whose delay has passed.
    void pump();

    uint64_t forwarded = 0;
    uint64_t dropped = 0;
    uint64_t duplicated = 0;
    uint64_t delayed = 0;

  private:
    struct Held {
        uint64_t due;
        bool toServer;
        std::vector<uint8_t> bytes;
    };
    void forward(bool toServer, const std::vector<uint8_t>& bytes);

    int m_socket = -1;
    uint16_t m_port = 0;
    sockaddr_storage m_server{};
    socklen_t m_serverLength = 0;
    sockaddr_storage m_client{};
    socklen_t m_clientLength = 0;
    std::mt19937 m_random;
    RelayDamage m_damage;
    uint64_t m_tick = 0;
    std::vector<Held> m_held;
};

} // namespace enettest
