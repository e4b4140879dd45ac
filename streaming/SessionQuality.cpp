// What rides on a running session: the quality change by reconnecting, the in-stream menu's snapshot of
// route and statistics, and the diagnostic stream's report.
#include "Session.h"

#include "TarnetTunnel.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonValue>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// Statistics of this age or older are left out of the menu snapshot: 3499 ms still counts as
// fresh, 3500 ms does not.
constexpr Uint32 kFreshStatsMs = 3500;
constexpr int kScoreMinSamples = 5;

// "IPv6" or "IPv4" for an address literal; empty for a name.
QString protocolText(const QString& address) {
    QHostAddress parsed;
    // setAddress parses literals only and does no name lookup, so a host name fails here at once
    // and the menu is not held up by the network.
    if (!parsed.setAddress(address)) {
        return QString();
    }
    switch (parsed.protocol()) {
    case QAbstractSocket::IPv6Protocol:
        return QStringLiteral("IPv6");
    case QAbstractSocket::IPv4Protocol:
        return QStringLiteral("IPv4");
    default:
        return QString();
    }
}

// Takes the format bits of the running stream. A value with none of the three codecs' bits, such
// as 0, gives the dash.
QString codecText(int videoFormat) {
    if (videoFormat & VFMT_MASK_AV1) {
        return QStringLiteral("AV1");
    }
    if (videoFormat & VFMT_MASK_HEVC) {
        return QStringLiteral("HEVC");
    }
    if (videoFormat & VFMT_MASK_H264) {
        return QStringLiteral("H.264");
    }
    return QStringLiteral("—");
}

} // namespace

// Only records the wish and marks the session as switching; the new session is made by
// takeQualitySession. A request is refused while another is pending, when a value is out of range,
// or when nothing would change.
bool Session::requestQualityChange(int width, int height, int fps, int kbps) {
    if (!menuOpen || window == nullptr || quitAndExit || diagnosticMode || switching ||
        pendingQuality.width > 0) {
        return false;
    }
    if (width < 320 || width > 8192 || height < 200 || height > 8192 || fps < 1 || fps > 500 || kbps < 500 ||
        kbps > 500000) {
        return false;
    }
    if (width == streamSettings.width && height == streamSettings.height && fps == streamSettings.fps &&
        kbps == streamSettings.bitrateKbps) {
        return false;
    }
    // A width above 0 is what marks a request as pending, which the range check guarantees with
    // its minimum of 320.
    pendingQuality = Quality{width, height, fps, kbps};
    switching = true;
    return true;
}

// Returns null while a session is still active but keeps the request, so a later call can succeed.
// On success the caller gets the new session and the request is cleared, so the same change is not
// handed out twice.
Session* Session::takeQualitySession() {
    if (pendingQuality.width <= 0 || quitAndExit || activeSession.load() != nullptr) {
        return nullptr;
    }
    auto* replacement = new Session(computer, app, preferences, registry);
    // The override does more than carry the values: a width above 0 in it makes
    // startConnectionAsync resume the app on the host instead of launching it.
    replacement->qualityOverride = pendingQuality;
    pendingQuality = Quality{};
    return replacement;
}

// Gives an empty map when the menu is closed or there is no window. Values that are not known,
// such as the round trip, have no key at all, so a reader must test for the key and not for 0.
QVariantMap Session::streamMenuSnapshot() {
    QVariantMap snapshot;
    if (!menuOpen || window == nullptr) {
        return snapshot;
    }

    TarnetTunnel* tunnel = TarnetTunnel::instance();
    const QString hostAddress = computer->activeAddress.address();
    // Through the tunnel the host's address is only the local end, so the protocol shown is taken
    // from the tunnel's server address instead.
    const bool throughTunnel = tunnel->configured() && hostAddress == tunnel->localServiceEndpoint();
    const QString protocol = protocolText(throughTunnel ? tunnel->server() : hostAddress);
    QString route;
    if (!throughTunnel) {
        route = QStringLiteral("直接连接");
    } else if (!TarnetTunnel::tunnelUp()) {
        route = QStringLiteral("隧道未认证");
    } else if (TarnetTunnel::udpDirectOk()) {
        route = QStringLiteral("UDP 通道");
    } else if (TarnetTunnel::udpViaTcp()) {
        route = QStringLiteral("TCP 兼容通道");
    } else {
        route = QStringLiteral("通道探测中");
    }

    snapshot.insert(QStringLiteral("device"), computer->name);
    snapshot.insert(QStringLiteral("route"),
                    protocol.isEmpty() ? route : protocol + QStringLiteral(" · ") + route);
    snapshot.insert(QStringLiteral("width"), streamSettings.width);
    snapshot.insert(QStringLiteral("height"), streamSettings.height);
    snapshot.insert(QStringLiteral("fpsTarget"), streamSettings.fps);
    snapshot.insert(QStringLiteral("kbps"), streamSettings.bitrateKbps);
    snapshot.insert(QStringLiteral("diagnostic"), diagnosticMode);
    snapshot.insert(QStringLiteral("codec"), codecText(activeVideoFormat));

    const int displayIndex = SDL_GetWindowDisplayIndex(window);
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The index comes from SDL and the list from Qt. SDL returns a negative index on failure, and
    // the two counts need not agree, so both ends are checked.
    if (displayIndex >= 0 && displayIndex < screens.size()) {
        snapshot.insert(QStringLiteral("screenName"), screens.at(displayIndex)->name());
    }

    uint32_t rtt = 0;
    uint32_t variance = 0;
    if (ScGetEstimatedRtt(&rtt, &variance)) {
        snapshot.insert(QStringLiteral("rtt"), int(rtt));
        snapshot.insert(QStringLiteral("variance"), int(variance));
    }

    // Taken last, so that the window, screen and round-trip queries above run without holding up
    // whoever else needs the statistics.
    std::lock_guard<std::mutex> guard(statsMutex);
    if (!lastVideoStats.isEmpty() && SDL_GetTicks() - lastVideoStatsTick < kFreshStatsMs) {
        snapshot.insert(QStringLiteral("video"), lastVideoStats.toVariantMap());
    }
    return snapshot;
}

// Averages the collected samples and adds a score from 0 to 100 only if the run completed and
// every input of the score is present. The mutex is held throughout, so the samples cannot change
// between the sums under the same lock.
QVariantMap Session::diagnosticReport() {
    static const char* const meanKeys[] = {"fps",           "received_fps", "network_frame_drop_percent",
                                           "stream_rtt_ms", "decode_ms",    "queue_ms",
                                           "video_mbps"};
    std::lock_guard<std::mutex> guard(statsMutex);
    QVariantMap report;
    report.insert(QStringLiteral("completed"), diagnosticCompleted);
    report.insert(QStringLiteral("targetFps"), streamSettings.fps);
    report.insert(QStringLiteral("audioPackets"), audioPackets.load());
    report.insert(QStringLiteral("audioConcealed"), audioConcealed.load());
    report.insert(QStringLiteral("audioSubmitted"), audioSubmitted.load());
    report.insert(QStringLiteral("videoSamples"), int(videoSamples.size()));

    for (const char* key : meanKeys) {
        const QString name = QString::fromLatin1(key);
        double sum = 0;
        int count = 0;
        for (const QJsonObject& sample : videoSamples) {
            const QJsonValue value = sample.value(name);
            // A sample without this number is skipped and does not count as 0: values of 60, none
            // and 50 give a mean of 55. If no sample has it, the key stays out of the report,
            // which the score's conditions rely on.
            if (value.isDouble()) {
                sum += value.toDouble();
                ++count;
            }
        }
        if (count > 0) {
            report.insert(name, sum / count);
        }
    }
    if (!videoSamples.isEmpty()) {
        report.insert(QStringLiteral("width"), videoSamples.last().value(QStringLiteral("width")).toInt());
        report.insert(QStringLiteral("height"), videoSamples.last().value(QStringLiteral("height")).toInt());
    }

    const double meanFps = report.value(QStringLiteral("fps")).toDouble();
    const double target = streamSettings.fps;
    // Read once into locals, so the tests for 0 and the division below use the same values even if
    // the counters move on.
    const Uint32 packets = audioPackets.load();
    const Uint32 concealed = audioConcealed.load();
    const Uint32 submitted = audioSubmitted.load();
    if (diagnosticCompleted && videoSamples.size() >= kScoreMinSamples && packets > 0 && submitted > 0 &&
        meanFps > 0 && target > 0 && report.contains(QStringLiteral("stream_rtt_ms")) &&
        report.contains(QStringLiteral("network_frame_drop_percent"))) {
        // Each part is a share of 1. A mean of 57 at a target of 60 gives 0.95, drops of 1 percent
        // give 0.9, a round trip of 46 ms gives 1 - 26 / 130 = 0.8, and 980 submitted of 990
        // packets plus 10 concealed gives 0.98.
        const double frameRate = std::min(meanFps / target, 1.0);
        const double drops =
            std::min(1 - report.value(QStringLiteral("network_frame_drop_percent")).toDouble() / 10, 1.0);
        // The first 20 ms cost nothing, and the share reaches 0 at 150 ms.
        const double latency = std::min(
            1 - std::max(report.value(QStringLiteral("stream_rtt_ms")).toDouble() - 20, 0.0) / 130, 1.0);
        const double audio = std::min(double(submitted) / (double(concealed) + double(packets)), 1.0);
        // The weights add up to 100. The example above makes 33.25 + 27 + 16 + 14.7 = 90.95,
        // reported as 91. The lower bound of 0 keeps one bad part from eating into the others:
        // drops of 15 percent would otherwise give -0.5 and take away 15 points.
        const double score = 35 * std::max(frameRate, 0.0) + 30 * std::max(drops, 0.0) +
                             20 * std::max(latency, 0.0) + 15 * std::max(audio, 0.0);
        // std::lround rounds halves away from zero.
        report.insert(QStringLiteral("score"), int(std::lround(score)));
    }
    return report;
}
