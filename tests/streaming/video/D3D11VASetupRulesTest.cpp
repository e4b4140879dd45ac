/*
 * Checks the decisions taken while a Direct3D 11 video renderer is set up: which adapter to use,
 * whether decoding gets its own device, whether decoder textures are bound or copied, and which
 * profiles and formats a stream needs. Hardware is replaced by hand-filled adapter descriptions
 * and by callbacks that answer in place of the driver. Environment switches are parsed first and
 * then handed to the adapter and device decisions, and the adapter search feeds counters from
 * which the failure reason is derived. Log lines are checked as well, so a test that counts
 * messages installs or clears the SDL log capture before the calls it measures.
 */
#include "D3D11VASetupRules.h"
#include "IFFmpegRenderer.h"

#include "ScopedEnvironment.h"
#include "SdlLogCapture.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a capable adapter: feature level 11.1, resource sharing and monitored fences. Tests start
// from it and weaken one property, so a changed verdict can be traced to that property. The pixel
// shader precision is not set here, and the AMD cases have to fill it in.
D3d11AdapterInfo adapter(uint32_t vendor, uint32_t device, uint64_t packedDriver) {
    D3d11AdapterInfo info;
    info.description = "Test GPU";
    info.vendorId = vendor;
    info.deviceId = device;
    info.driverVersion = DriverVersion::fromPacked(packedDriver);
    info.featureLevel = D3D_LEVEL_11_1;
    info.extendedResourceSharing = true;
    info.flags3 = DXGI_ADAPTER_SUPPORTS_MONITORED_FENCES;
    return info;
}

// Packs four 16-bit parts with the most significant first, so 31.0.15.3598 has 31 in the top 16
// bits. The parts are widened before shifting, because a shift by 32 or 48 does not fit in an int.
constexpr uint64_t version(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return (uint64_t(a) << 48) | (uint64_t(b) << 32) | (uint64_t(c) << 16) | d;
}

// The vendor together with feature level 11.0 is what gets this adapter rejected; the other
// capabilities are those of a good one.
D3d11AdapterInfo oldIntel() {
    D3d11AdapterInfo info = adapter(GPU_VENDOR_INTEL, 0x0166, version(10, 18, 10, 4358));
    info.featureLevel = D3D_LEVEL_11_0;
    return info;
}

// One variable answers two questions. Exactly "0" turns the renderer off, while a non-zero integer
// overrides the rejection of old Intel GPUs. Text that is neither changes nothing.
TEST(D3d11Switches, EnabledSwitch) {
    struct Case {
        const char* value;
        bool disabled;
        D3d11AdapterVerdict oldIntelVerdict;
    };
    const Case cases[] = {
        {nullptr, false, D3d11AdapterVerdict::RejectOldIntel},
        {"0", true, D3d11AdapterVerdict::RejectOldIntel},
        {"1", false, D3d11AdapterVerdict::Use},
        {"2", false, D3d11AdapterVerdict::Use},
        {"00", false, D3d11AdapterVerdict::RejectOldIntel}, // an integer 0, but not exactly "0"
        {"yes", false, D3d11AdapterVerdict::RejectOldIntel},
    };
    // A null value stands for an unset variable. The capture is installed again for each case so
    // that the count covers this case alone.
    for (const Case& c : cases) {
        twtest::ScopedEnvironment env("D3D11VA_ENABLED", c.value);
        twtest::SdlLogCapture::install();
        const D3d11Switches switches = D3d11Switches::fromEnvironment();
        const char* shown = c.value != nullptr ? c.value : "unset";
        EXPECT_EQ(d3d11DisabledByEnvironment(switches), c.disabled) << shown;
        EXPECT_EQ(twtest::SdlLogCapture::count("D3D11VA is disabled by environment variable"),
                  c.disabled ? 1 : 0)
            << shown;
        // The verdict for "0" is still RejectOldIntel: being disabled is a separate answer, and
        // the adapter check does not take it into account.
        EXPECT_EQ(judgeD3d11Adapter(oldIntel(), switches), c.oldIntelVerdict) << shown;
    }
}

// These switches have three states: on, off, and no value, which leaves the default logic in
// charge. "0x10" counts as 16 and so as on, while "on" is not an integer and is treated like an
// unset variable.
TEST(D3d11Switches, IntegerSwitchesCountOnlyWhenIntegers) {
    struct Case {
        const char* value;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {nullptr, std::nullopt}, {"1", true}, {"0", false}, {"0x10", true}, {"on", std::nullopt}};
    // All three variables get the same text at once, since they share one parsing rule.
    for (const Case& c : cases) {
        twtest::ScopedEnvironment debug("D3D11VA_DEBUG_LAYER", c.value);
        twtest::ScopedEnvironment separate("D3D11VA_FORCE_SEPARATE_DEVICES", c.value);
        twtest::ScopedEnvironment bind("D3D11VA_FORCE_BIND", c.value);
        twtest::SdlLogCapture::install();
        const D3d11Switches switches = D3d11Switches::fromEnvironment();
        const char* shown = c.value != nullptr ? c.value : "unset";
        EXPECT_EQ(switches.debugLayer, c.expected) << shown;
        EXPECT_EQ(switches.forceSeparateDevices, c.expected) << shown;
        EXPECT_EQ(switches.forceBind, c.expected) << shown;
        // Without a usable value the debug layer stays off. The override message depends on
        // whether a value was given, not on what it is, so "0" logs it too.
        EXPECT_EQ(d3d11WantsDebugLayer(switches), c.expected.value_or(false)) << shown;
        EXPECT_EQ(twtest::SdlLogCapture::count(
                      "Using D3D11VA_DEBUG_LAYER to override default debug layer behavior"),
                  c.expected.has_value() ? 1 : 0)
            << shown;
    }
}

// A software adapter is passed over without a word, whereas an old Intel GPU is rejected with a
// message that tells the user how to override it.
TEST(D3d11Adapters, SoftwareAndOldIntelAdapters) {
    twtest::SdlLogCapture::install();
    D3d11AdapterInfo software = adapter(0x1414, 0x8C, 0);
    software.flags = DXGI_ADAPTER_SOFTWARE;
    EXPECT_EQ(judgeD3d11Adapter(software, D3d11Switches{}), D3d11AdapterVerdict::Skip);
    EXPECT_TRUE(twtest::SdlLogCapture::messages().empty()) << twtest::SdlLogCapture::dump();

    EXPECT_EQ(judgeD3d11Adapter(oldIntel(), D3d11Switches{}), D3d11AdapterVerdict::RejectOldIntel);
    EXPECT_EQ(twtest::SdlLogCapture::count(
                  "Avoiding D3D11VA on old pre-FL11.1 Intel GPU. Set D3D11VA_ENABLED=1 to override."),
              1);
    // Feature level 11.0 only matters on Intel.
    D3d11AdapterInfo oldNvidia = adapter(GPU_VENDOR_NVIDIA, 0x1C82, version(31, 0, 15, 3598));
    oldNvidia.featureLevel = D3D_LEVEL_11_0;
    EXPECT_EQ(judgeD3d11Adapter(oldNvidia, D3d11Switches{}), D3d11AdapterVerdict::Use);
}

// Vendor and device are printed as lowercase hexadecimal, and the packed driver version is split
// back into its four decimal parts.
TEST(D3d11Adapters, DetectedLogLine) {
    twtest::SdlLogCapture::install();
    D3d11AdapterInfo info = adapter(GPU_VENDOR_INTEL, 0x3E92, version(26, 20, 100, 6911));
    info.index = 1;
    info.description = "Intel(R) UHD Graphics 630";
    logDetectedD3d11Adapter(info);
    EXPECT_EQ(twtest::SdlLogCapture::count("Detected GPU 1: Intel(R) UHD Graphics 630 (8086:3e92) (driver: "
                                           "26.20.100.6911)"),
              1)
        << twtest::SdlLogCapture::dump();
}

// Flags that could not be read count as no fence support. If both fence kinds are reported, the
// monitored one wins.
TEST(D3d11Adapters, FenceSupportFromFlags) {
    EXPECT_EQ(d3d11FenceSupport(std::nullopt), FENCES_UNSUPPORTED);
    EXPECT_EQ(d3d11FenceSupport(0u), FENCES_UNSUPPORTED);
    EXPECT_EQ(d3d11FenceSupport(uint32_t(DXGI_ADAPTER_SUPPORTS_NON_MONITORED_FENCES)), FENCES_NON_MONITORED);
    EXPECT_EQ(d3d11FenceSupport(uint32_t(DXGI_ADAPTER_SUPPORTS_MONITORED_FENCES |
                                         DXGI_ADAPTER_SUPPORTS_NON_MONITORED_FENCES)),
              FENCES_MONITORED);
}

// One row of the device planning table: the adapter and switches that go in, the answer of the
// simulated decode device, and the plan that should come out.
struct DeviceCase {
    const char* name;
    D3d11AdapterInfo adapter;
    D3d11Switches switches;
    bool decodeDeviceOpens;
    // Whether the plan should get as far as opening a decode device. It separates a plan that
    // ruled out two devices early from one that tried and failed, as both end with a shared
    // device.
    bool expectOpenAttempt;
    bool separate;
    bool bind;
};

// Sets only the two device overrides. std::nullopt leaves that decision to the default logic,
// which is not the same as forcing false.
D3d11Switches forcing(std::optional<bool> separate, std::optional<bool> bind) {
    D3d11Switches switches;
    switches.forceSeparateDevices = separate;
    switches.forceBind = bind;
    return switches;
}

// Most rows differ from a neighbour in one property, so they show what each vendor needs. The
// NVIDIA rows turn on the driver version, the AMD rows on 16-bit shader precision and the Intel
// rows on fences. An unlisted vendor gets the cautious plan, a shared device and a copy.
std::vector<DeviceCase> deviceCases() {
    D3d11AdapterInfo amd16 = adapter(GPU_VENDOR_AMD, 0x73BF, version(31, 0, 21001, 45002));
    amd16.pixelShaderMinPrecision = D3D11_MIN_PRECISION_16_BIT;
    D3d11AdapterInfo amdNo16 = amd16;
    amdNo16.pixelShaderMinPrecision = 0x1;
    D3d11AdapterInfo amdQueryFailed = amd16;
    // An empty value means that the precision query failed, which must lead to the same plan as a
    // GPU known to lack 16-bit precision.
    amdQueryFailed.pixelShaderMinPrecision.reset();
    D3d11AdapterInfo intelNoFences = adapter(GPU_VENDOR_INTEL, 0x3E92, version(26, 20, 100, 6911));
    // Zero flags mean that the query worked but reported no fences. Intel then keeps binding its
    // decoder texture and loses only the separate device.
    intelNoFences.flags3 = 0u;
    D3d11AdapterInfo nvidia31NoSharing = adapter(GPU_VENDOR_NVIDIA, 0x2484, version(31, 0, 15, 3598));
    // Without extended resource sharing two devices could not exchange textures, so this otherwise
    // capable adapter must not even try to open a second one.
    nvidia31NoSharing.extendedResourceSharing = false;
    const D3d11AdapterInfo nvidia27 = adapter(GPU_VENDOR_NVIDIA, 0x1C82, version(27, 21, 14, 5671));
    const D3d11AdapterInfo nvidia31 = adapter(GPU_VENDOR_NVIDIA, 0x2484, version(31, 0, 15, 3598));
    // After the switches come: the decode device opens, an open attempt is expected, separate
    // devices, bind. In the row where opening fails, binding is off as well, so the access mode
    // has to be decided after the fallback to one device. Forcing separate devices gets past the
    // driver version on NVIDIA but not past missing fences. Forcing bind or copy changes only the
    // last column.
    return {
        {"nvidia 27", nvidia27, {}, true, false, false, false},
        {"nvidia 31", nvidia31, {}, true, true, true, true},
        {"nvidia 31 without sharing", nvidia31NoSharing, {}, true, false, false, false},
        {"nvidia 31, decode device fails", nvidia31, {}, false, true, false, false},
        {"nvda", adapter(GPU_VENDOR_NVDA, 0x1, version(1, 0, 0, 0)), {}, true, true, true, true},
        {"amd 16-bit", amd16, {}, true, true, true, true},
        {"amd without 16-bit", amdNo16, {}, true, false, false, false},
        {"amd precision query failed", amdQueryFailed, {}, true, false, false, false},
        {"intel", adapter(GPU_VENDOR_INTEL, 0x3E92, version(26, 20, 100, 6911)), {}, true, true, true, true},
        {"intel without fences", intelNoFences, {}, true, false, false, true},
        {"other vendor", adapter(0x5143, 0x1, version(1, 0, 0, 0)), {}, true, false, false, false},
        {"forced separate without fences", intelNoFences, forcing(true, std::nullopt), true, false, false,
         true},
        {"forced separate on nvidia 27", nvidia27, forcing(true, std::nullopt), true, true, true, true},
        {"forced shared on nvidia 31", nvidia31, forcing(false, std::nullopt), true, false, false, false},
        {"forced bind on nvidia 27", nvidia27, forcing(std::nullopt, true), true, false, false, true},
        {"forced copy on intel", intelNoFences, forcing(std::nullopt, false), true, false, false, false},
    };
}

// The callback stands in for creating the decode device and records that it was called. Without
// that record, a plan that opens a device needlessly and then discards it would look correct.
TEST(D3d11Devices, ModeAndAccess) {
    for (const DeviceCase& c : deviceCases()) {
        bool attempted = false;
        const D3d11DevicePlan plan = planD3d11Devices(c.adapter, c.switches, [&] {
            attempted = true;
            return c.decodeDeviceOpens;
        });
        EXPECT_EQ(attempted, c.expectOpenAttempt) << c.name;
        EXPECT_EQ(plan.separateDevices, c.separate) << c.name;
        EXPECT_EQ(plan.bindDecoderTexture, c.bind) << c.name;
    }
}

// First the default plan for a capable adapter, then one with both switches forced to false. A
// switch forced to false still logs its override line, because it replaces the default logic just
// as true does.
TEST(D3d11Devices, LogLines) {
    twtest::SdlLogCapture::install();
    const D3d11AdapterInfo nvidia31 = adapter(GPU_VENDOR_NVIDIA, 0x2484, version(31, 0, 15, 3598));
    planD3d11Devices(nvidia31, D3d11Switches{}, [] { return true; });
    EXPECT_EQ(twtest::SdlLogCapture::count("Decoder texture access: bind (fence: monitored)"), 1);
    EXPECT_EQ(twtest::SdlLogCapture::count("Using separate device for decoding and rendering"), 1);

    // Emptied so that the counts below cover only the second plan.
    twtest::SdlLogCapture::clear();
    D3d11AdapterInfo nonMonitored = nvidia31;
    nonMonitored.flags3 = uint32_t(DXGI_ADAPTER_SUPPORTS_NON_MONITORED_FENCES);
    planD3d11Devices(nonMonitored, forcing(false, false), [] { return true; });
    EXPECT_EQ(twtest::SdlLogCapture::count("Using D3D11VA_FORCE_SEPARATE_DEVICES to override default logic"),
              1);
    EXPECT_EQ(twtest::SdlLogCapture::count("Using D3D11VA_FORCE_BIND to override default bind/copy logic"),
              1);
    EXPECT_EQ(twtest::SdlLogCapture::count("Decoder texture access: copy (fence: non-monitored)"), 1);
    EXPECT_EQ(twtest::SdlLogCapture::count("Using shared device for decoding and rendering"), 1)
        << twtest::SdlLogCapture::dump();
}

// A machine of adapters, each with its codec support, tried the way initialize does.
struct Machine {
    // Position in this list is the adapter index, and decodes must have an entry for each
    // position, since it is read with the same index.
    std::vector<D3d11AdapterInfo> adapters;
    std::vector<bool> decodes;
    // Counts adapters that passed the adapter check, whether or not they can decode the stream.
    // Together with codecAdapters it tells a missing codec from a missing usable GPU.
    int featureLevel11Adapters = 0;
    int codecAdapters = 0;
    // The indexes in the order they were asked for, including one past the end that finds no
    // adapter.
    std::vector<int> tried;

    // Returns the chosen index, or -1 when no adapter succeeds. The counters and the list of tried
    // indexes are not reset here, so a Machine should be used for one search only.
    int choose(int sdlIndex, int videoFormat) {
        return searchD3d11Adapters(sdlIndex, [&](int index) {
            tried.push_back(index);
            // Missing tells the search that the list has ended, while Failed lets it go on to the
            // next index.
            if (index >= static_cast<int>(adapters.size())) {
                return AdapterAttempt::Missing;
            }
            const D3d11AdapterInfo& info = adapters[index];
            // Checked before counting, so software adapters and old Intel GPUs do not add to the
            // feature level count and cannot influence the failure reason.
            if (judgeD3d11Adapter(info, D3d11Switches{}) != D3d11AdapterVerdict::Use) {
                return AdapterAttempt::Failed;
            }
            featureLevel11Adapters++;
            // The callback answers for the driver. checkD3d11DecodeSupport may refuse before
            // asking it, for a blocked device or a stream without a profile.
            const bool supported =
                checkD3d11DecodeSupport(info.vendorId, info.deviceId, videoFormat, [&](auto&) {
                    return decodes[index] ? DecodeSupport::Supported : DecodeSupport::NoProfile;
                });
            if (!supported) {
                return AdapterAttempt::Failed;
            }
            codecAdapters++;
            return AdapterAttempt::Succeeded;
        });
    }
};

// The tests that use it say it can decode, so when it is not chosen the reason is its software
// flag and not the codec.
D3d11AdapterInfo softwareAdapter() {
    D3d11AdapterInfo info = adapter(0x1414, 0x8C, 0);
    info.flags = DXGI_ADAPTER_SOFTWARE;
    return info;
}

// SDL's adapter 0 cannot decode AV1, so the search moves on and takes adapter 1. Adapter 2 is not
// asked, because the search stops at the first success.
TEST(D3d11Adapters, SearchFallsBackToAnotherHardwareAdapter) {
    Machine machine;
    machine.adapters = {adapter(GPU_VENDOR_NVIDIA, 0x1C82, version(31, 0, 15, 3598)),
                        adapter(GPU_VENDOR_INTEL, 0x3E92, version(26, 20, 100, 6911)), softwareAdapter()};
    machine.decodes = {false, true, true};
    EXPECT_EQ(machine.choose(0, VFMT_AV1), 1);
    EXPECT_EQ(machine.tried, (std::vector<int>{0, 1}));

    // SDL's index is tried first and skipped in the sweep; the software adapter is never taken.
    Machine softwareLast;
    softwareLast.adapters = {softwareAdapter(), adapter(GPU_VENDOR_NVIDIA, 0x1C82, version(31, 0, 15, 3598))};
    softwareLast.decodes = {true, false};
    // The order is 1, 0, 2: SDL's index fails on the codec, 0 is software, 1 is not repeated, and
    // 2 is past the end. The result is -1.
    EXPECT_EQ(softwareLast.choose(1, VFMT_HEVC), -1);
    EXPECT_EQ(softwareLast.tried, (std::vector<int>{1, 0, 2}));
}

// Here one usable GPU was found and none could decode. That is reported as missing hardware
// support for 4:2:0 streams, but 4:4:4 streams give no such reason.
TEST(D3d11Adapters, FailureReason) {
    struct Case {
        int videoFormat;
        int expected;
    };
    for (const Case c : {Case{VFMT_HEVC, RF_NO_HW_SUPPORT}, Case{VFMT_HEVC_444, RF_NONE},
                         Case{VFMT_H264_444, RF_NONE}, Case{VFMT_AV1_10BIT, RF_NO_HW_SUPPORT}}) {
        // A new Machine for each case, because the counters add up across searches.
        Machine machine;
        machine.adapters = {adapter(GPU_VENDOR_NVIDIA, 0x1C82, version(31, 0, 15, 3598)), softwareAdapter()};
        machine.decodes = {false, true};
        EXPECT_EQ(machine.choose(0, c.videoFormat), -1);
        EXPECT_EQ(d3d11FailureReason(machine.featureLevel11Adapters, machine.codecAdapters, c.videoFormat),
                  c.expected)
            << c.videoFormat;
    }
    // Without any feature-level-11 adapter nothing is concluded about the codec.
    Machine oldOnly;
    oldOnly.adapters = {oldIntel()};
    oldOnly.decodes = {false};
    // The only adapter is rejected before it is counted, so both counters stay at 0. No codec was
    // ever tested, and blaming the hardware would be a guess.
    EXPECT_EQ(oldOnly.choose(0, VFMT_HEVC), -1);
    EXPECT_EQ(d3d11FailureReason(oldOnly.featureLevel11Adapters, oldOnly.codecAdapters, VFMT_HEVC), RF_NONE);
}

// Each stream format maps to a decode profile and an output format. AV1 uses one profile for 8 and
// 10 bits, so there only the output format tells them apart, while HEVC has a profile for each
// depth.
TEST(D3d11DecodeProfiles, Table) {
    struct Case {
        int videoFormat;
        D3d11DecodeProfile profile;
        DxgiFormat output;
        // The two messages distinguish a GPU that lacks the profile from one that has it but
        // cannot write the needed output format.
        const char* noProfile;
        const char* noFormat;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        const D3d11DecodeProfileRow* row = d3d11DecodeProfileFor(c.videoFormat);
        // Fatal, because the row is dereferenced next.
        ASSERT_NE(row, nullptr) << c.videoFormat;
        EXPECT_EQ(row->profile, c.profile) << c.videoFormat;
        EXPECT_EQ(row->outputFormat, c.output) << c.videoFormat;
        // Both ways of failing are simulated. Each must make the check return false and log its
        // own message once.
        for (const DecodeSupport answer : {DecodeSupport::NoProfile, DecodeSupport::NoOutputFormat}) {
            twtest::SdlLogCapture::install();
            EXPECT_FALSE(checkD3d11DecodeSupport(GPU_VENDOR_AMD, 0x73BF, c.videoFormat,
                                                 [&](auto&) { return answer; }));
            const char* text = answer == DecodeSupport::NoProfile ? c.noProfile : c.noFormat;
            EXPECT_EQ(twtest::SdlLogCapture::count(text), 1) << twtest::SdlLogCapture::dump();
        }
        // The same device passes once the callback answers Supported, so the failures above came
        // from the answers and not from the block list.
        EXPECT_TRUE(checkD3d11DecodeSupport(GPU_VENDOR_AMD, 0x73BF, c.videoFormat,
                                            [](auto&) { return DecodeSupport::Supported; }));
    }
}

// H.264 4:4:4 has no row in the profile table. The check must then fail before it asks the driver,
// which the flag in the callback proves, and must log nothing.
TEST(D3d11DecodeProfiles, H264444FailsSilently) {
    twtest::SdlLogCapture::install();
    bool asked = false;
    EXPECT_EQ(d3d11DecodeProfileFor(VFMT_H264_444), nullptr);
    EXPECT_FALSE(checkD3d11DecodeSupport(GPU_VENDOR_AMD, 0x73BF, VFMT_H264_444, [&](auto&) {
        asked = true;
        return DecodeSupport::Supported;
    }));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(twtest::SdlLogCapture::messages().empty()) << twtest::SdlLogCapture::dump();
}

// The callback claims support, yet the check fails: the block list overrules the driver's answer,
// and the message names the format so that the refusal can be traced.
TEST(D3d11DecodeProfiles, BlockedHardwareFailsTheCheck) {
    twtest::SdlLogCapture::install();
    EXPECT_FALSE(checkD3d11DecodeSupport(GPU_VENDOR_INTEL, 0x1912, VFMT_HEVC_10BIT,
                                         [](auto&) { return DecodeSupport::Supported; }));
    EXPECT_EQ(
        twtest::SdlLogCapture::count("GPU decoding for format 200 is blocked due to hardware limitations"), 1)
        << twtest::SdlLogCapture::dump();
}

// The rows sit on both sides of the range limits where they can. For NVIDIA, 0x0FBF passes and
// 0x0FC0 is blocked, then 0x103F is blocked and 0x1040 passes. H.264 and AV1 pass even on devices
// that are blocked for HEVC.
TEST(D3d11DecodeProfiles, BlockList) {
    struct Case {
        uint32_t vendor;
        uint32_t device;
        int videoFormat;
        bool blocked;
    };
    // Some device numbers appear under two vendors, because a number means nothing without its
    // vendor: 0x1616 is blocked on Intel but not on NVIDIA, and 0x1667 on NVIDIA but not on AMD.
    // Intel 0x1912 is blocked for 10-bit HEVC alone, not for 8-bit or for 10-bit 4:4:4.
    const Case cases[] = {
        {GPU_VENDOR_INTEL, 0x1912, VFMT_HEVC_10BIT, true},
        {GPU_VENDOR_INTEL, 0x1912, VFMT_HEVC, false},
        {GPU_VENDOR_INTEL, 0x1912, VFMT_HEVC_444_10BIT, false},
        {GPU_VENDOR_INTEL, 0x0412, VFMT_HEVC, true},
        {GPU_VENDOR_INTEL, 0x0A16, VFMT_HEVC_444, true},
        {GPU_VENDOR_INTEL, 0x0D22, VFMT_HEVC_10BIT, true},
        {GPU_VENDOR_INTEL, 0x1616, VFMT_HEVC, true},
        {GPU_VENDOR_INTEL, 0x22B0, VFMT_HEVC, true},
        {GPU_VENDOR_INTEL, 0x1616, VFMT_H264, false},
        {GPU_VENDOR_INTEL, 0x1616, VFMT_AV1, false},
        {GPU_VENDOR_INTEL, 0x3E92, VFMT_HEVC, false},
        {GPU_VENDOR_NVIDIA, 0x0FBF, VFMT_HEVC, false},
        {GPU_VENDOR_NVIDIA, 0x0FC0, VFMT_HEVC, true},
        {GPU_VENDOR_NVIDIA, 0x103F, VFMT_HEVC_10BIT, true},
        {GPU_VENDOR_NVIDIA, 0x1040, VFMT_HEVC, false},
        {GPU_VENDOR_NVIDIA, 0x1180, VFMT_HEVC, true},
        {GPU_VENDOR_NVIDIA, 0x12BF, VFMT_HEVC, true},
        {GPU_VENDOR_NVIDIA, 0x12C0, VFMT_HEVC, false},
        {GPU_VENDOR_NVIDIA, 0x13FF, VFMT_HEVC, true},
        {GPU_VENDOR_NVIDIA, 0x1616, VFMT_HEVC, false},
        {GPU_VENDOR_NVIDIA, 0x1617, VFMT_HEVC, true},
        {GPU_VENDOR_NVIDIA, 0x161A, VFMT_HEVC, true},
        {GPU_VENDOR_NVIDIA, 0x1667, VFMT_HEVC, true},
        {GPU_VENDOR_NVIDIA, 0x1668, VFMT_HEVC, false},
        {GPU_VENDOR_NVIDIA, 0x17C0, VFMT_HEVC, true},
        {GPU_VENDOR_NVIDIA, 0x17FF, VFMT_HEVC, true},
        {GPU_VENDOR_NVIDIA, 0x1800, VFMT_HEVC, false},
        {GPU_VENDOR_NVIDIA, 0x0FC0, VFMT_H264, false},
        {GPU_VENDOR_NVIDIA, 0x0FC0, VFMT_AV1, false},
        {GPU_VENDOR_AMD, 0x1667, VFMT_HEVC, false},
    };
    for (const Case& c : cases) {
        // std::hex stays in force for the rest of the message, so the format is printed in
        // hexadecimal too.
        EXPECT_EQ(isDecodeBlocked(c.vendor, c.device, c.videoFormat), c.blocked)
            << std::hex << c.vendor << ":" << c.device << " format " << c.videoFormat;
    }
}

// SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit. Testing that single bit
// would take borderless full screen for exclusive and force pacing there as well, so the mode has
// to be compared under the wider mask. Unrelated flags such as SDL_WINDOW_SHOWN must not disturb
// the result.
TEST(D3d11Answers, Attributes) {
    EXPECT_EQ(d3d11Attributes(0), RA_HDR);
    EXPECT_EQ(d3d11Attributes(SDL_WINDOW_FULLSCREEN), RA_HDR | RA_FORCE_PACING);
    EXPECT_EQ(d3d11Attributes(SDL_WINDOW_FULLSCREEN_DESKTOP), RA_HDR);
    EXPECT_EQ(d3d11Attributes(SDL_WINDOW_FULLSCREEN | SDL_WINDOW_SHOWN), RA_HDR | RA_FORCE_PACING);
}

// Only the first row defers. It needs the first pass, no vsync, no tearing support, an 8-bit
// stream and exclusive full screen all at once, and the other rows break at least one of these. On
// the second pass the renderer no longer steps aside, so it remains available if DXVA2 was not
// usable.
TEST(D3d11Answers, ExclusiveFullScreenWithoutTearingGoesToDxva2) {
    struct Case {
        int pass;
        bool vsync;
        bool tearing;
        int videoFormat;
        uint32_t windowFlags;
        bool defers;
    };
    const Case cases[] = {
        {0, false, false, VFMT_HEVC, SDL_WINDOW_FULLSCREEN, true},
        {1, false, false, VFMT_HEVC, SDL_WINDOW_FULLSCREEN, false},
        {0, true, false, VFMT_HEVC, SDL_WINDOW_FULLSCREEN, false},
        {1, true, false, VFMT_HEVC, SDL_WINDOW_FULLSCREEN, false},
        {0, false, false, VFMT_HEVC_10BIT, SDL_WINDOW_FULLSCREEN, false},
        {0, false, true, VFMT_HEVC, SDL_WINDOW_FULLSCREEN, false},
        {0, false, false, VFMT_HEVC, SDL_WINDOW_FULLSCREEN_DESKTOP, false},
        {0, false, false, VFMT_HEVC, 0, false},
    };
    for (const Case& c : cases) {
        twtest::SdlLogCapture::install();
        EXPECT_EQ(d3d11DefersFullScreenToDxva2(c.pass, c.vsync, c.tearing, c.videoFormat, c.windowFlags),
                  c.defers)
            << "pass " << c.pass << " vsync " << c.vsync << " tearing " << c.tearing << " format "
            << c.videoFormat;
        // The message appears only when the renderer really defers, so the log explains the switch
        // and stays quiet otherwise.
        EXPECT_EQ(twtest::SdlLogCapture::count(
                      "Defaulting to DXVA2 for FSE without DXGI_FEATURE_PRESENT_ALLOW_TEARING support"),
                  c.defers ? 1 : 0);
    }
}

// A pool size of 0 stays 0 and is not padded, while a real size gets three more surfaces: 17
// becomes 20.
TEST(D3d11FramePool, SizeAndViewFormats) {
    EXPECT_EQ(d3d11FramePoolSize(0), 0);
    EXPECT_EQ(d3d11FramePoolSize(17), 20);

    using V = std::vector<DxgiFormat>;
    // The 4:2:0 textures need two views, a one-channel view for luma and a two-channel view for
    // chroma, with 16-bit channels for 10-bit streams. The 4:4:4 textures pack all components into
    // one pixel, so a single four-channel view is enough.
    EXPECT_EQ(d3d11ViewFormats(VFMT_H264), (V{DxgiFormat::R8Unorm, DxgiFormat::R8G8Unorm}));
    EXPECT_EQ(d3d11ViewFormats(VFMT_AV1), (V{DxgiFormat::R8Unorm, DxgiFormat::R8G8Unorm}));
    EXPECT_EQ(d3d11ViewFormats(VFMT_HEVC_10BIT), (V{DxgiFormat::R16Unorm, DxgiFormat::R16G16Unorm}));
    EXPECT_EQ(d3d11ViewFormats(VFMT_HEVC_444), (V{DxgiFormat::R8G8B8A8Unorm}));
    EXPECT_EQ(d3d11ViewFormats(VFMT_AV1_444_10BIT), (V{DxgiFormat::R10G10B10A2Unorm}));
}

} // namespace
