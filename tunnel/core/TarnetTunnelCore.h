// The host tunnel's networking engine, without Qt. In the client role it listens on a loopback address
// on the host's service ports and carries every local TCP connection as a stream of one authenticated
// TCP connection to the tunnel server, with counters, events and history for telemetry.
//
// One handle per start: create it, call start_client once, read the accessors from any thread, then
// stop and destroy it. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TunnelClientConfig {
    std::string device_name;                  // telemetry's "device_name"; empty keeps the computer name
    std::string server;                       // IPv6 literal, IPv4 literal or host name
    uint16_t tcp_port = 0;                    // the server's tunnel port
    uint16_t udp_port = 0;                    // the server's datagram port
    std::string password;                     // goes only into the authentication token
    std::vector<uint16_t> local_tcp_ports;    // empty: 47989, 47984, 48010, 47990
    std::vector<uint16_t> local_udp_ports;    // empty: 47998, 47999, 48000
    std::string listen_address = "127.0.0.1"; // IPv4 literal the local listeners bind to
    uint8_t udp_redundancy = 0;               // 0 off, 1 control, 2 all
    uint16_t udp_redundancy_gap_ms = 2;       // above 50 acts as 50
};

struct TunnelStatus {
    uint64_t tcp_streams_opened = 0;
    uint64_t tcp_bytes_up = 0;   // read from local streams, sent into the tunnel
    uint64_t tcp_bytes_down = 0; // server data handed to local streams
    uint64_t udp_packets_up = 0;
    uint64_t udp_packets_down = 0;
    uint64_t udp_local_dropped = 0;
    uint64_t udp_redundant_sent = 0;
    uint64_t udp_duplicate_received = 0;
    uint64_t reconnects = 0; // failed connect and handshake attempts
    bool tunnel_up = false;  // connected and authenticated (the live flag)
    uint32_t active_tcp_streams = 0;
    uint32_t active_udp_flows = 0;
    uint64_t queued_bytes = 0; // waiting in the tunnel send queue
};

class TunnelCoreImpl;

class TarnetTunnelCore {
  public:
    using LogCallback = void (*)(const char* line, void* user);

    TarnetTunnelCore();
    // Runs stop, then frees the implementation.
    ~TarnetTunnelCore();
    TarnetTunnelCore(const TarnetTunnelCore&) = delete;
    TarnetTunnelCore& operator=(const TarnetTunnelCore&) = delete;
    TarnetTunnelCore(TarnetTunnelCore&&) = delete;
    TarnetTunnelCore& operator=(TarnetTunnelCore&&) = delete;

    // Opens the local listeners and starts the client and stats threads. On failure everything opened
    // is closed again and the reason is in *error. Called once per handle.
    bool start_client(const TunnelClientConfig& config, std::string* error);
    // Ends a running core and joins its threads; harmless when not running or called again.
    void stop();
    bool running() const;
    // A copy of the counters taken under the core lock, with the live tunnel-up flag.
    TunnelStatus status() const;
    // The direct UDP return path is confirmed.
    bool udp_direct_ok() const;
    // UDP flows are carried inside the tunnel TCP connection.
    bool udp_via_tcp() const;
    // The telemetry object, with the recent events.
    std::string telemetry_json() const;
    // The events and the sample history.
    std::string metrics_snapshot_json() const;
    // Replaces the log sink of the whole process; null writes "[tarnet] " lines to standard error.
    void set_log_callback(LogCallback callback, void* user);
    // Stores the streaming client's statistics text (a compact JSON object) for telemetry; a text longer
    // than 4096 bytes is ignored.
    static void set_client_stats_text(const std::string& text);

  private:
    std::unique_ptr<TunnelCoreImpl> m_impl;
};
