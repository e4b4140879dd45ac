#pragma once

// What the Direct3D 9Ex / DXVA2 renderer decides, from plain values: its quirk bits, the decoder
// block list, the back-buffer format of 10-bit streams, the presentation parameters, the extended
// format of a frame, its colour answers, the overlay quads and the sample clock of the video
// processor. The device calls themselves belong to the Windows build.
#include "Direct3DValues.h"
#include "OverlayRenderer.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum Dxva2Quirk {
    DXVA2_QUIRK_NO_VP = 0x1,           // StretchRect in place of the video processor
    DXVA2_QUIRK_SET_DEST_FORMAT = 0x2, // the blit's destination format carries the colour fields
};

// What the adapter identifier of the device says.
struct Dxva2AdapterIdentity {
    std::string description;
    std::string driver;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    DriverVersion driverVersion;
};

// "DXVA2_ENABLED" is exactly "0", with its log line.
bool dxva2DisabledByEnvironment();
// "DXVA2_QUIRK_FLAGS" when it holds an integer.
std::optional<int> dxva2QuirkOverride();
// "DXVA2_DISABLE_DECODER_BLACKLIST" is exactly "1".
bool dxva2BlocklistDisabled();

// The quirk bits: the override as it is (with its warning), else detected from the adapter count and
// identity (empty when it could not be read) for the stream's video format, with the log lines.
int dxva2Quirks(const std::optional<int>& override, int adapterCount,
                const std::optional<Dxva2AdapterIdentity>& adapter, int videoFormat);

// checkBlocklist: true when the decoder is blocked for the video format. An unreadable identity
// (empty) does not block.
bool dxva2DecoderBlocked(bool blocklistDisabled, const std::optional<Dxva2AdapterIdentity>& adapter,
                         int videoFormat);

// 10-bit streams need an A2R10G10B10 back buffer: false, with the warning, when the device lacks it.
bool dxva2BackBufferFormatUsable(int videoFormat, bool a2r10g10b10Supported);

struct Dxva2DisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
    uint32_t format = D3D9_FORMAT_UNKNOWN;
};
struct Dxva2PresentParameters {
    bool windowed = true;
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    int refreshRate = 0;
    uint32_t backBufferFormat = D3D9_FORMAT_UNKNOWN;
    uint32_t displayModeFormat = D3D9_FORMAT_UNKNOWN; // of the display mode handed to CreateDeviceEx
    unsigned backBufferCount = 1;
    uint32_t swapEffect = D3D9_SWAP_DISCARD;
    uint32_t presentationInterval = D3D9_PRESENT_INTERVAL_IMMEDIATE;
    uint32_t flags = D3D9_PRESENT_FLAG_VIDEO;
    bool blockingVsync = false;
    bool limitFrameLatency = true; // SetMaximumFrameLatency(1) after creation
};
// The presentation parameters by window state, composition and V-sync, with the log lines.
Dxva2PresentParameters dxva2PresentParameters(int videoFormat, bool exclusiveFullScreen,
                                              bool compositionEnabled, bool vsyncEnabled,
                                              const Dxva2DisplayMode& displayMode, int windowWidth,
                                              int windowHeight);
// CreateDeviceEx's behaviour flags for the device capabilities.
uint32_t dxva2BehaviourFlags(uint32_t deviceCaps);
// PresentEx's flags.
uint32_t dxva2PresentFlags(bool blockingVsync);

struct Dxva2ExtendedFormat {
    Dxva2SampleFormat sampleFormat = Dxva2SampleFormat::Unknown;
    uint32_t chromaSubsampling = DXVA2_CHROMA_UNKNOWN;
    Dxva2NominalRange nominalRange = Dxva2NominalRange::Unknown;
    Dxva2TransferMatrix transferMatrix = Dxva2TransferMatrix::Unknown;
    Dxva2Lighting lighting = Dxva2Lighting::Unknown;
    Dxva2Primaries primaries = Dxva2Primaries::Unknown;
    Dxva2TransferFunction transferFunction = Dxva2TransferFunction::Unknown;
    bool operator==(const Dxva2ExtendedFormat&) const = default;
};
// The frame's extended format from its tags and the renderer's frameIsFullRange and frameColorspace.
Dxva2ExtendedFormat dxva2ExtendedFormat(AVChromaLocation location, bool fullRange, int colorspace,
                                        AVColorPrimaries primaries, AVColorTransferCharacteristic transfer);
// The blit's destination format: the frame's with the destination-format quirk, else progressive only.
Dxva2ExtendedFormat dxva2DestinationFormat(const Dxva2ExtendedFormat& frameFormat, int quirks);

int dxva2StreamColorspace(int quirks);
int dxva2StreamColorRange();

// A pre-transformed overlay vertex (pixels, y downwards): 24 bytes.
struct Dxva2OverlayVertex {
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(Dxva2OverlayVertex) == 24);
// Stats at the top left, status at the bottom left; every edge moved by -0.5. Drawn as a fan.
std::array<Dxva2OverlayVertex, 4> dxva2OverlayQuad(Overlay::OverlayKind kind, int width, int height,
                                                   int displayHeight);

// The video processor's time stamps: each frame's sample spans [counter, counter + 1) and the
// target frame is the counter, which then advances.
class Dxva2SampleClock {
  public:
    struct Times {
        int64_t start;
        int64_t end;
        int64_t targetFrame;
    };
    Times next();

  private:
    int64_t counter = 0;
};
