// The telemetry and metrics snapshot JSON texts.
#include "TunnelCoreImpl.h"

#include "platform/TunnelClock.h"
#include "TunnelClientStatsText.h"
#include "TunnelJson.h"

#include <unistd.h>

namespace {

constexpr uint16_t REDUNDANCY_GAP_LIMIT_MS = 50;

// Appends ,"key":value (the first member without the comma).
void member(std::string& out, const char* key, const std::string& value) {
    if (out.size() > 1) {
        out += ',';
    }
    out += '"';
    out += key;
    out += "\":";
    out += value;
}

std::string number(uint64_t value) {
    return std::to_string(value);
}

const char* boolean(bool value) {
    return value ? "true" : "false";
}

const char* redundancyName(uint8_t mode) {
    switch (mode) {
    case 1:
        return "\"control\"";
    case 2:
        return "\"all\"";
    default:
        return "\"off\"";
    }
}

} // namespace

std::string TunnelCoreImpl::telemetryJson(bool withEvents) const {
    TunnelStatus s = status();
    uint64_t now = tunnelTickMs();
    uint64_t connected = m_connectedTick;
    std::string peerReport;
    uint64_t peerReportTick = 0;
    {
        std::lock_guard<std::mutex> guard(m_coreLock);
        peerReport = m_peerReport;
        peerReportTick = m_peerReportTick;
    }
    ClientStatsText media = clientStatsText();

    std::string out = "{";
    member(out, "schema", "1");
    member(out, "updated_unix_ms", number(tunnelUnixMs()));
    member(out, "pid", number(static_cast<uint64_t>(getpid())));
    member(out, "role", m_role == 2 ? "\"host\"" : "\"client\"");
    member(out, "device_name", jsonEscape(m_deviceName));
    member(out, "tunnel_up", boolean(s.tunnel_up));
    member(out, "connected_seconds",
           number(connected != 0 && now >= connected ? (now - connected) / 1000 : 0));
    member(out, "rtt_ms", rttFresh(now) ? number(m_rttMs) : "null");
    member(out, "rtt_jitter_ms", number(m_jitterMs));
    member(out, "transport",
           udp.tcpFallback ? "\"tcp_fallback\"" : (udp.confirmed ? "\"udp\"" : "\"probing\""));
    member(out, "tcp_bytes_up", number(s.tcp_bytes_up));
    member(out, "tcp_bytes_down", number(s.tcp_bytes_down));
    member(out, "udp_bytes_up", number(udp.bytesUp));
    member(out, "udp_bytes_down", number(udp.bytesDown));
    member(out, "udp_local_dropped", number(s.udp_local_dropped));
    member(out, "reconnects", number(s.reconnects));
    member(out, "active_tcp_streams", number(s.active_tcp_streams));
    member(out, "active_udp_flows", number(s.active_udp_flows));
    member(out, "queued_bytes", number(s.queued_bytes));
    uint64_t lastSuccess = udp.lastSuccessTick;
    member(out, "udp_last_success_age_ms",
           lastSuccess != 0 ? number(lastSuccess > now ? 0 : now - lastSuccess) : "null");
    member(out, "udp_probe_sent", number(udp.probesSent));
    member(out, "udp_probe_ack", number(udp.probeAcks));
    member(out, "udp_auth_rejected", number(udp.authRejected));
    member(out, "udp_data_received", number(udp.dataReceived));
    member(out, "udp_last_send_error", std::to_string(udp.lastSendError.load()));
    // The host role's counters; this program only runs the client role.
    member(out, "udp_hello_received", "0");
    member(out, "udp_hello_ack_sent", "0");
    member(out, "udp_session_rejected", "0");
    member(out, "udp_reply_errors", "0");
    member(out, "udp_reply_route_pinned", "false");
    member(out, "udp_redundancy", redundancyName(m_config.udp_redundancy));
    member(out, "udp_redundancy_gap_ms",
           number(m_config.udp_redundancy_gap_ms > REDUNDANCY_GAP_LIMIT_MS ? REDUNDANCY_GAP_LIMIT_MS
                                                                           : m_config.udp_redundancy_gap_ms));
    member(out, "udp_redundant_sent", number(s.udp_redundant_sent));
    member(out, "udp_duplicate_received", number(s.udp_duplicate_received));
    member(out, "peer_report_age_ms",
           peerReportTick != 0 ? std::to_string(static_cast<int64_t>(now - peerReportTick)) : "-1");
    member(out, "peer_report_json", jsonEscape(peerReport));
    member(out, "media_age_ms",
           media.storedTickMs != 0 ? std::to_string(static_cast<int64_t>(now - media.storedTickMs)) : "-1");
    member(out, "media", mediaTextFresh(media, now) ? media.text : "null");
    if (withEvents) {
        std::lock_guard<std::mutex> guard(m_eventsLock);
        member(out, "events", m_events.eventsJson());
    }
    return out + "}";
}

std::string TunnelCoreImpl::metricsSnapshotJson() const {
    std::lock_guard<std::mutex> guard(m_eventsLock);
    std::string out = "{";
    member(out, "schema", "1");
    member(out, "updated_unix_ms", number(tunnelUnixMs()));
    member(out, "role", m_role == 2 ? "\"host\"" : "\"client\"");
    member(out, "events", m_events.eventsJson());
    member(out, "history", m_events.historyJson());
    return out + "}";
}
