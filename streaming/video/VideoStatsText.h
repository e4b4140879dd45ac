#pragma once

// The video statistics as the stream shows and reports them: accumulation of windows, the overlay and
// log text, and the per-second JSON summary.
#include "VideoStats.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// What the texts say about the stream besides the counters.
struct VideoStreamInfo {
    int videoFormat = 0;    // one VFMT_* bit
    bool hdrActive = false; // the host streams HDR
    bool hasCodecContext = false;
    int width = 0; // the codec context's size
    int height = 0;
};

// The core's round-trip estimate; known false: none yet.
struct RttEstimate {
    bool known = false;
    uint32_t rttMs = 0;
    uint32_t varianceMs = 0;
};

// Adds src into dst: the counters and sums, the latency extremes, the round-trip estimate, the start
// (when dst has none) and the rates over nowUs - dst's start.
void addVideoStats(const VIDEO_STATS& src, VIDEO_STATS& dst, uint64_t nowUs, const RttEstimate& rtt);
// The same with the core's clock and round-trip estimate.
void addVideoStats(const VIDEO_STATS& src, VIDEO_STATS& dst);

// "H.264", "HEVC 10-bit HDR", ... for one VFMT_* bit; "UNKNOWN" for others.
const char* videoCodecName(int videoFormat, bool hdrActive);

// The statistics text into text (size bytes, NUL-terminated); the lines end at the first that does not
// fit. Returns its length.
int formatVideoStats(const VIDEO_STATS& stats, const VideoStreamInfo& info, char* text, int size);

// The per-second summary, its keys in their fixed order, "video_mbps" last.
class StatsJson {
  public:
    StatsJson(const VIDEO_STATS& stats, const VideoStreamInfo& info, double videoMbps);

    QJsonObject toObject() const;
    // Compact JSON text with the keys in order.
    QString toText() const;

  private:
    std::vector<std::pair<QString, QJsonValue>> members;
};
