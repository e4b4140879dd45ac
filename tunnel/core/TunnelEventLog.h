// The tunnel core's event list with its duplicate suppression, and the sample history. Not locked
// itself: the core's events lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

struct TunnelEvent {
    uint64_t time_unix_ms = 0;
    std::string category;
    std::string level; // "info" or "warn"
    std::string message;
};

struct TelemetrySample {
    uint64_t time_unix_ms = 0;
    uint32_t rtt_ms = 0; // 0 when the last round-trip sample is 8 s old or more
    uint32_t rtt_jitter_ms = 0;
    uint64_t tcp_bytes_up = 0;
    uint64_t tcp_bytes_down = 0;
    uint64_t udp_bytes_up = 0;
    uint64_t udp_bytes_down = 0;
    uint32_t active_tcp_streams = 0;
    uint32_t active_udp_flows = 0;
    uint64_t queued_bytes = 0;
    uint64_t reconnects = 0;
    uint64_t udp_local_dropped = 0;
    uint64_t udp_probe_sent = 0;
    uint64_t udp_probe_ack = 0;
    uint64_t udp_auth_rejected = 0;
    bool tunnel_up = false;
};

class TunnelEventLog {
  public:
    static constexpr size_t MAX_EVENTS = 100;
    static constexpr size_t MAX_SAMPLES = 300;
    static constexpr size_t MAX_KEYS = 256;
    static constexpr size_t MAX_MESSAGE_BYTES = 160;
    static constexpr uint64_t REPEAT_WINDOW_MS = 1000;

    // add_event: drops bytes below 32, cuts a message longer than 160 bytes back to a character start
    // and appends "…". An empty message records nothing; so does a repeat of category|message less
    // than 1000 ms after the last one (the level is not part of the key). A time of 0 means now.
    void add(const std::string& category, const std::string& level, const std::string& message,
             uint64_t unixMs = 0);
    // Keeps the sample, dropping the oldest beyond MAX_SAMPLES.
    void addSample(const TelemetrySample& sample);

    const std::deque<TunnelEvent>& events() const { return m_events; }
    const std::deque<TelemetrySample>& samples() const { return m_samples; }
    size_t keyCount() const { return m_lastByKey.size(); }

    // The events as a JSON array, oldest first.
    std::string eventsJson() const;
    // The samples as a JSON array, oldest first.
    std::string historyJson() const;

  private:
    std::deque<TunnelEvent> m_events;
    std::deque<TelemetrySample> m_samples;
    std::map<std::string, uint64_t> m_lastByKey;
};
