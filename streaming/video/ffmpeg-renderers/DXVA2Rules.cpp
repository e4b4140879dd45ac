/*
 * Maps stream, display and driver facts to the settings of a Direct3D 9 and DXVA2 renderer without
 * touching a device. The quirk bits tie several rules together: dxva2Quirks produces them, and
 * dxva2StreamColorspace and dxva2DestinationFormat read them, so they must be worked out first. In
 * the same way dxva2PresentParameters settles blockingVsync, the value dxva2PresentFlags takes.
 * Decoder blocking starts from the list shared with the Direct3D 11 rules and adds a driver check.
 * Dxva2SampleClock holds the only state, a counter for frame times.
 */
#include "DXVA2Rules.h"

#include "D3D11VASetupRules.h"
#include "IFFmpegRenderer.h"
#include "StreamCore.h"

#include <QByteArray>
#include <QtGlobal>

#include <SDL.h>

namespace {

// AMD drivers from 30.0.14000.0 on want the colour fields in the blit's destination format.
bool isRecentAmdDriver(const DriverVersion& version) {
    // 0x1E0000 is 30 in the upper 16 bits and 0 in the lower. Driver 30.0.13999 is therefore not
    // recent and 30.0.14000 is, while 31.0 passes on the first comparison whatever its third field
    // holds.
    constexpr uint32_t kVersion30_0 = 0x1E0000;
    return version.highWord() > kVersion30_0 ||
           (version.highWord() == kVersion30_0 && version.fields[2] >= 14000);
}

} // namespace

bool dxva2DisabledByEnvironment() {
    // Only the exact text "0" disables the renderer; an unset variable or "00" leaves it on.
    if (qgetenv("DXVA2_ENABLED") != "0") {
        return false;
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "DXVA2 is disabled by environment variable");
    return true;
}

std::optional<int> dxva2QuirkOverride() {
    bool isInteger = false;
    const int value = qEnvironmentVariableIntValue("DXVA2_QUIRK_FLAGS", &isInteger);
    // A value of 0 is a real override that turns every quirk off, unlike an unset or non-numeric
    // variable, which leaves detection in charge.
    return isInteger ? std::optional<int>(value) : std::nullopt;
}

bool dxva2BlocklistDisabled() {
    return qgetenv("DXVA2_DISABLE_DECODER_BLACKLIST") == "1";
}

int dxva2Quirks(const std::optional<int>& override, int adapterCount,
                const std::optional<Dxva2AdapterIdentity>& adapter, int videoFormat) {
    // The override replaces detection altogether: its bits are returned as given and not merged
    // with those of the adapter.
    if (override.has_value()) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Using DXVA2 quirk override: 0x%x", *override);
        return *override;
    }
    // The adapter count only affects the log; the quirks come from the one adapter passed in.
    if (adapterCount > 1) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected multi-GPU system with %d GPUs", adapterCount);
    }
    int quirks = 0;
    if (!adapter.has_value()) {
        return quirks;
    }
    // The branches exclude each other, so detection sets at most one quirk. An Intel GPU with a
    // 4:4:4 stream matches none of them and keeps the video processor.
    if (adapter->vendorId == GPU_VENDOR_INTEL && (videoFormat & VFMT_MASK_444) == 0) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                    "Avoiding IDirectXVideoProcessor API for YUV 4:2:0 on Intel GPU");
        quirks |= DXVA2_QUIRK_NO_VP;
    } else if (adapter->vendorId == GPU_VENDOR_QUALCOMM) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Avoiding IDirectXVideoProcessor API on Qualcomm GPU");
        quirks |= DXVA2_QUIRK_NO_VP;
    } else if (adapter->vendorId == GPU_VENDOR_AMD && isRecentAmdDriver(adapter->driverVersion)) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using DestFormat quirk for recent AMD GPU driver");
        quirks |= DXVA2_QUIRK_SET_DEST_FORMAT;
    }
    return quirks;
}

bool dxva2DecoderBlocked(bool blocklistDisabled, const std::optional<Dxva2AdapterIdentity>& adapter,
                         int videoFormat) {
    // Skips the driver check below as well as the shared hardware list.
    if (blocklistDisabled) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "DXVA2 decoder blacklist is disabled");
        return false;
    }
    // Without an identity there is nothing to match against, so the decoder is allowed.
    if (!adapter.has_value()) {
        return false;
    }
    const uint16_t* version = adapter->driverVersion.fields;
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected GPU: %s (%x:%x)", adapter->description.c_str(),
                adapter->vendorId, adapter->deviceId);
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "GPU driver: %s %d.%d.%d.%d", adapter->driver.c_str(),
                version[0], version[1], version[2], version[3]);
    if (isDecodeBlocked(adapter->vendorId, adapter->deviceId, videoFormat)) {
        return true;
    }
    // Both fields must be low: 20.19.15.4835 matches, 20.19.15.4836 does not, and neither does a
    // driver with 100 or more in the third field.
    if (adapter->vendorId == GPU_VENDOR_INTEL && version[2] < 100 && version[3] < 4836) {
        SDL_LogInfo(
            SDL_LOG_CATEGORY_APPLICATION,
            "Detected buggy Intel GPU driver installed. Update your Intel GPU driver to enable HEVC!");
        // The driver message above appears for any format, but only HEVC is refused; other codecs
        // go on decoding with such a driver.
        if ((videoFormat & VFMT_MASK_HEVC) != 0) {
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                        "GPU decoding for format %x is blocked due to hardware limitations", videoFormat);
            return true;
        }
    }
    return false;
}

bool dxva2BackBufferFormatUsable(int videoFormat, bool a2r10g10b10Supported) {
    // Support for the 10-bit back buffer matters only to 10-bit streams, so 8-bit ones pass
    // without looking at it.
    if ((videoFormat & VFMT_MASK_10BIT) == 0 || a2r10g10b10Supported) {
        return true;
    }
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "GPU/driver doesn't support A2R10G10B10");
    return false;
}

Dxva2PresentParameters dxva2PresentParameters(int videoFormat, bool exclusiveFullScreen,
                                              bool compositionEnabled, bool vsyncEnabled,
                                              const Dxva2DisplayMode& displayMode, int windowWidth,
                                              int windowHeight) {
    Dxva2PresentParameters parameters;
    // Exclusive full screen takes its size, refresh rate and format from the display mode. A
    // windowed device takes the window's size instead and leaves refreshRate and displayModeFormat
    // at their defaults.
    if (exclusiveFullScreen) {
        const bool tenBit = (videoFormat & VFMT_MASK_10BIT) != 0;
        parameters.windowed = false;
        parameters.backBufferWidth = displayMode.width;
        parameters.backBufferHeight = displayMode.height;
        parameters.refreshRate = displayMode.refreshRate;
        // A 10-bit stream replaces the mode's own format, and the back buffer then copies the
        // result so that both agree, as Direct3D 9 expects in full screen.
        parameters.displayModeFormat = tenBit ? uint32_t(D3D9_FORMAT_A2R10G10B10) : displayMode.format;
        parameters.backBufferFormat = parameters.displayModeFormat;
    } else {
        parameters.windowed = true;
        parameters.backBufferWidth = windowWidth;
        parameters.backBufferHeight = windowHeight;
        // For a windowed device, Direct3D 9 reads the unknown format as that of the current
        // display mode.
        parameters.backBufferFormat = D3D9_FORMAT_UNKNOWN;
    }

    // Needs both conditions: a window without desktop composition takes the same path as exclusive
    // full screen.
    if (parameters.windowed && compositionEnabled) {
        parameters.swapEffect = D3D9_SWAP_FLIPEX;
        // Presents are immediate on this path even with V-sync on; here V-sync only changes the
        // number of back buffers, 3 instead of 4.
        parameters.backBufferCount = vsyncEnabled ? 3 : 4;
        parameters.presentationInterval = D3D9_PRESENT_INTERVAL_IMMEDIATE;
        parameters.blockingVsync = false;
        parameters.limitFrameLatency = false;
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Windowed mode with DWM running");
    } else {
        parameters.swapEffect = D3D9_SWAP_DISCARD;
        parameters.backBufferCount = 1;
        // With a single back buffer, this path limits frame latency whether V-sync is on or off;
        // the flip path above does not.
        parameters.limitFrameLatency = true;
        if (vsyncEnabled) {
            parameters.presentationInterval = D3D9_PRESENT_INTERVAL_ONE;
            parameters.blockingVsync = true;
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "V-Sync enabled");
        } else {
            parameters.presentationInterval = D3D9_PRESENT_INTERVAL_IMMEDIATE;
            parameters.blockingVsync = false;
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "V-Sync disabled in tearing mode");
        }
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Windowed: %d | Present Interval: %x",
                parameters.windowed ? 1 : 0, parameters.presentationInterval);
    return parameters;
}

uint32_t dxva2BehaviourFlags(uint32_t deviceCaps) {
    // Direct3D 9 wants exactly one vertex-processing mode at device creation, so each branch adds
    // one of them. The multithreaded flag is set in both.
    if ((deviceCaps & D3D9_CAPS_HW_TRANSFORM_AND_LIGHT) != 0) {
        return D3D9_CREATE_MULTITHREADED | D3D9_CREATE_HARDWARE_VERTEX_PROCESSING;
    }
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "No hardware vertex processing support!");
    return D3D9_CREATE_MULTITHREADED | D3D9_CREATE_SOFTWARE_VERTEX_PROCESSING;
}

// Takes the blockingVsync chosen by dxva2PresentParameters. With it set, Present is told not to
// wait, so a busy device is reported to the caller, who has to handle that answer.
uint32_t dxva2PresentFlags(bool blockingVsync) {
    return blockingVsync ? uint32_t(D3D9_PRESENT_DO_NOT_WAIT) : 0;
}

Dxva2ExtendedFormat dxva2ExtendedFormat(AVChromaLocation location, bool fullRange, int colorspace,
                                        AVColorPrimaries primaries, AVColorTransferCharacteristic transfer) {
    Dxva2ExtendedFormat format;
    format.sampleFormat = Dxva2SampleFormat::ProgressiveFrame;

    // The three sitings with a DXVA2 counterpart are translated; others, unspecified among them,
    // become unknown and leave the choice to the driver.
    switch (location) {
    case AVCHROMA_LOC_LEFT:
        format.chromaSubsampling = DXVA2_CHROMA_PROGRESSIVE | DXVA2_CHROMA_MPEG2;
        break;
    case AVCHROMA_LOC_CENTER:
        format.chromaSubsampling = DXVA2_CHROMA_PROGRESSIVE | DXVA2_CHROMA_MPEG1;
        break;
    case AVCHROMA_LOC_TOPLEFT:
        format.chromaSubsampling = DXVA2_CHROMA_PROGRESSIVE | DXVA2_CHROMA_DV_PAL;
        break;
    default:
        format.chromaSubsampling = DXVA2_CHROMA_UNKNOWN;
        break;
    }

    format.nominalRange = fullRange ? Dxva2NominalRange::Full0To255 : Dxva2NominalRange::Limited16To235;
    // Only BT.601 and BT.709 are named here; BT.2020 falls through to unknown.
    format.transferMatrix = colorspace == COLORSPACE_REC_601   ? Dxva2TransferMatrix::Bt601
                            : colorspace == COLORSPACE_REC_709 ? Dxva2TransferMatrix::Bt709
                                                               : Dxva2TransferMatrix::Unknown;
    format.lighting = Dxva2Lighting::Unknown;

    switch (primaries) {
    case AVCOL_PRI_BT709:
        format.primaries = Dxva2Primaries::Bt709;
        break;
    case AVCOL_PRI_BT470M:
        format.primaries = Dxva2Primaries::Bt470SystemM;
        break;
    case AVCOL_PRI_BT470BG:
        format.primaries = Dxva2Primaries::Bt470SystemBG;
        break;
    case AVCOL_PRI_SMPTE170M:
        format.primaries = Dxva2Primaries::Smpte170M;
        break;
    case AVCOL_PRI_SMPTE240M:
        format.primaries = Dxva2Primaries::Smpte240M;
        break;
    default:
        format.primaries = Dxva2Primaries::Unknown;
        break;
    }

    switch (transfer) {
    case AVCOL_TRC_BT709:
    // SMPTE 170M defines the same transfer curve as BT.709, so the two share a value.
    case AVCOL_TRC_SMPTE170M:
        format.transferFunction = Dxva2TransferFunction::Bt709;
        break;
    case AVCOL_TRC_GAMMA22:
        format.transferFunction = Dxva2TransferFunction::Gamma22;
        break;
    case AVCOL_TRC_GAMMA28:
        format.transferFunction = Dxva2TransferFunction::Gamma28;
        break;
    case AVCOL_TRC_SMPTE240M:
        format.transferFunction = Dxva2TransferFunction::Smpte240M;
        break;
    case AVCOL_TRC_LINEAR:
        format.transferFunction = Dxva2TransferFunction::Linear;
        break;
    case AVCOL_TRC_IEC61966_2_1:
        format.transferFunction = Dxva2TransferFunction::Srgb;
        break;
    default:
        format.transferFunction = Dxva2TransferFunction::Unknown;
        break;
    }
    return format;
}

Dxva2ExtendedFormat dxva2DestinationFormat(const Dxva2ExtendedFormat& frameFormat, int quirks) {
    // With the quirk set, the destination repeats the frame's colour fields. Otherwise only the
    // progressive sample format is filled in and the rest stays at its defaults.
    if ((quirks & DXVA2_QUIRK_SET_DEST_FORMAT) != 0) {
        return frameFormat;
    }
    Dxva2ExtendedFormat progressiveOnly;
    progressiveOnly.sampleFormat = Dxva2SampleFormat::ProgressiveFrame;
    return progressiveOnly;
}

// Follows the quirks already chosen: an Intel GPU with a 4:2:0 stream gets BT.601, a recent AMD
// driver BT.709. dxva2ExtendedFormat has a transfer matrix for both answers.
int dxva2StreamColorspace(int quirks) {
    return (quirks & DXVA2_QUIRK_NO_VP) != 0 ? COLORSPACE_REC_601 : COLORSPACE_REC_709;
}

int dxva2StreamColorRange() {
    return COLOR_RANGE_LIMITED;
}

std::array<Dxva2OverlayVertex, 4> dxva2OverlayQuad(Overlay::OverlayKind kind, int width, int height,
                                                   int displayHeight) {
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
    // with pixels and keeps the text sharp. y counts downwards: a status surface 200 by 40 on a
    // display 1080 high spans 1039.5 to 1079.5, and x runs from -0.5 to 199.5.
    const float top = static_cast<float>(kind == Overlay::OVERLAY_STATUS ? displayHeight - height : 0) - 0.5f;
    const float left = -0.5f;
    const float bottom = top + static_cast<float>(height);
    const float right = left + static_cast<float>(width);
    // The corners run around the rectangle: top left, bottom left, bottom right, top right. That
    // order suits a triangle fan; drawn as a strip it would leave part of the quad uncovered.
    return {{{left, top, 0.0f, 1.0f, 0.0f, 0.0f},
             {left, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
             {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
             {right, top, 0.0f, 1.0f, 1.0f, 0.0f}}};
}

Dxva2SampleClock::Times Dxva2SampleClock::next() {
    // With the counter at 7 this answers 7, 8 and 7 and leaves 8 behind, so each frame's span
    // begins where the previous one ended and no two frames share a start.
    const Times times = {counter, counter + 1, counter};
    counter++;
    return times;
}
