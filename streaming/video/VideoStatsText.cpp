/*
 * Merges measurement windows and presents the result as overlay text or as JSON. addVideoStats
 * sums the counts and times of a source window into a destination and recomputes its rates;
 * formatVideoStats and StatsJson then only read the finished record. Averages are worked out at
 * output time from the summed totals, so windows of different length weigh in correctly. Zero
 * doubles as "no value" for the round-trip time and the minimum host latency.
 */
#include "VideoStatsText.h"

#include "StreamCore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>

void addVideoStats(const VIDEO_STATS& src, VIDEO_STATS& dst, uint64_t nowUs, const RttEstimate& rtt) {
    dst.receivedFrames += src.receivedFrames;
    dst.decodedFrames += src.decodedFrames;
    dst.renderedFrames += src.renderedFrames;
    dst.totalFrames += src.totalFrames;
    dst.networkDroppedFrames += src.networkDroppedFrames;
    dst.pacerDroppedFrames += src.pacerDroppedFrames;
    dst.totalReassemblyTimeUs += src.totalReassemblyTimeUs;
    dst.totalDecodeTimeUs += src.totalDecodeTimeUs;
    dst.totalPacerTimeUs += src.totalPacerTimeUs;
    dst.totalRenderTimeUs += src.totalRenderTimeUs;

    // A minimum of 0 means not measured and must not win: 12 and 8 give 8, but 12 and 0 stay 12.
    if (dst.minHostProcessingLatency == 0) {
        dst.minHostProcessingLatency = src.minHostProcessingLatency;
    } else if (src.minHostProcessingLatency != 0) {
        dst.minHostProcessingLatency = std::min(dst.minHostProcessingLatency, src.minHostProcessingLatency);
    }
    dst.maxHostProcessingLatency = std::max(dst.maxHostProcessingLatency, src.maxHostProcessingLatency);
    dst.totalHostProcessingLatency += src.totalHostProcessingLatency;
    dst.framesWithHostProcessingLatency += src.framesWithHostProcessingLatency;

    // The round-trip time is the current estimate, not a sum. When it is unknown, rttMs becomes 0
    // and the variance is left alone, as both outputs ignore it then.
    if (rtt.known) {
        dst.lastRtt = rtt.rttMs;
        dst.lastRttVariance = rtt.varianceMs;
    } else {
        dst.lastRtt = 0;
    }

    // The first window merged sets the start, so windows have to be added oldest first for the
    // rates to cover the whole span.
    if (dst.measurementStartUs == 0) {
        dst.measurementStartUs = src.measurementStartUs;
    }
    // The subtraction is unsigned, so nowUs must be later than the start. 120 frames over 2000000
    // us give 60 FPS.
    const double seconds = static_cast<double>(nowUs - dst.measurementStartUs) / 1000000.0;
    dst.totalFps = dst.totalFrames / seconds;
    dst.receivedFps = dst.receivedFrames / seconds;
    dst.decodedFps = dst.decodedFrames / seconds;
    dst.renderedFps = dst.renderedFrames / seconds;
}

// Takes the estimate and the clock from the core at the moment of the call; the other overload
// depends on its arguments alone.
void addVideoStats(const VIDEO_STATS& src, VIDEO_STATS& dst) {
    RttEstimate rtt;
    rtt.known = ScGetEstimatedRtt(&rtt.rttMs, &rtt.varianceMs);
    addVideoStats(src, dst, ScGetTimeMicros(), rtt);
}

// Matches exactly one format bit; a mask of several ends up as UNKNOWN. hdrActive matters only for
// the 10-bit formats.
const char* videoCodecName(int videoFormat, bool hdrActive) {
    switch (videoFormat) {
    case VFMT_H264:
        return "H.264";
    case VFMT_H264_444:
        return "H.264 4:4:4";
    case VFMT_HEVC:
        return "HEVC";
    case VFMT_HEVC_10BIT:
        return hdrActive ? "HEVC 10-bit HDR" : "HEVC 10-bit SDR";
    case VFMT_HEVC_444:
        return "HEVC 4:4:4";
    case VFMT_HEVC_444_10BIT:
        return hdrActive ? "HEVC 10-bit HDR 4:4:4" : "HEVC 10-bit SDR 4:4:4";
    case VFMT_AV1:
        return "AV1";
    case VFMT_AV1_10BIT:
        return hdrActive ? "AV1 10-bit HDR" : "AV1 10-bit SDR";
    case VFMT_AV1_444:
        return "AV1 4:4:4";
    case VFMT_AV1_444_10BIT:
        return hdrActive ? "AV1 10-bit HDR 4:4:4" : "AV1 10-bit SDR 4:4:4";
    default:
        return "UNKNOWN";
    }
}

namespace {

// Appends one formatted line group; false (nothing appended) when it fails or does not fit.
template <typename... Args>
bool appendText(char* text, int size, int& length, const char* format, Args... args) {
    // length is the offset of the current terminator, so the room counts that byte too.
    const int room = size - length;
    if (room <= 0) {
        return false;
    }
    const int written = snprintf(text + length, static_cast<size_t>(room), format, args...);
    // snprintf returns the length without the terminator: 10 characters in a room of 10 have
    // already lost the last one.
    if (written < 0 || written >= room) {
        // Cuts off the partial output, so the text ends after the last complete group.
        text[length] = '\0';
        return false;
    }
    length += written;
    return true;
}

} // namespace

// Returns the text length without the terminator. The first group that does not fit ends the text,
// so no later group can follow a gap.
int formatVideoStats(const VIDEO_STATS& stats, const VideoStreamInfo& info, char* text, int size) {
    if (size <= 0) {
        return 0;
    }
    text[0] = '\0';
    int length = 0;
    if (stats.receivedFps > 0) {
        if (info.hasCodecContext &&
            !appendText(text, size, length, "Video stream: %dx%d %.2f FPS (Codec: %s)\n", info.width,
                        info.height, stats.totalFps, videoCodecName(info.videoFormat, info.hdrActive))) {
            return length;
        }
        if (!appendText(text, size, length,
                        "Incoming frame rate from network: %.2f FPS\nDecoding frame rate: %.2f FPS\n"
                        "Rendering frame rate: %.2f FPS\n",
                        stats.receivedFps, stats.decodedFps, stats.renderedFps)) {
            return length;
        }
    }
    // Latencies are in tenths of a millisecond: a total of 250 over 10 frames is 250 / 10 / 10 =
    // 2.5 ms.
    if (stats.framesWithHostProcessingLatency != 0 &&
        !appendText(text, size, length, "Host processing latency min/max/average: %.1f/%.1f/%.1f ms\n",
                    static_cast<double>(stats.minHostProcessingLatency / 10.f),
                    static_cast<double>(stats.maxHostProcessingLatency / 10.f),
                    static_cast<double>(static_cast<float>(stats.totalHostProcessingLatency) / 10.f /
                                        static_cast<float>(stats.framesWithHostProcessingLatency)))) {
        return length;
    }
    // The averages below divide by this count, so without a rendered frame the text stops here.
    if (stats.renderedFrames == 0) {
        return length;
    }
    char latency[32];
    if (stats.lastRtt != 0) {
        snprintf(latency, sizeof(latency), "%u ms (variance: %u ms)", stats.lastRtt, stats.lastRttVariance);
    } else {
        snprintf(latency, sizeof(latency), "N/A");
    }
    // Read once from the atomic counter, so both averages divide by the same number.
    const uint32_t rendered = stats.renderedFrames;
    // Network losses are a share of all frames, pacer drops a share of the decoded ones: 3 of 120
    // is 2.50%. The result can be ignored, since a failure leaves text and length as they were.
    appendText(
        text, size, length,
        "Frames dropped by your network connection: %.2f%%\nFrames dropped due to network jitter: %.2f%%\n"
        "Average network latency: %s\nAverage decoding time: %.2f ms\nAverage frame queue delay: %.2f ms\n"
        "Average rendering time (including monitor V-sync latency): %.2f ms\n",
        static_cast<double>(static_cast<float>(stats.networkDroppedFrames) /
                            static_cast<float>(stats.totalFrames) * 100.f),
        static_cast<double>(static_cast<float>(stats.pacerDroppedFrames) /
                            static_cast<float>(stats.decodedFrames) * 100.f),
        latency, static_cast<double>(stats.totalDecodeTimeUs) / 1000.0 / stats.decodedFrames,
        static_cast<double>(stats.totalPacerTimeUs) / 1000.0 / rendered,
        static_cast<double>(stats.totalRenderTimeUs) / 1000.0 / rendered);
    return length;
}

namespace {

// JSON has no infinity or NaN, so an empty denominator becomes null. The scale also converts
// units: 240000 us over 120 frames times 0.001 is 2 ms.
QJsonValue ratioOrNull(double numerator, double denominator, double scale) {
    return denominator == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(numerator * scale / denominator);
}

} // namespace

// Builds one ordered list that both output forms read, so their values cannot differ.
StatsJson::StatsJson(const VIDEO_STATS& stats, const VideoStreamInfo& info, double videoMbps) {
    const double rendered = stats.renderedFrames;
    members = {
        {"fps", stats.renderedFps},
        {"received_fps", stats.receivedFps},
        {"network_frame_drop_percent", ratioOrNull(stats.networkDroppedFrames, stats.totalFrames, 100.0)},
        {"pacing_frame_drop_percent", ratioOrNull(stats.pacerDroppedFrames, stats.decodedFrames, 100.0)},
        {"decode_ms", ratioOrNull(static_cast<double>(stats.totalDecodeTimeUs), stats.decodedFrames, 0.001)},
        {"queue_ms", ratioOrNull(static_cast<double>(stats.totalPacerTimeUs), rendered, 0.001)},
        {"render_ms", ratioOrNull(static_cast<double>(stats.totalRenderTimeUs), rendered, 0.001)},
        {"host_processing_ms",
         ratioOrNull(stats.totalHostProcessingLatency, stats.framesWithHostProcessingLatency, 0.1)},
        {"stream_rtt_ms", stats.lastRtt == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(int(stats.lastRtt))},
        {"stream_rtt_variance_ms",
         stats.lastRtt == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(int(stats.lastRttVariance))},
    };
    // Without a codec context the size is left out altogether, unlike the values above, which stay
    // present as null.
    if (info.hasCodecContext) {
        members.emplace_back("width", info.width);
        members.emplace_back("height", info.height);
    }
    members.emplace_back("video_mbps", videoMbps);
}

// QJsonObject sorts its keys, so the order of the list is lost here.
QJsonObject StatsJson::toObject() const {
    QJsonObject object;
    for (const auto& [key, value] : members) {
        object.insert(key, value);
    }
    return object;
}

// Assembled by hand to keep the order of the list. Keys are written without escaping, so they must
// not contain quotes, backslashes or control characters.
QString StatsJson::toText() const {
    QString text = QStringLiteral("{");
    for (const auto& [key, value] : members) {
        // More than the opening brace means a member precedes this one and needs a comma.
        if (text.size() > 1) {
            text += QLatin1Char(',');
        }
        // A one-element array gives the value's own compact JSON text.
        const QByteArray element = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // Strips the array's brackets: "[2.5]" is 5 bytes, and the 3 from offset 1 are "2.5".
        text += QLatin1Char('"') + key + QStringLiteral("\":") +
                QString::fromUtf8(element.mid(1, element.size() - 2));
    }
    return text + QLatin1Char('}');
}
