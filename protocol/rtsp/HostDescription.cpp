#include "HostDescription.h"

#include "connection/Connection.h"
#include "CoreLog.h"
#include "OpusLayouts.h"

#include <cstdlib>
#include <cstring>

namespace {

bool has(int bits, int mask) {
    return (bits & mask) != 0;
}

int negotiateVideoFormat(const char* description, int serverCodecModeSupport) {
    const STREAM_SETTINGS& s = connectionState.settings;
    int formats = s.videoFormats;
    int host = serverCodecModeSupport;
    if (has(formats, VFMT_MASK_AV1) && strstr(description, "AV1/90000") != nullptr) {
        if (has(host, SCM_AV1_444_10BIT) && has(formats, VFMT_AV1_444_10BIT)) {
            return VFMT_AV1_444_10BIT;
        }
        if (has(host, SCM_AV1_10BIT) && has(formats, VFMT_AV1_10BIT)) {
            return VFMT_AV1_10BIT;
        }
        if (has(host, SCM_AV1_444) && has(formats, VFMT_AV1_444)) {
            return VFMT_AV1_444;
        }
        return VFMT_AV1;
    }
    if (has(formats, VFMT_MASK_HEVC) && strstr(description, "sprop-parameter-sets=AAAAAU") != nullptr) {
        if (has(host, SCM_HEVC_444_10BIT) && has(formats, VFMT_HEVC_444_10BIT)) {
            return VFMT_HEVC_444_10BIT;
        }
        if (has(host, SCM_HEVC_10BIT) && has(formats, VFMT_HEVC_10BIT)) {
            return VFMT_HEVC_10BIT;
        }
        if (has(host, SCM_HEVC_444) && has(formats, VFMT_HEVC_444)) {
            return VFMT_HEVC_444;
        }
        return VFMT_HEVC;
    }
    if (s.width > 4096 || s.height > 4096) {
        coreLog("WARNING: Host PC doesn't support HEVC. Streaming at resolutions above 4K using H.264 will "
                "likely fail!\n");
    }
    if (has(host, SCM_H264_444) && has(formats, VFMT_H264_444)) {
        return VFMT_H264_444;
    }
    return VFMT_H264;
}

// The number after the first ':' that follows the attribute name, in decimal or "0x" hexadecimal;
// 0 when the name or the colon is absent.
uint32_t readAttributeNumber(const char* description, const char* name) {
    const char* found = strstr(description, name);
    if (found == nullptr) {
        return 0;
    }
    const char* colon = strchr(found + strlen(name), ':');
    if (colon == nullptr) {
        return 0;
    }
    return static_cast<uint32_t>(strtoul(colon + 1, nullptr, 0));
}

} // namespace

int applyHostDescription(const char* description, int serverCodecModeSupport) {
    if (description == nullptr) {
        description = "";
    }
    ConnectionState& c = connectionState;
    c.negotiatedVideoFormat = negotiateVideoFormat(description, serverCodecModeSupport);

    c.hostSupportsRfi = strstr(description, "x-nv-video[0].refPicInvalidation") != nullptr;
    if (!c.hostSupportsRfi) {
        coreLog("Reference frame invalidation is not supported by this host\n");
    }

    c.hostFeatureFlags = readAttributeNumber(description, "x-ss-general.featureFlags");
    c.hostEncryptionSupported = readAttributeNumber(description, "x-ss-general.encryptionSupported");
    c.hostEncryptionRequested = readAttributeNumber(description, "x-ss-general.encryptionRequested");

    return parseOpusLayouts(description);
}
