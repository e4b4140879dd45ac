/*
 * Checks the decisions behind DXVA2 decoding and presentation by feeding plain values to the rule
 * functions and comparing what they return: environment switches, driver quirks, the decoder
 * blocklist, presentation parameters, colour formats, overlay vertices and sample times. The
 * larger tests are tables whose rows go through one call per function under test. Log lines count
 * as results too, so SdlLogCapture::install() has to come right before the call being judged. Rows
 * that share a message expect a count of one apiece, which relies on install() starting an empty
 * capture.
 */
#include "DXVA2Rules.h"
#include "IFFmpegRenderer.h"

#include "ScopedEnvironment.h"
#include "SdlLogCapture.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

namespace {

// Builds an adapter from its ids and driver version, with a to d as the version parts from most to
// least significant. The two fixed strings are not filler: the blocklist test looks for "Test GPU"
// and "testdrv.dll" in the log, so changing them here breaks those expectations.
Dxva2AdapterIdentity identity(uint32_t vendor, uint32_t device, uint16_t a, uint16_t b, uint16_t c,
                              uint16_t d) {
    Dxva2AdapterIdentity adapter;
    adapter.description = "Test GPU";
    adapter.driver = "testdrv.dll";
    adapter.vendorId = vendor;
    adapter.deviceId = device;
    adapter.driverVersion.fields[0] = a;
    adapter.driverVersion.fields[1] = b;
    adapter.driverVersion.fields[2] = c;
    adapter.driverVersion.fields[3] = d;
    return adapter;
}

TEST(Dxva2Switches, Environment) {
    // One value goes into all three variables at once, and the columns record how differently the
    // three readers take it. A null value is the unset case.
    struct Case {
        const char* value;
        std::optional<int> quirks;
        bool disabled;
        bool blocklistOff;
    };
    // "0x3" gives 3, so the quirk reader accepts a hex prefix, while "true" is no number and gives
    // no override instead of 0. "01" reads as quirk value 1 yet leaves the blocklist on, so that
    // switch wants the text "1" and not a number equal to 1.
    const Case cases[] = {
        {nullptr, std::nullopt, false, false},
        {"1", 1, false, true},
        {"0", 0, true, false},
        {"0x3", 3, false, false},
        {"true", std::nullopt, false, false},
        {"01", 1, false, false},
    };
    for (const Case& c : cases) {
        // These must be named locals: a temporary would be destroyed at the end of its own
        // statement, before the readers below run.
        twtest::ScopedEnvironment quirks("DXVA2_QUIRK_FLAGS", c.value);
        twtest::ScopedEnvironment enabled("DXVA2_ENABLED", c.value);
        twtest::ScopedEnvironment blocklist("DXVA2_DISABLE_DECODER_BLACKLIST", c.value);
        twtest::SdlLogCapture::install();
        const char* shown = c.value != nullptr ? c.value : "unset";
        EXPECT_EQ(dxva2QuirkOverride(), c.quirks) << shown;
        EXPECT_EQ(dxva2DisabledByEnvironment(), c.disabled) << shown;
        // The line is logged by the dxva2DisabledByEnvironment() call just above, so a further
        // call to it between install() and this check could change the count.
        EXPECT_EQ(twtest::SdlLogCapture::count("DXVA2 is disabled by environment variable"),
                  c.disabled ? 1 : 0);
        EXPECT_EQ(dxva2BlocklistDisabled(), c.blocklistOff) << shown;
    }
}

TEST(Dxva2Quirks, OverrideAndDetection) {
    // The expected quirks are compared as a whole value, so an extra bit fails the row. A null
    // logLine means that nothing may be logged at all.
    struct Case {
        const char* name;
        std::optional<int> override;
        std::optional<Dxva2AdapterIdentity> adapter;
        int videoFormat;
        int quirks;
        const char* logLine;
    };
    const auto intel = identity(GPU_VENDOR_INTEL, 0x3E92, 26, 20, 100, 6911);
    const Case cases[] = {
        {"override 1", 1, identity(GPU_VENDOR_AMD, 0x73BF, 31, 0, 1, 1), VFMT_HEVC, DXVA2_QUIRK_NO_VP,
         "Using DXVA2 quirk override: 0x1"},
        {"override 0", 0, intel, VFMT_H264, 0, "Using DXVA2 quirk override: 0x0"},
        {"intel 4:2:0", std::nullopt, intel, VFMT_H264, DXVA2_QUIRK_NO_VP,
         "Avoiding IDirectXVideoProcessor API for YUV 4:2:0 on Intel GPU"},
        {"intel 4:4:4", std::nullopt, intel, VFMT_HEVC_444, 0, nullptr},
        {"qualcomm", std::nullopt, identity(GPU_VENDOR_QUALCOMM, 0x41333430, 27, 20, 1, 1), VFMT_HEVC_444,
         DXVA2_QUIRK_NO_VP, "Avoiding IDirectXVideoProcessor API on Qualcomm GPU"},
        {"amd 30.0.13999", std::nullopt, identity(GPU_VENDOR_AMD, 0x731F, 30, 0, 13999, 9000), VFMT_HEVC, 0,
         nullptr},
        {"amd 30.0.14000", std::nullopt, identity(GPU_VENDOR_AMD, 0x731F, 30, 0, 14000, 0), VFMT_HEVC,
         DXVA2_QUIRK_SET_DEST_FORMAT, "Using DestFormat quirk for recent AMD GPU driver"},
        {"amd 31.0.1", std::nullopt, identity(GPU_VENDOR_AMD, 0x73BF, 31, 0, 1, 1), VFMT_HEVC,
         DXVA2_QUIRK_SET_DEST_FORMAT, "Using DestFormat quirk for recent AMD GPU driver"},
        {"amd 30.1.0", std::nullopt, identity(GPU_VENDOR_AMD, 0x73BF, 30, 1, 0, 0), VFMT_HEVC,
         DXVA2_QUIRK_SET_DEST_FORMAT, "Using DestFormat quirk for recent AMD GPU driver"},
        {"amd 27.20.20000", std::nullopt, identity(GPU_VENDOR_AMD, 0x67DF, 27, 20, 20000, 0), VFMT_HEVC, 0,
         nullptr},
        {"nvidia", std::nullopt, identity(GPU_VENDOR_NVIDIA, 0x2484, 31, 0, 15, 3598), VFMT_H264, 0, nullptr},
        {"identity unreadable", std::nullopt, std::nullopt, VFMT_H264, 0, nullptr},
    };
    for (const Case& c : cases) {
        twtest::SdlLogCapture::install();
        // The second argument is the number of adapters. It stays at 1 here because 2 or more may
        // add the multi-GPU line, which would break the rows that expect an empty log.
        const int quirks = dxva2Quirks(c.override, 1, c.adapter, c.videoFormat);
        EXPECT_EQ(quirks, c.quirks) << c.name;
        if (c.logLine != nullptr) {
            EXPECT_EQ(twtest::SdlLogCapture::count(c.logLine), 1) << c.name << twtest::SdlLogCapture::dump();
        } else {
            EXPECT_TRUE(twtest::SdlLogCapture::messages().empty()) << c.name << twtest::SdlLogCapture::dump();
        }
    }
    // StretchRect streams report BT.601; the video processor's BT.709; both limited range.
    EXPECT_EQ(dxva2StreamColorspace(DXVA2_QUIRK_NO_VP), COLORSPACE_REC_601);
    EXPECT_EQ(dxva2StreamColorspace(DXVA2_QUIRK_SET_DEST_FORMAT), COLORSPACE_REC_709);
    EXPECT_EQ(dxva2StreamColorspace(0), COLORSPACE_REC_709);
    EXPECT_EQ(dxva2StreamColorRange(), COLOR_RANGE_LIMITED);

    twtest::SdlLogCapture::install();
    // Called for its log line, so the result is dropped. With neither an override nor an adapter,
    // the adapter count is the one input left that can explain the message.
    dxva2Quirks(std::nullopt, 2, std::nullopt, VFMT_H264);
    EXPECT_EQ(twtest::SdlLogCapture::count("Detected multi-GPU system with 2 GPUs"), 1);
}

TEST(Dxva2Blocklist, DeviceAndDriverRules) {
    // The driver warning has a column of its own because it does not imply a block: H.264 on the
    // bad Intel driver is still decoded, but the warning appears.
    struct Case {
        const char* name;
        bool disabled;
        std::optional<Dxva2AdapterIdentity> adapter;
        int videoFormat;
        bool blocked;
        bool buggyDriverLine;
    };
    // This driver sits on the edge of the rule: 20.19.15.4835 is refused for HEVC, and the next
    // build, 4836, is accepted.
    const auto intel4835 = identity(GPU_VENDOR_INTEL, 0x3E92, 20, 19, 15, 4835);
    // Two separate rules can block. The driver rule is tied to the vendor, since an NVIDIA adapter
    // with the same 20.19.15.4835 passes. The device rule ignores a newer driver: Intel 0x1912 is
    // blocked on 26.20.100.6911, without the driver warning. Switching the list off lifts the
    // block and silences the warning as well, and an unreadable adapter is let through.
    const Case cases[] = {
        {"intel 20.19.15.4835 HEVC", false, intel4835, VFMT_HEVC, true, true},
        {"intel 20.19.15.4835 HEVC 10-bit", false, intel4835, VFMT_HEVC_10BIT, true, true},
        {"intel 20.19.15.4835 H.264", false, intel4835, VFMT_H264, false, true},
        {"intel 20.19.15.4836", false, identity(GPU_VENDOR_INTEL, 0x3E92, 20, 19, 15, 4836), VFMT_HEVC, false,
         false},
        {"intel 26.20.100.6911", false, identity(GPU_VENDOR_INTEL, 0x3E92, 26, 20, 100, 6911), VFMT_HEVC,
         false, false},
        {"intel device 0x19xx", false, identity(GPU_VENDOR_INTEL, 0x1912, 26, 20, 100, 6911), VFMT_HEVC_10BIT,
         true, false},
        {"nvidia listed", false, identity(GPU_VENDOR_NVIDIA, 0x1180, 21, 21, 13, 4201), VFMT_HEVC, true,
         false},
        {"nvidia old driver numbers", false, identity(GPU_VENDOR_NVIDIA, 0x2484, 20, 19, 15, 4835), VFMT_HEVC,
         false, false},
        {"list disabled", true, intel4835, VFMT_HEVC, false, false},
        {"identity unreadable", false, std::nullopt, VFMT_HEVC, false, false},
    };
    for (const Case& c : cases) {
        twtest::SdlLogCapture::install();
        EXPECT_EQ(dxva2DecoderBlocked(c.disabled, c.adapter, c.videoFormat), c.blocked) << c.name;
        EXPECT_EQ(
            twtest::SdlLogCapture::count(
                "Detected buggy Intel GPU driver installed. Update your Intel GPU driver to enable HEVC!"),
            c.buggyDriverLine ? 1 : 0)
            << c.name;
        // The message has the format number in front of this text, so the table matches the part
        // common to all formats. The full line is checked once after the loop.
        EXPECT_EQ(twtest::SdlLogCapture::contains("is blocked due to hardware limitations"), c.blocked)
            << c.name;
        EXPECT_EQ(twtest::SdlLogCapture::count("DXVA2 decoder blacklist is disabled"), c.disabled ? 1 : 0)
            << c.name;
    }

    twtest::SdlLogCapture::install();
    dxva2DecoderBlocked(false, intel4835, VFMT_HEVC);
    // Vendor and device ids are printed in lower-case hex, so 0x3E92 becomes 3e92, while the four
    // driver version parts in the next line are decimal and joined by dots.
    EXPECT_EQ(twtest::SdlLogCapture::count("Detected GPU: Test GPU (8086:3e92)"), 1);
    EXPECT_EQ(twtest::SdlLogCapture::count("GPU driver: testdrv.dll 20.19.15.4835"), 1);
    EXPECT_EQ(
        twtest::SdlLogCapture::count("GPU decoding for format 100 is blocked due to hardware limitations"), 1)
        << twtest::SdlLogCapture::dump();
}

// The second argument says whether the device can use A2R10G10B10. An 8-bit stream passes without
// it, and a 10-bit stream is refused and logged. The empty-log check has to stay ahead of the
// refused call, because all three share one capture.
TEST(Dxva2Presentation, TenBitNeedsA2R10G10B10) {
    twtest::SdlLogCapture::install();
    EXPECT_TRUE(dxva2BackBufferFormatUsable(VFMT_HEVC, false));
    EXPECT_TRUE(dxva2BackBufferFormatUsable(VFMT_HEVC_10BIT, true));
    EXPECT_TRUE(twtest::SdlLogCapture::messages().empty());
    EXPECT_FALSE(dxva2BackBufferFormatUsable(VFMT_AV1_10BIT, false));
    EXPECT_EQ(twtest::SdlLogCapture::count("GPU/driver doesn't support A2R10G10B10"), 1);
}

TEST(Dxva2Presentation, ParametersByWindowStateCompositionAndVsync) {
    // Inputs come first, from videoFormat to vsync, followed by the expected parameters and the
    // mode line to find in the log. Height, refresh rate and display mode format have no column,
    // since the loop derives them from exclusive.
    struct Case {
        const char* name;
        int videoFormat;
        bool exclusive;
        bool composition;
        bool vsync;
        bool windowed;
        uint32_t swapEffect;
        unsigned backBuffers;
        uint32_t interval;
        bool blocking;
        bool limitLatency;
        uint32_t format;
        int width;
        const char* modeLine;
    };
    // Width, height, refresh rate and format of the display. These values differ from the 1280 x
    // 720 window passed below, so a result shows which of the two it was taken from.
    const Dxva2DisplayMode mode = {2560, 1440, 144, 22};
    // A composited window flips with an immediate interval whether or not vsync is on; vsync
    // changes just the buffer count, 3 with it and 4 without. In the other rows there is one
    // discard buffer, frame latency is limited and the interval follows vsync. Composition has no
    // say in exclusive mode. An exclusive 8-bit stream keeps the display's format 22, while a
    // 10-bit one replaces it with A2R10G10B10.
    const Case cases[] = {
        {"windowed dwm vsync", VFMT_H264, false, true, true, true, D3D9_SWAP_FLIPEX, 3,
         D3D9_PRESENT_INTERVAL_IMMEDIATE, false, false, D3D9_FORMAT_UNKNOWN, 1280,
         "Windowed mode with DWM running"},
        {"windowed dwm no vsync", VFMT_H264, false, true, false, true, D3D9_SWAP_FLIPEX, 4,
         D3D9_PRESENT_INTERVAL_IMMEDIATE, false, false, D3D9_FORMAT_UNKNOWN, 1280,
         "Windowed mode with DWM running"},
        {"windowed no dwm vsync", VFMT_H264, false, false, true, true, D3D9_SWAP_DISCARD, 1,
         D3D9_PRESENT_INTERVAL_ONE, true, true, D3D9_FORMAT_UNKNOWN, 1280, "V-Sync enabled"},
        {"windowed no dwm no vsync", VFMT_H264, false, false, false, true, D3D9_SWAP_DISCARD, 1,
         D3D9_PRESENT_INTERVAL_IMMEDIATE, false, true, D3D9_FORMAT_UNKNOWN, 1280,
         "V-Sync disabled in tearing mode"},
        {"exclusive vsync", VFMT_HEVC, true, true, true, false, D3D9_SWAP_DISCARD, 1,
         D3D9_PRESENT_INTERVAL_ONE, true, true, 22, 2560, "V-Sync enabled"},
        {"exclusive no vsync", VFMT_HEVC, true, true, false, false, D3D9_SWAP_DISCARD, 1,
         D3D9_PRESENT_INTERVAL_IMMEDIATE, false, true, 22, 2560, "V-Sync disabled in tearing mode"},
        {"exclusive 10-bit", VFMT_HEVC_10BIT, true, false, true, false, D3D9_SWAP_DISCARD, 1,
         D3D9_PRESENT_INTERVAL_ONE, true, true, D3D9_FORMAT_A2R10G10B10, 2560, "V-Sync enabled"},
    };
    for (const Case& c : cases) {
        twtest::SdlLogCapture::install();
        const Dxva2PresentParameters p =
            dxva2PresentParameters(c.videoFormat, c.exclusive, c.composition, c.vsync, mode, 1280, 720);
        EXPECT_EQ(p.windowed, c.windowed) << c.name;
        EXPECT_EQ(p.swapEffect, c.swapEffect) << c.name;
        EXPECT_EQ(p.backBufferCount, c.backBuffers) << c.name;
        EXPECT_EQ(p.presentationInterval, c.interval) << c.name;
        EXPECT_EQ(p.blockingVsync, c.blocking) << c.name;
        EXPECT_EQ(p.limitFrameLatency, c.limitLatency) << c.name;
        EXPECT_EQ(p.backBufferFormat, c.format) << c.name;
        EXPECT_EQ(p.backBufferWidth, c.width) << c.name;
        EXPECT_EQ(p.backBufferHeight, c.exclusive ? 1440 : 720) << c.name;
        // Direct3D 9 requires a refresh rate of 0 for a windowed swap chain, so the display's 144
        // may be passed on in exclusive mode alone.
        EXPECT_EQ(p.refreshRate, c.exclusive ? 144 : 0) << c.name;
        // In exclusive mode the display mode has to agree with the back buffer, so the 10-bit row
        // expects A2R10G10B10 here too and not the desktop's 22.
        EXPECT_EQ(p.displayModeFormat, c.exclusive ? c.format : uint32_t(D3D9_FORMAT_UNKNOWN)) << c.name;
        EXPECT_EQ(p.flags, uint32_t(D3D9_PRESENT_FLAG_VIDEO)) << c.name;
        // The present flags are worked out from the parameters just computed: a blocking vsync
        // goes with DO_NOT_WAIT, and the other rows present with no flags.
        EXPECT_EQ(dxva2PresentFlags(p.blockingVsync), c.blocking ? uint32_t(D3D9_PRESENT_DO_NOT_WAIT) : 0u)
            << c.name;
        EXPECT_EQ(twtest::SdlLogCapture::count(c.modeLine), 1) << c.name;
        // The fixed text takes 32 characters including the 0 or 1, and a 32-bit interval adds at
        // most 8 hex digits, so 64 bytes hold the longest line with its terminator.
        char summary[64];
        std::snprintf(summary, sizeof(summary), "Windowed: %d | Present Interval: %x", c.windowed ? 1 : 0,
                      c.interval);
        EXPECT_EQ(twtest::SdlLogCapture::count(summary), 1) << c.name << twtest::SdlLogCapture::dump();
    }
}

TEST(Dxva2Presentation, BehaviourFlags) {
    twtest::SdlLogCapture::install();
    // The unrelated bit 0x1 shows that the capability is tested by mask, not by comparing the
    // whole value. MULTITHREADED is expected with both kinds of vertex processing.
    EXPECT_EQ(dxva2BehaviourFlags(D3D9_CAPS_HW_TRANSFORM_AND_LIGHT | 0x1),
              uint32_t(D3D9_CREATE_MULTITHREADED | D3D9_CREATE_HARDWARE_VERTEX_PROCESSING));
    EXPECT_TRUE(twtest::SdlLogCapture::messages().empty());
    EXPECT_EQ(dxva2BehaviourFlags(0),
              uint32_t(D3D9_CREATE_MULTITHREADED | D3D9_CREATE_SOFTWARE_VERTEX_PROCESSING));
    EXPECT_EQ(twtest::SdlLogCapture::count("No hardware vertex processing support!"), 1);
}

TEST(Dxva2ExtendedFormat, Rows) {
    // The three tables in this test vary one argument at a time and hold the others fixed, so a
    // failing row points to one mapping. TOP and UNSPECIFIED both give 0.
    struct ChromaCase {
        AVChromaLocation location;
        uint32_t subsampling;
    };
    for (const ChromaCase c : {ChromaCase{AVCHROMA_LOC_LEFT, 0xD}, ChromaCase{AVCHROMA_LOC_CENTER, 0x9},
                               ChromaCase{AVCHROMA_LOC_TOPLEFT, 0xE}, ChromaCase{AVCHROMA_LOC_TOP, 0},
                               ChromaCase{AVCHROMA_LOC_UNSPECIFIED, 0}}) {
        EXPECT_EQ(
            dxva2ExtendedFormat(c.location, false, 0, AVCOL_PRI_BT709, AVCOL_TRC_BT709).chromaSubsampling,
            c.subsampling)
            << c.location;
    }

    // BT.2020 has to come out as Unknown and not as the nearest listed primaries.
    struct PrimariesCase {
        AVColorPrimaries primaries;
        Dxva2Primaries expected;
    };
    for (const PrimariesCase c : {PrimariesCase{AVCOL_PRI_BT709, Dxva2Primaries::Bt709},
                                  PrimariesCase{AVCOL_PRI_BT470M, Dxva2Primaries::Bt470SystemM},
                                  PrimariesCase{AVCOL_PRI_BT470BG, Dxva2Primaries::Bt470SystemBG},
                                  PrimariesCase{AVCOL_PRI_SMPTE170M, Dxva2Primaries::Smpte170M},
                                  PrimariesCase{AVCOL_PRI_SMPTE240M, Dxva2Primaries::Smpte240M},
                                  PrimariesCase{AVCOL_PRI_BT2020, Dxva2Primaries::Unknown}}) {
        EXPECT_EQ(dxva2ExtendedFormat(AVCHROMA_LOC_LEFT, false, 0, c.primaries, AVCOL_TRC_BT709).primaries,
                  c.expected)
            << c.primaries;
    }

    // BT.709 and SMPTE 170M share one transfer curve and so map to one value. SMPTE 2084 (PQ) maps
    // to Unknown.
    struct TransferCase {
        AVColorTransferCharacteristic transfer;
        Dxva2TransferFunction expected;
    };
    for (const TransferCase c : {TransferCase{AVCOL_TRC_BT709, Dxva2TransferFunction::Bt709},
                                 TransferCase{AVCOL_TRC_SMPTE170M, Dxva2TransferFunction::Bt709},
                                 TransferCase{AVCOL_TRC_GAMMA22, Dxva2TransferFunction::Gamma22},
                                 TransferCase{AVCOL_TRC_GAMMA28, Dxva2TransferFunction::Gamma28},
                                 TransferCase{AVCOL_TRC_SMPTE240M, Dxva2TransferFunction::Smpte240M},
                                 TransferCase{AVCOL_TRC_LINEAR, Dxva2TransferFunction::Linear},
                                 TransferCase{AVCOL_TRC_IEC61966_2_1, Dxva2TransferFunction::Srgb},
                                 TransferCase{AVCOL_TRC_SMPTE2084, Dxva2TransferFunction::Unknown}}) {
        EXPECT_EQ(
            dxva2ExtendedFormat(AVCHROMA_LOC_LEFT, false, 0, AVCOL_PRI_BT709, c.transfer).transferFunction,
            c.expected)
            << c.transfer;
    }

    const Dxva2ExtendedFormat full709 =
        dxva2ExtendedFormat(AVCHROMA_LOC_LEFT, true, COLORSPACE_REC_709, AVCOL_PRI_BT709, AVCOL_TRC_BT709);
    EXPECT_EQ(full709.sampleFormat, Dxva2SampleFormat::ProgressiveFrame);
    EXPECT_EQ(full709.nominalRange, Dxva2NominalRange::Full0To255);
    EXPECT_EQ(full709.transferMatrix, Dxva2TransferMatrix::Bt709);
    EXPECT_EQ(full709.lighting, Dxva2Lighting::Unknown);
    // The primaries stay BT.709 while the matrix becomes BT.601, so the matrix follows the colour
    // space argument and not the primaries. REC_2020 below gives an Unknown matrix.
    const Dxva2ExtendedFormat limited601 =
        dxva2ExtendedFormat(AVCHROMA_LOC_LEFT, false, COLORSPACE_REC_601, AVCOL_PRI_BT709, AVCOL_TRC_BT709);
    EXPECT_EQ(limited601.nominalRange, Dxva2NominalRange::Limited16To235);
    EXPECT_EQ(limited601.transferMatrix, Dxva2TransferMatrix::Bt601);
    EXPECT_EQ(
        dxva2ExtendedFormat(AVCHROMA_LOC_LEFT, false, COLORSPACE_REC_2020, AVCOL_PRI_BT709, AVCOL_TRC_BT709)
            .transferMatrix,
        Dxva2TransferMatrix::Unknown);

    // The blit's destination carries the colour fields only with the destination-format quirk.
    EXPECT_EQ(dxva2DestinationFormat(full709, DXVA2_QUIRK_SET_DEST_FORMAT), full709);
    // Everything but the sample format keeps its default, and the whole struct is compared, so one
    // colour field leaking through fails the check. The NO_VP case shows that the specific quirk
    // bit counts, not just a non-zero value.
    Dxva2ExtendedFormat progressiveOnly;
    progressiveOnly.sampleFormat = Dxva2SampleFormat::ProgressiveFrame;
    EXPECT_EQ(dxva2DestinationFormat(full709, 0), progressiveOnly);
    EXPECT_EQ(dxva2DestinationFormat(full709, DXVA2_QUIRK_NO_VP), progressiveOnly);
}

TEST(Dxva2Overlays, QuadCorners) {
    // A 300 x 50 surface on a 1280 x 720 back buffer, pixel edges moved by -0.5.
    const auto stats = dxva2OverlayQuad(Overlay::OVERLAY_STATS, 300, 50, 720);
    // Columns are x, y, z, rhw, u, v; rows run top left, bottom left, bottom right, top right. The
    // -0.5 lines texels up with Direct3D 9 pixel centres, so a width of 300 spans -0.5 to 299.5.
    const float statsExpected[4][6] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                                       {-0.5f, 49.5f, 0, 1, 0, 1},
                                       {299.5f, 49.5f, 0, 1, 1, 1},
                                       {299.5f, -0.5f, 0, 1, 1, 0}};
    const auto status = dxva2OverlayQuad(Overlay::OVERLAY_STATUS, 300, 50, 720);
    for (int i = 0; i < 4; i++) {
        const float* expected = statsExpected[i];
        EXPECT_FLOAT_EQ(stats[i].x, expected[0]) << i;
        EXPECT_FLOAT_EQ(stats[i].y, expected[1]) << i;
        EXPECT_FLOAT_EQ(stats[i].z, expected[2]) << i;
        EXPECT_FLOAT_EQ(stats[i].rhw, expected[3]) << i;
        EXPECT_FLOAT_EQ(stats[i].u, expected[4]) << i;
        EXPECT_FLOAT_EQ(stats[i].v, expected[5]) << i;
        EXPECT_FLOAT_EQ(status[i].x, expected[0]) << i;
        // The status overlay sits on the bottom edge: 720 - 50 = 670 is added to each y, giving
        // 669.5 to 719.5. Its x values match the stats overlay, as both start at the left edge.
        EXPECT_FLOAT_EQ(status[i].y, expected[1] + 670.0f) << i;
    }
}

// The clock keeps its own count from 0, and every next() uses up one frame: the first returns 0 to
// 1, the second 1 to 2. Intervals therefore meet without gaps, and a second call for the same
// frame would shift the later ones.
TEST(Dxva2Samples, ClockAdvancesOncePerFrame) {
    Dxva2SampleClock clock;
    for (int64_t frame = 0; frame < 3; frame++) {
        const Dxva2SampleClock::Times times = clock.next();
        EXPECT_EQ(times.start, frame);
        EXPECT_EQ(times.end, frame + 1);
        EXPECT_EQ(times.targetFrame, frame);
    }
}

} // namespace
