#include "TunnelEventLog.h"

#include "platform/TunnelClock.h"
#include "TunnelJson.h"

#include <algorithm>

namespace {

std::string cleanMessage(const std::string& message) {
    std::string clean;
    clean.reserve(message.size());
    for (char c : message) {
        if (static_cast<unsigned char>(c) >= 32) {
            clean.push_back(c);
        }
    }
    if (clean.size() > TunnelEventLog::MAX_MESSAGE_BYTES) {
        size_t cut = TunnelEventLog::MAX_MESSAGE_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        clean.resize(cut);
        clean += "…";
    }
    return clean;
}

} // namespace

void TunnelEventLog::add(const std::string& category, const std::string& level, const std::string& message,
                         uint64_t unixMs) {
    if (unixMs == 0) {
        unixMs = tunnelUnixMs();
    }
    std::string clean = cleanMessage(message);
    if (clean.empty()) {
        return;
    }
    std::string key = category + "|" + clean;
    auto found = m_lastByKey.find(key);
    if (found != m_lastByKey.end() && found->second <= unixMs && unixMs - found->second < REPEAT_WINDOW_MS) {
        return;
    }
    if (found == m_lastByKey.end() && m_lastByKey.size() >= MAX_KEYS) {
        auto oldest = std::min_element(m_lastByKey.begin(), m_lastByKey.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
        m_lastByKey.erase(oldest);
    }
    m_lastByKey[key] = unixMs;
    m_events.push_back(TunnelEvent{unixMs, category, level, std::move(clean)});
    if (m_events.size() > MAX_EVENTS) {
        m_events.pop_front();
    }
}

void TunnelEventLog::addSample(const TelemetrySample& sample) {
    m_samples.push_back(sample);
    if (m_samples.size() > MAX_SAMPLES) {
        m_samples.pop_front();
    }
}

std::string TunnelEventLog::eventsJson() const {
    std::string out = "[";
    for (const TunnelEvent& event : m_events) {
        if (out.size() > 1) {
            out += ',';
        }
        out += "{\"time_unix_ms\":" + std::to_string(event.time_unix_ms);
        out += ",\"category\":" + jsonEscape(event.category);
        out += ",\"level\":" + jsonEscape(event.level);
        out += ",\"message\":" + jsonEscape(event.message) + "}";
    }
    return out + "]";
}

std::string TunnelEventLog::historyJson() const {
    std::string out = "[";
    for (const TelemetrySample& s : m_samples) {
        if (out.size() > 1) {
            out += ',';
        }
        out += "{\"time_unix_ms\":" + std::to_string(s.time_unix_ms);
        out += ",\"rtt_ms\":" + std::to_string(s.rtt_ms);
        out += ",\"rtt_jitter_ms\":" + std::to_string(s.rtt_jitter_ms);
        out += ",\"tcp_bytes_up\":" + std::to_string(s.tcp_bytes_up);
        out += ",\"tcp_bytes_down\":" + std::to_string(s.tcp_bytes_down);
        out += ",\"udp_bytes_up\":" + std::to_string(s.udp_bytes_up);
        out += ",\"udp_bytes_down\":" + std::to_string(s.udp_bytes_down);
        out += ",\"active_tcp_streams\":" + std::to_string(s.active_tcp_streams);
        out += ",\"active_udp_flows\":" + std::to_string(s.active_udp_flows);
        out += ",\"queued_bytes\":" + std::to_string(s.queued_bytes);
        out += ",\"reconnects\":" + std::to_string(s.reconnects);
        out += ",\"udp_local_dropped\":" + std::to_string(s.udp_local_dropped);
        out += ",\"udp_probe_sent\":" + std::to_string(s.udp_probe_sent);
        out += ",\"udp_probe_ack\":" + std::to_string(s.udp_probe_ack);
        out += ",\"udp_auth_rejected\":" + std::to_string(s.udp_auth_rejected);
        out += std::string(",\"tunnel_up\":") + (s.tunnel_up ? "true" : "false") + "}";
    }
    return out + "]";
}
