// The stats thread: once a second a sample and the events that counter changes give, every five seconds
// the "[stats]" log line.
#include "TunnelCoreImpl.h"

#include "platform/TunnelClock.h"
#include "TunnelClientStatsText.h"
#include "TunnelCoreLog.h"

#include <time.h>

namespace {

constexpr uint64_t TICK_INTERVAL_MS = 1000;
constexpr uint64_t RTT_MAX_AGE_MS = 8000;
constexpr uint64_t MEDIA_TEXT_MAX_AGE_MS = 5000;
constexpr uint64_t STATS_LINE_INTERVAL_MS = 5000;
constexpr int TICK_SLICES = 10;

double megabitsPerSecond(uint64_t now, uint64_t before, double seconds) {
    return static_cast<double>(now - before) * 8.0 / seconds / 1000000.0;
}

} // namespace

bool TunnelCoreImpl::rttFresh(uint64_t now) const {
    uint64_t sampled = m_lastRttTick;
    return sampled != 0 && sampled <= now && now - sampled < RTT_MAX_AGE_MS;
}

bool TunnelCoreImpl::mediaTextFresh(const ClientStatsText& media, uint64_t now) const {
    return m_role != 2 && !media.text.empty() && media.storedTickMs <= now &&
           now - media.storedTickMs < MEDIA_TEXT_MAX_AGE_MS;
}

void TunnelCoreImpl::statsThreadBody() {
    uint64_t lineTick = tunnelTickMs();
    StatsTotals previous{status(), udp.bytesUp, udp.bytesDown};
    while (!m_stop) {
        if (!waitSlices(TICK_SLICES)) {
            break;
        }
        uint64_t now = tunnelTickMs();
        statsTick(now);
        if (now - lineTick < STATS_LINE_INTERVAL_MS) {
            continue;
        }
        double seconds = static_cast<double>(now - lineTick) / 1000.0;
        lineTick = now;
        if (seconds > 0) {
            StatsTotals current{status(), udp.bytesUp, udp.bytesDown};
            writeStatsLine(now, seconds, current, previous);
            previous = current;
        }
    }
}

void TunnelCoreImpl::writeStatsLine(uint64_t now, double seconds, const StatsTotals& current,
                                    const StatsTotals& previous) {
    const TunnelStatus& s = current.status;
    uint64_t udpUp = current.udpBytesUp;
    uint64_t udpDown = current.udpBytesDown;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    tm local{};
    localtime_r(&wall.tv_sec, &local);
    tunnelLog(
        "[stats] epoch_ms=%llu t=%02u:%02u:%02u.%03u up=%d rtt_ms=%u tcp_up_B=%llu tcp_down_B=%llu "
        "udp_up_B=%llu udp_down_B=%llu tcp_up_Mbps=%.3f tcp_down_Mbps=%.3f udp_up_Mbps=%.3f "
        "udp_down_Mbps=%.3f drop=%llu streams=%llu reconn=%llu",
        static_cast<unsigned long long>(now), static_cast<unsigned>(local.tm_hour),
        static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
        static_cast<unsigned>(wall.tv_nsec / 1000000), s.tunnel_up ? 1 : 0, m_rttMs.load(),
        static_cast<unsigned long long>(s.tcp_bytes_up), static_cast<unsigned long long>(s.tcp_bytes_down),
        static_cast<unsigned long long>(udpUp), static_cast<unsigned long long>(udpDown),
        megabitsPerSecond(s.tcp_bytes_up, previous.status.tcp_bytes_up, seconds),
        megabitsPerSecond(s.tcp_bytes_down, previous.status.tcp_bytes_down, seconds),
        megabitsPerSecond(udpUp, previous.udpBytesUp, seconds),
        megabitsPerSecond(udpDown, previous.udpBytesDown, seconds),
        static_cast<unsigned long long>(s.udp_local_dropped),
        static_cast<unsigned long long>(s.tcp_streams_opened), static_cast<unsigned long long>(s.reconnects));
}

void TunnelCoreImpl::statsTick(uint64_t now) {
    std::lock_guard<std::mutex> events(m_eventsLock);
    if (m_tick.lastTick != 0 && now >= m_tick.lastTick && now - m_tick.lastTick < TICK_INTERVAL_MS) {
        return;
    }
    m_tick.lastTick = now;
    uint64_t unixNow = tunnelUnixMs();

    ClientStatsText media = clientStatsText();
    bool active = mediaTextFresh(media, now);
    if (active != m_tick.mediaActive) {
        m_events.add("media", "info", active ? "媒体会话已开始" : "媒体会话已结束", unixNow);
        m_tick.mediaActive = active;
    }

    uint64_t rejected = udp.authRejected;
    if (rejected > m_tick.lastAuthRejected) {
        m_events.add("auth", "warn",
                     "UDP 认证拒绝 " + std::to_string(rejected - m_tick.lastAuthRejected) + " 次", unixNow);
    }
    m_tick.lastAuthRejected = rejected;

    int sendError = udp.lastSendError;
    if (sendError != m_tick.lastSendError && sendError != 0) {
        m_events.add("socket", "warn", "UDP 发送错误（WSA=" + std::to_string(sendError) + "）", unixNow);
    }
    m_tick.lastSendError = sendError;

    TunnelStatus counters = status();
    TelemetrySample sample;
    sample.time_unix_ms = unixNow;
    sample.rtt_ms = rttFresh(now) ? m_rttMs.load() : 0;
    sample.rtt_jitter_ms = m_jitterMs;
    sample.tcp_bytes_up = counters.tcp_bytes_up;
    sample.tcp_bytes_down = counters.tcp_bytes_down;
    sample.udp_bytes_up = udp.bytesUp;
    sample.udp_bytes_down = udp.bytesDown;
    sample.active_tcp_streams = counters.active_tcp_streams;
    sample.active_udp_flows = counters.active_udp_flows;
    sample.queued_bytes = counters.queued_bytes;
    sample.reconnects = counters.reconnects;
    sample.udp_local_dropped = counters.udp_local_dropped;
    sample.udp_probe_sent = udp.probesSent;
    sample.udp_probe_ack = udp.probeAcks;
    sample.udp_auth_rejected = udp.authRejected;
    sample.tunnel_up = counters.tunnel_up;
    m_events.addSample(sample);
}
