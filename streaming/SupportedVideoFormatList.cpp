/*
 * Filters and reorders a client's preferred list of video format bits, and translates a host's
 * codec-mode bits through one fixed table into the format bits that the list also holds.
 */
#include "SupportedVideoFormatList.h"

#include "StreamCore.h"

#include <algorithm>

const SupportedVideoFormatList::CodecModeFormat SupportedVideoFormatList::kCodecModeFormats[10] = {
    {SCM_H264, VFMT_H264},
    {SCM_H264_444, VFMT_H264_444},
    {SCM_HEVC, VFMT_HEVC},
    {SCM_HEVC_10BIT, VFMT_HEVC_10BIT},
    {SCM_HEVC_444, VFMT_HEVC_444},
    {SCM_HEVC_444_10BIT, VFMT_HEVC_444_10BIT},
    {SCM_AV1, VFMT_AV1},
    {SCM_AV1_10BIT, VFMT_AV1_10BIT},
    {SCM_AV1_444, VFMT_AV1_444},
    {SCM_AV1_444_10BIT, VFMT_AV1_444_10BIT},
};

void SupportedVideoFormatList::removeByMask(int mask) {
    removeIf([mask](int format) { return (format & mask) != 0; });
}

void SupportedVideoFormatList::deprioritizeByMask(int mask) {
    // The partition has to be stable because position is preference; an unstable one could shuffle
    // the formats within a group.
    std::stable_partition(begin(), end(), [mask](int format) { return (format & mask) == 0; });
}

int SupportedVideoFormatList::maskByServerCodecModes(int serverCodecModes) const {
    int formats = 0;
    for (const CodecModeFormat& entry : kCodecModeFormats) {
        if (serverCodecModes & entry.serverCodecMode) {
            formats |= entry.videoFormat;
        }
    }
    // Host bits for HEVC and AV1 against a list of H264 and HEVC leave only HEVC; no overlap gives
    // 0.
    return formats & mask();
}

int SupportedVideoFormatList::mask() const {
    int formats = 0;
    for (int format : *this) {
        formats |= format;
    }
    return formats;
}
