#pragma once

// The Direct3D 11 renderer's per-frame decisions and maths from plain values: the swap-chain
// description, the colour-conversion constants of its pixel shaders, the video and overlay quads, the
// pixel shader for a stream, the output colour space and the slice-index check.
#include "Direct3DValues.h"
#include "OverlayRenderer.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct D3d11SwapChainDescription {
    int width = 0;
    int height = 0;
    DxgiFormat format = DxgiFormat::Unknown;
    bool stereo = false;
    unsigned sampleCount = 1;
    unsigned sampleQuality = 0;
    uint32_t bufferUsage = DXGI_USAGE_RENDER_TARGET;
    unsigned bufferCount = 5;
    uint32_t scaling = DXGI_SCALING_MODE_STRETCH;
    uint32_t swapEffect = DXGI_SWAP_FLIP_DISCARD;
    uint32_t alphaMode = 0; // unspecified
    uint32_t flags = 0;
};
// The swap chain for the window size and stream; tearing only when V-sync is off and supported.
D3d11SwapChainDescription describeD3d11SwapChain(int width, int height, int videoFormat, bool tearingAllowed);
// The Present flags.
uint32_t d3d11PresentFlags(bool tearingAllowed);

// The Y'CbCr to RGB conversion the pixel shaders apply: rgb = matrix * (ycbcr - offsets), with the
// range scales folded into the matrix columns.
struct ColourConversion {
    float matrix[3][3] = {}; // rows R, G, B; columns Y, Cb, Cr
    float offsets[3] = {};
    float yScale = 1.0f;
    float cScale = 1.0f;
};
// For the frame's software pixel format (8 bits without a descriptor), its range and its
// frameColorspace answer (COLORSPACE_REC_709, COLORSPACE_REC_2020, anything else BT.601).
ColourConversion computeColourConversion(AVPixelFormat format, bool fullRange, int colorspace);

struct TexturePoint {
    float u = 0.0f;
    float v = 0.0f;
};
// Where chroma samples sit relative to luma, in texture units of the frame pool.
TexturePoint chromaOffset(AVChromaLocation location, AVPixelFormat format, int poolWidth, int poolHeight);
// The largest chroma coordinate that stays inside the frame when the pool is larger.
TexturePoint chromaTexMax(int frameWidth, int frameHeight, int poolWidth, int poolHeight);

// The pixel-shader constant buffer, 80 bytes as the shaders read it.
struct CscConstantBuffer {
    float cscMatrix[3][4]; // each row padded to 16 bytes
    float offsets[4];
    float chromaOffset[2];
    float chromaTexMax[2];
};
static_assert(sizeof(CscConstantBuffer) == 80 && offsetof(CscConstantBuffer, offsets) == 48 &&
              offsetof(CscConstantBuffer, chromaOffset) == 64 &&
              offsetof(CscConstantBuffer, chromaTexMax) == 72);
CscConstantBuffer packCscConstants(const ColourConversion& conversion, TexturePoint offset,
                                   TexturePoint texMax);

// A quad vertex: normalised device position (y upwards), then texture coordinate; the order is
// bottom-left, top-left, bottom-right, top-right.
struct QuadVertex {
    float x, y, u, v;
};
static_assert(sizeof(QuadVertex) == 16);
using Quad = std::array<QuadVertex, 4>;

// The frame fitted into the display, sampling only the frame's part of the pool's texture.
Quad d3d11VideoQuad(int frameWidth, int frameHeight, int poolWidth, int poolHeight, int displayWidth,
                    int displayHeight);
// Stats at the top left, status at the bottom left, of the surface's size.
Quad buildOverlayGeometry(Overlay::OverlayKind kind, int width, int height, int displayWidth,
                          int displayHeight);

enum class VideoPixelShader { None = -1, Yuv420 = 0, Ayuv = 1, Y410 = 2 };
VideoPixelShader chooseVideoPixelShader(int videoFormat, DxgiFormat textureFormat);

// Follows the frames' transfer characteristic: answers the colour space to set when it changes.
class OutputColourSpace {
  public:
    std::optional<DxgiColourSpace> update(AVColorTransferCharacteristic transfer);

  private:
    AVColorTransferCharacteristic last = AVCOL_TRC_UNSPECIFIED;
};
// The name of a colour space in the SetColorSpace1 failure text.
const char* dxgiColourSpaceName(DxgiColourSpace space);

// True when the frame's array slice has a view pair; else logs and the video is skipped.
bool checkTextureIndex(uintptr_t sliceIndex, size_t viewPairs);
