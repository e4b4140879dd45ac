/*
 * Decides how Direct3D 11 decoding is set up, working from plain values and taking the device
 * calls as callbacks. Switches read from the environment override the default choices. An adapter
 * is judged by judgeD3d11Adapter, planD3d11Devices picks shared or separate devices and bind or
 * copy access, and checkD3d11DecodeSupport joins the profile table, the device's answer and the
 * block list. searchD3d11Adapters supplies the order in which adapters are attempted. The
 * functions share no mutable state, so what one decides reaches another only through its
 * arguments.
 */
#include "D3D11VASetupRules.h"

#include "IFFmpegRenderer.h"
#include "StreamCore.h"

#include <QByteArray>
#include <QtGlobal>

#include <SDL.h>

namespace {

// Has three answers: empty when the variable is unset or not an integer, which leaves the default
// logic in charge; false for 0; true for other integers. An explicit 0 therefore forces an option
// off, which is not the same as leaving it unset.
std::optional<bool> integerSwitch(const char* name) {
    bool isInteger = false;
    const int value = qEnvironmentVariableIntValue(name, &isInteger);
    if (!isInteger) {
        return std::nullopt;
    }
    return value != 0;
}

const char* fenceSupportName(int fenceSupport) {
    switch (fenceSupport) {
    case FENCES_MONITORED:
        return "monitored";
    case FENCES_NON_MONITORED:
        return "non-monitored";
    default:
        return "unsupported";
    }
}

bool inRange(uint32_t value, uint32_t low, uint32_t high) {
    return value >= low && value <= high;
}

} // namespace

D3d11Switches D3d11Switches::fromEnvironment() {
    D3d11Switches switches;
    // One variable feeds two switches: "0" disables the renderer, "1" keeps it on and also admits
    // old Intel GPUs, and an unset or non-numeric value does neither. The text must match exactly,
    // so "00" does not disable anything.
    switches.disabled = qgetenv("D3D11VA_ENABLED") == "0";
    switches.allowOldIntel = integerSwitch("D3D11VA_ENABLED").value_or(false);
    switches.debugLayer = integerSwitch("D3D11VA_DEBUG_LAYER");
    switches.forceSeparateDevices = integerSwitch("D3D11VA_FORCE_SEPARATE_DEVICES");
    switches.forceBind = integerSwitch("D3D11VA_FORCE_BIND");
    return switches;
}

bool d3d11DisabledByEnvironment(const D3d11Switches& switches) {
    if (switches.disabled) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "D3D11VA is disabled by environment variable");
    }
    return switches.disabled;
}

bool d3d11WantsDebugLayer(const D3d11Switches& switches) {
    // Only an unset switch returns early; an explicit 0 still logs the override and then answers
    // false.
    if (!switches.debugLayer.has_value()) {
        return false;
    }
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                "Using D3D11VA_DEBUG_LAYER to override default debug layer behavior");
    return *switches.debugLayer;
}

void logDetectedD3d11Adapter(const D3d11AdapterInfo& adapter) {
    const uint16_t* version = adapter.driverVersion.fields;
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected GPU %d: %s (%x:%x) (driver: %u.%u.%u.%u)",
                adapter.index, adapter.description.c_str(), adapter.vendorId, adapter.deviceId, version[0],
                version[1], version[2], version[3]);
}

D3d11AdapterVerdict judgeD3d11Adapter(const D3d11AdapterInfo& adapter, const D3d11Switches& switches) {
    if ((adapter.flags & DXGI_ADAPTER_SOFTWARE) != 0) {
        return D3d11AdapterVerdict::Skip;
    }
    // The test is for equality with level 11.0, so an Intel GPU that reached 11.1 passes. The
    // level is the one the render device reached, so that device has to be created before the
    // adapter can be judged.
    if (adapter.vendorId == GPU_VENDOR_INTEL && adapter.featureLevel == D3D_LEVEL_11_0 &&
        !switches.allowOldIntel) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                    "Avoiding D3D11VA on old pre-FL11.1 Intel GPU. Set D3D11VA_ENABLED=1 to override.");
        return D3d11AdapterVerdict::RejectOldIntel;
    }
    return D3d11AdapterVerdict::Use;
}

// Monitored is tested first, so an adapter that reports both bits counts as monitored. A failed
// query counts as no fence support, which also rules out separate devices in planD3d11Devices.
int d3d11FenceSupport(const std::optional<uint32_t>& flags3) {
    if (!flags3.has_value()) {
        return FENCES_UNSUPPORTED;
    }
    if ((*flags3 & DXGI_ADAPTER_SUPPORTS_MONITORED_FENCES) != 0) {
        return FENCES_MONITORED;
    }
    if ((*flags3 & DXGI_ADAPTER_SUPPORTS_NON_MONITORED_FENCES) != 0) {
        return FENCES_NON_MONITORED;
    }
    return FENCES_UNSUPPORTED;
}

bool d3d11VendorAllowsSeparateDevices(const D3d11AdapterInfo& adapter) {
    switch (adapter.vendorId) {
    case GPU_VENDOR_INTEL:
    case GPU_VENDOR_NVDA:
        return true;
    case GPU_VENDOR_NVIDIA:
        // Only the first field of the driver version counts: 30.x passes and 29.x does not.
        return adapter.driverVersion.fields[0] >= 30;
    case GPU_VENDOR_AMD:
        // A failed precision query is treated like a missing 16-bit flag, and the adapter stays on
        // a shared device.
        return adapter.pixelShaderMinPrecision.has_value() &&
               (*adapter.pixelShaderMinPrecision & D3D11_MIN_PRECISION_16_BIT) != 0;
    default:
        return false;
    }
}

// openDecodeDevice stands last in the && chain below, so no second device is opened once the plan
// has ruled it out. Forcing separate devices on an adapter without fences thus still yields a
// shared device.
D3d11DevicePlan planD3d11Devices(const D3d11AdapterInfo& adapter, const D3d11Switches& switches,
                                 const std::function<bool()>& openDecodeDevice) {
    D3d11DevicePlan plan;
    plan.fenceSupport = d3d11FenceSupport(adapter.flags3);

    bool trySeparate = false;
    if (switches.forceSeparateDevices.has_value()) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                    "Using D3D11VA_FORCE_SEPARATE_DEVICES to override default logic");
        trySeparate = *switches.forceSeparateDevices;
    } else {
        // By default resource sharing, fences and the vendor rule must all agree. The forced
        // switch replaces the sharing and vendor conditions, but not the fence test that follows.
        trySeparate = adapter.extendedResourceSharing && plan.fenceSupport != FENCES_UNSUPPORTED &&
                      d3d11VendorAllowsSeparateDevices(adapter);
    }
    // A second device is useless without fences to order it against the render device.
    plan.separateDevices = trySeparate && plan.fenceSupport != FENCES_UNSUPPORTED && openDecodeDevice();

    if (switches.forceBind.has_value()) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                    "Using D3D11VA_FORCE_BIND to override default bind/copy logic");
        plan.bindDecoderTexture = *switches.forceBind;
    } else {
        // Reads separateDevices, so it must come after that decision: when the decode device fails
        // to open on a non-Intel adapter, access drops back to copy as well.
        plan.bindDecoderTexture = adapter.vendorId == GPU_VENDOR_INTEL || plan.separateDevices;
    }

    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Decoder texture access: %s (fence: %s)",
                plan.bindDecoderTexture ? "bind" : "copy", fenceSupportName(plan.fenceSupport));
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using %s device for decoding and rendering",
                plan.separateDevices ? "separate" : "shared");
    return plan;
}

// With SDL on adapter 1 the order is 1, 0, 2, 3 and so on. A Missing answer to the first try does
// not end the search, but inside the loop it marks the end of the list. The loop has no bound of
// its own, so tryAdapter must answer Missing past the last adapter.
int searchD3d11Adapters(int sdlAdapterIndex, const std::function<AdapterAttempt(int index)>& tryAdapter) {
    if (tryAdapter(sdlAdapterIndex) == AdapterAttempt::Succeeded) {
        return sdlAdapterIndex;
    }
    for (int index = 0;; index++) {
        if (index == sdlAdapterIndex) {
            continue;
        }
        switch (tryAdapter(index)) {
        case AdapterAttempt::Succeeded:
            return index;
        case AdapterAttempt::Missing:
            return -1;
        case AdapterAttempt::Failed:
            break;
        }
    }
}

const D3d11DecodeProfileRow* d3d11DecodeProfileFor(int videoFormat) {
    // AV1 uses one profile for both 8 and 10 bits and differs only in output format, while HEVC
    // has a profile per depth. A device therefore has to be asked about both columns.
    static const D3d11DecodeProfileRow rows[] = {
        {VFMT_H264, D3d11DecodeProfile::H264VldNoFgt, DxgiFormat::Nv12, "GPU doesn't support H.264 decoding",
         "GPU doesn't support H.264 decoding to NV12 format"},
        {VFMT_HEVC, D3d11DecodeProfile::HevcVldMain, DxgiFormat::Nv12, "GPU doesn't support HEVC decoding",
         "GPU doesn't support HEVC decoding to NV12 format"},
        {VFMT_HEVC_10BIT, D3d11DecodeProfile::HevcVldMain10, DxgiFormat::P010,
         "GPU doesn't support HEVC Main10 decoding",
         "GPU doesn't support HEVC Main10 decoding to P010 format"},
        {VFMT_HEVC_444, D3d11DecodeProfile::HevcMain444_8Bit, DxgiFormat::Ayuv,
         "GPU doesn't support HEVC Main 444 8-bit decoding via D3D11VA",
         "GPU doesn't support HEVC Main 444 8-bit decoding to AYUV format"},
        {VFMT_HEVC_444_10BIT, D3d11DecodeProfile::HevcMain444_10Bit, DxgiFormat::Y410,
         "GPU doesn't support HEVC Main 444 10-bit decoding via D3D11VA",
         "GPU doesn't support HEVC Main 444 10-bit decoding to Y410 format"},
        {VFMT_AV1, D3d11DecodeProfile::Av1VldProfile0, DxgiFormat::Nv12, "GPU doesn't support AV1 decoding",
         "GPU doesn't support AV1 decoding to NV12 format"},
        {VFMT_AV1_10BIT, D3d11DecodeProfile::Av1VldProfile0, DxgiFormat::P010,
         "GPU doesn't support AV1 Main 10-bit decoding",
         "GPU doesn't support AV1 Main 10-bit decoding to P010 format"},
        {VFMT_AV1_444, D3d11DecodeProfile::Av1VldProfile1, DxgiFormat::Ayuv,
         "GPU doesn't support AV1 High 444 8-bit decoding",
         "GPU doesn't support AV1 High 444 8-bit decoding to AYUV format"},
        {VFMT_AV1_444_10BIT, D3d11DecodeProfile::Av1VldProfile1, DxgiFormat::Y410,
         "GPU doesn't support AV1 High 444 10-bit decoding",
         "GPU doesn't support AV1 High 444 10-bit decoding to Y410 format"},
    };
    // The comparison is exact, so a value with several format bits set matches no row. The table
    // is static, which keeps the returned pointer valid after the call.
    for (const D3d11DecodeProfileRow& row : rows) {
        if (row.videoFormat == videoFormat) {
            return &row;
        }
    }
    return nullptr;
}

bool checkD3d11DecodeSupport(uint32_t vendorId, uint32_t deviceId, int videoFormat,
                             const std::function<DecodeSupport(const D3d11DecodeProfileRow&)>& ask) {
    const D3d11DecodeProfileRow* row = d3d11DecodeProfileFor(videoFormat);
    // A format without a row is refused before ask is called, and without a log line.
    if (row == nullptr) {
        return false;
    }
    switch (ask(*row)) {
    case DecodeSupport::NoProfile:
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "%s", row->noProfileText);
        return false;
    case DecodeSupport::NoOutputFormat:
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "%s", row->noFormatText);
        return false;
    case DecodeSupport::Supported:
        break;
    }
    // The block list comes last so that it can veto a format the device has just claimed to
    // support.
    return !isDecodeBlocked(vendorId, deviceId, videoFormat);
}

bool isDecodeBlocked(uint32_t vendorId, uint32_t deviceId, int videoFormat) {
    bool blocked = false;
    if (vendorId == GPU_VENDOR_INTEL) {
        // The low byte is masked away, so a whole family is matched at once: 0x0412 becomes 0x0400
        // and loses every format in VFMT_MASK_HEVC.
        switch (deviceId & 0xFF00) {
        case 0x0400:
        case 0x0A00:
        case 0x0D00:
        case 0x1600:
        case 0x2200:
            blocked = (videoFormat & VFMT_MASK_HEVC) != 0;
            break;
        case 0x1900:
            // Equality rather than a mask: this family loses only VFMT_HEVC_10BIT and keeps the
            // other HEVC formats.
            blocked = videoFormat == VFMT_HEVC_10BIT;
            break;
        default:
            break;
        }
    } else if (vendorId == GPU_VENDOR_NVIDIA) {
        // Both ends of each range are included: 0x1180 and 0x11FF are listed, 0x1200 is not. A
        // listed device loses only the HEVC formats.
        const bool listed = inRange(deviceId, 0x0FC0, 0x103F) || inRange(deviceId, 0x1180, 0x11FF) ||
                            inRange(deviceId, 0x1280, 0x12BF) || inRange(deviceId, 0x1340, 0x13FF) ||
                            inRange(deviceId, 0x1617, 0x161A) || deviceId == 0x1667 ||
                            inRange(deviceId, 0x17C0, 0x17FF);
        blocked = listed && (videoFormat & VFMT_MASK_HEVC) != 0;
    }
    if (blocked) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION,
                    "GPU decoding for format %x is blocked due to hardware limitations", videoFormat);
    }
    return blocked;
}

// Missing hardware support is reported only when some adapter was usable and none could decode the
// codec. Counts of 2 and 0 for a 4:2:0 stream give RF_NO_HW_SUPPORT; counts of 0 and 0, or a 4:4:4
// stream, give RF_NONE.
int d3d11FailureReason(int featureLevel11Adapters, int codecAdapters, int videoFormat) {
    if (featureLevel11Adapters > 0 && codecAdapters == 0 && (videoFormat & VFMT_MASK_444) == 0) {
        return RF_NO_HW_SUPPORT;
    }
    return RF_NONE;
}

// SDL's desktop full-screen value contains the plain full-screen bit plus one more, so testing
// that bit alone would accept both modes. Masking with the larger value and comparing with the
// smaller accepts only the exclusive one; an ordinary window gives 0 and fails.
bool isExclusiveFullScreen(uint32_t windowFlags) {
    return (windowFlags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
}

int d3d11Attributes(uint32_t windowFlags) {
    return RA_HDR | (isExclusiveFullScreen(windowFlags) ? RA_FORCE_PACING : 0);
}

bool d3d11DefersFullScreenToDxva2(int selectionPass, bool vsyncEnabled, bool tearingAllowed, int videoFormat,
                                  uint32_t windowFlags) {
    // Only pass 0 defers, so a later pass can still take this renderer. V-sync, tearing support or
    // a 10-bit stream each end the deferral too.
    if (vsyncEnabled || tearingAllowed || selectionPass != 0 || (videoFormat & VFMT_MASK_10BIT) != 0 ||
        !isExclusiveFullScreen(windowFlags)) {
        return false;
    }
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                "Defaulting to DXVA2 for FSE without DXGI_FEATURE_PRESENT_ALLOW_TEARING support");
    return true;
}

// Zero is passed through, because adding 3 would turn a pool with no preset size into one of three
// frames. A size of 17 becomes 20.
int d3d11FramePoolSize(int initialPoolSize) {
    return initialPoolSize != 0 ? initialPoolSize + 3 : 0;
}

// The order is the plane order: one-channel luma first, then two-channel interleaved chroma.
// Packed 4:4:4 textures hold all components in one plane and need a single view.
std::vector<DxgiFormat> d3d11ViewFormats(int videoFormat) {
    const bool tenBit = (videoFormat & VFMT_MASK_10BIT) != 0;
    if ((videoFormat & VFMT_MASK_444) != 0) {
        return {tenBit ? DxgiFormat::R10G10B10A2Unorm : DxgiFormat::R8G8B8A8Unorm};
    }
    if (tenBit) {
        // P010 stores each 10-bit sample in a 16-bit word, hence the 16-bit views.
        return {DxgiFormat::R16Unorm, DxgiFormat::R16G16Unorm};
    }
    return {DxgiFormat::R8Unorm, DxgiFormat::R8G8Unorm};
}
