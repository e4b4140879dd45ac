#pragma once

// What the Direct3D 11 renderer decides while it sets up, from plain values: its environment
// switches, which adapter it takes, shared or separate devices, bind or copy access to the decoder's
// textures, the decode profile of a video format, the hardware block list, its interface answers, the
// frame pool size and the view formats. The device calls themselves belong to the Windows build.
#include "Direct3DValues.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The environment switches, read once per initialize.
struct D3d11Switches {
    bool disabled = false;      // "D3D11VA_ENABLED" is exactly "0"
    bool allowOldIntel = false; // "D3D11VA_ENABLED" holds a non-zero integer
    std::optional<bool> debugLayer;
    std::optional<bool> forceSeparateDevices;
    std::optional<bool> forceBind;

    static D3d11Switches fromEnvironment();
};

// True when the renderer is switched off, with its log line.
bool d3d11DisabledByEnvironment(const D3d11Switches& switches);
// Whether to ask for the debug layer, with the override warning when the switch is set.
bool d3d11WantsDebugLayer(const D3d11Switches& switches);

// What the adapter and its render device report.
struct D3d11AdapterInfo {
    int index = 0;
    std::string description; // UTF-8
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    DriverVersion driverVersion;
    uint32_t flags = 0;             // DxgiAdapterFlag bits
    std::optional<uint32_t> flags3; // DxgiAdapterFlag3 bits; empty when the query failed
    uint32_t featureLevel = 0;      // the level the render device reached
    bool extendedResourceSharing = false;
    std::optional<uint32_t> pixelShaderMinPrecision; // empty when the query failed
};

// "Detected GPU %d: %S (%x:%x) (driver: %u.%u.%u.%u)".
void logDetectedD3d11Adapter(const D3d11AdapterInfo& adapter);

enum class D3d11AdapterVerdict {
    Skip,           // a software adapter: passed over silently
    RejectOldIntel, // an Intel adapter at feature level 11.0, with its warning
    Use,
};
// Whether the adapter is tried; Use also counts it among the feature-level-11 adapters.
D3d11AdapterVerdict judgeD3d11Adapter(const D3d11AdapterInfo& adapter, const D3d11Switches& switches);

enum FenceSupport { FENCES_UNSUPPORTED = 0, FENCES_NON_MONITORED = 1, FENCES_MONITORED = 2 };
int d3d11FenceSupport(const std::optional<uint32_t>& flags3);

// The vendor rule for separate decode and render devices.
bool d3d11VendorAllowsSeparateDevices(const D3d11AdapterInfo& adapter);

struct D3d11DevicePlan {
    int fenceSupport = FENCES_UNSUPPORTED;
    bool separateDevices = false;
    bool bindDecoderTexture = false;
};
// The device mode and texture access for the adapter, with their log lines. openDecodeDevice is
// called only when separate devices are tried and fences are supported; false falls back to shared.
D3d11DevicePlan planD3d11Devices(const D3d11AdapterInfo& adapter, const D3d11Switches& switches,
                                 const std::function<bool()>& openDecodeDevice);

// How tryAdapter ended for one index.
enum class AdapterAttempt { Missing, Failed, Succeeded };
// SDL's adapter first, then 0, 1, 2, ... skipping it, until one succeeds (its index) or an index has
// no adapter (-1).
int searchD3d11Adapters(int sdlAdapterIndex, const std::function<AdapterAttempt(int index)>& tryAdapter);

enum class D3d11DecodeProfile {
    H264VldNoFgt,
    HevcVldMain,
    HevcVldMain10,
    HevcMain444_8Bit,  // {4008018F-F537-4B36-98CF-61AF8A2C1A33}
    HevcMain444_10Bit, // {0DABEFFA-4458-4602-BC03-0795659D617C}
    Av1VldProfile0,
    Av1VldProfile1,
};
struct D3d11DecodeProfileRow {
    int videoFormat;
    D3d11DecodeProfile profile;
    DxgiFormat outputFormat;
    const char* noProfileText;
    const char* noFormatText;
};
// The row of the video format; null for formats without one (VFMT_H264_444 among them).
const D3d11DecodeProfileRow* d3d11DecodeProfileFor(int videoFormat);

enum class DecodeSupport { NoProfile, NoOutputFormat, Supported };
// The decode-support check: the profile row, what the video device answers for it (asked only when
// there is a row) and the block list. Logs the row's texts as errors.
bool checkD3d11DecodeSupport(uint32_t vendorId, uint32_t deviceId, int videoFormat,
                             const std::function<DecodeSupport(const D3d11DecodeProfileRow&)>& ask);

// The hardware block list, shared with the DXVA2 renderer; logs when it blocks.
bool isDecodeBlocked(uint32_t vendorId, uint32_t deviceId, int videoFormat);

// failureReason after a failed initialize.
int d3d11FailureReason(int featureLevel11Adapters, int codecAdapters, int videoFormat);
// attributes() for the window's SDL flags.
int d3d11Attributes(uint32_t windowFlags);
// True when the window's SDL flags mean exclusive full screen (not full screen on the desktop).
bool isExclusiveFullScreen(uint32_t windowFlags);

// Step 8 of initialize: true when this pass leaves exclusive full screen without tearing to DXVA2,
// with its warning.
bool d3d11DefersFullScreenToDxva2(int selectionPass, bool vsyncEnabled, bool tearingAllowed, int videoFormat,
                                  uint32_t windowFlags);

// The frame pool's size from FFmpeg's initial size.
int d3d11FramePoolSize(int initialPoolSize);
// The shader-resource view formats per plane of a stream's decoder texture (one for 4:4:4).
std::vector<DxgiFormat> d3d11ViewFormats(int videoFormat);
