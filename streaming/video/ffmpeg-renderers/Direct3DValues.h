#pragma once

// The DXGI, Direct3D 9/11 and DXVA2 values that the Direct3D renderers' rules decide between, as
// enums of our own with the numbers the Windows interfaces use, so that the rules build and are
// tested without any Windows header.
#include <cstdint>

// Texture, view and swap-chain formats.
enum class DxgiFormat : uint32_t {
    Unknown = 0,
    R10G10B10A2Unorm = 24,
    R8G8B8A8Unorm = 28,
    R16G16Unorm = 35,
    R8G8Unorm = 49,
    R16Unorm = 56,
    R8Unorm = 61,
    B8G8R8A8Unorm = 87,
    Ayuv = 100,
    Nv12 = 103,
    P010 = 104,
    Y410 = 107,
};

// Output colour spaces of a swap chain.
enum class DxgiColourSpace : uint32_t {
    RgbFullGamma22Bt709 = 0,
    RgbFullPqBt2020 = 12,
};

// Adapter description flags (first and third description generation).
enum DxgiAdapterFlag : uint32_t {
    DXGI_ADAPTER_SOFTWARE = 0x2,
};
enum DxgiAdapterFlag3 : uint32_t {
    DXGI_ADAPTER_SUPPORTS_MONITORED_FENCES = 0x8,
    DXGI_ADAPTER_SUPPORTS_NON_MONITORED_FENCES = 0x10,
};

// Swap-chain description and presentation values.
enum DxgiSwapChainValue : uint32_t {
    DXGI_USAGE_RENDER_TARGET = 0x20,
    DXGI_SCALING_MODE_STRETCH = 0,
    DXGI_SWAP_FLIP_DISCARD = 4,
    DXGI_SWAP_CHAIN_ALLOWS_TEARING = 0x800,
    DXGI_PRESENT_WITH_TEARING = 0x200,
};

// Direct3D feature levels.
enum D3dFeatureLevel : uint32_t {
    D3D_LEVEL_11_0 = 0xB000,
    D3D_LEVEL_11_1 = 0xB100,
};

// The 16-bit bit of the minimum-precision support answer.
constexpr uint32_t D3D11_MIN_PRECISION_16_BIT = 0x2;

// PCI vendor ids of the adapters the rules name.
enum GpuVendor : uint32_t {
    GPU_VENDOR_INTEL = 0x8086,
    GPU_VENDOR_NVIDIA = 0x10DE,
    GPU_VENDOR_AMD = 0x1002,
    GPU_VENDOR_NVDA = 0x4144564E, // the bytes "NVDA", lowest first
    GPU_VENDOR_QUALCOMM = 0x4D4F4351,
};

// Direct3D 9 presentation values.
enum D3d9Value : uint32_t {
    D3D9_FORMAT_UNKNOWN = 0,
    D3D9_FORMAT_A2R10G10B10 = 35,
    D3D9_SWAP_DISCARD = 1,
    D3D9_SWAP_FLIPEX = 5,
    D3D9_PRESENT_INTERVAL_ONE = 0x1,
    D3D9_PRESENT_INTERVAL_IMMEDIATE = 0x80000000,
    D3D9_PRESENT_FLAG_VIDEO = 0x10,
    D3D9_PRESENT_DO_NOT_WAIT = 0x1,
    D3D9_CREATE_MULTITHREADED = 0x4,
    D3D9_CREATE_SOFTWARE_VERTEX_PROCESSING = 0x20,
    D3D9_CREATE_HARDWARE_VERTEX_PROCESSING = 0x40,
    D3D9_CAPS_HW_TRANSFORM_AND_LIGHT = 0x10000,
};

// The fields of a DXVA2 extended format.
enum class Dxva2SampleFormat : uint32_t { Unknown = 0, ProgressiveFrame = 2 };
enum Dxva2ChromaSubsampling : uint32_t {
    DXVA2_CHROMA_UNKNOWN = 0,
    DXVA2_CHROMA_PROGRESSIVE = 0x8,
    DXVA2_CHROMA_MPEG2 = 0x5,  // horizontally cosited, vertically aligned planes
    DXVA2_CHROMA_MPEG1 = 0x1,  // vertically aligned planes
    DXVA2_CHROMA_DV_PAL = 0x6, // horizontally and vertically cosited
};
enum class Dxva2NominalRange : uint32_t { Unknown = 0, Full0To255 = 1, Limited16To235 = 2 };
enum class Dxva2TransferMatrix : uint32_t { Unknown = 0, Bt709 = 1, Bt601 = 2 };
enum class Dxva2Lighting : uint32_t { Unknown = 0 };
enum class Dxva2Primaries : uint32_t {
    Unknown = 0,
    Bt709 = 2,
    Bt470SystemM = 3,
    Bt470SystemBG = 4,
    Smpte170M = 5,
    Smpte240M = 6,
};
enum class Dxva2TransferFunction : uint32_t {
    Unknown = 0,
    Linear = 1,
    Gamma22 = 4,
    Bt709 = 5,
    Smpte240M = 6,
    Srgb = 7,
    Gamma28 = 8,
};

// A driver version as its four 16-bit fields, most significant first.
struct DriverVersion {
    uint16_t fields[4] = {0, 0, 0, 0};

    // From the 64-bit value the adapter reports.
    static DriverVersion fromPacked(uint64_t packed) {
        return {{static_cast<uint16_t>(packed >> 48), static_cast<uint16_t>(packed >> 32),
                 static_cast<uint16_t>(packed >> 16), static_cast<uint16_t>(packed)}};
    }
    // The high 32-bit word: the first two fields.
    uint32_t highWord() const { return (static_cast<uint32_t>(fields[0]) << 16) | fields[1]; }
};
