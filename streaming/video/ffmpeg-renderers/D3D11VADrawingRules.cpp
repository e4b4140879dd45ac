/*
 * Turns plain stream, frame and window values into what a Direct3D 11 renderer hands to the API:
 * swap-chain settings, shader constants and vertex quads. On the colour path, the results of
 * computeColourConversion, chromaOffset and chromaTexMax meet in packCscConstants, which lays them
 * out for the pixel shader. Both quads go through quadFor, so video and overlays share one vertex
 * order and one flip of the texture rows. OutputColourSpace alone keeps state: the last transfer
 * characteristic it saw.
 */
#include "D3D11VADrawingRules.h"

#include "DisplayGeometry.h"
#include "IFFmpegRenderer.h"
#include "StreamCore.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <SDL.h>

namespace {

// Rows R, G, B; columns Y, Cb, Cr; before the range scales.
constexpr float kBt601[3][3] = {{1.0f, 0.0f, 1.402f}, {1.0f, -0.3441f, -0.7141f}, {1.0f, 1.772f, 0.0f}};
// The factors follow from the standard's luma weights: for BT.709, red takes 2 * (1 - 0.2126) =
// 1.5748 of Cr and blue 2 * (1 - 0.0722) = 1.8556 of Cb. They expect chroma centred on zero, which
// the offsets provide.
constexpr float kBt709[3][3] = {{1.0f, 0.0f, 1.5748f}, {1.0f, -0.1873f, -0.4681f}, {1.0f, 1.8556f, 0.0f}};
constexpr float kBt2020[3][3] = {{1.0f, 0.0f, 1.4746f}, {1.0f, -0.1646f, -0.5714f}, {1.0f, 1.8814f, 0.0f}};

// The rectangle's y counts upwards from the bottom of the display, so ndc.y is the lower edge and
// takes vMax, while the upper edge takes v = 0. Texture rows run downwards; without this swap the
// picture would be upside down.
Quad quadFor(const SDL_Rect& pixels, int displayWidth, int displayHeight, float uMax, float vMax) {
    SDL_FRect ndc;
    DisplayGeometry::toNormalizedDeviceCoordinates(pixels, ndc, displayWidth, displayHeight);
    return {{{ndc.x, ndc.y, 0.0f, vMax},
             {ndc.x, ndc.y + ndc.h, 0.0f, 0.0f},
             {ndc.x + ndc.w, ndc.y, uMax, vMax},
             {ndc.x + ndc.w, ndc.y + ndc.h, uMax, 0.0f}}};
}

} // namespace

D3d11SwapChainDescription describeD3d11SwapChain(int width, int height, int videoFormat,
                                                 bool tearingAllowed) {
    D3d11SwapChainDescription description;
    description.width = width;
    description.height = height;
    description.format =
        (videoFormat & VFMT_MASK_10BIT) != 0 ? DxgiFormat::R10G10B10A2Unorm : DxgiFormat::R8G8B8A8Unorm;
    // DXGI accepts the tearing flag at Present only on a swap chain created with tearing allowed,
    // so this function and d3d11PresentFlags must be given the same tearingAllowed.
    description.flags = tearingAllowed ? uint32_t(DXGI_SWAP_CHAIN_ALLOWS_TEARING) : 0;
    return description;
}

uint32_t d3d11PresentFlags(bool tearingAllowed) {
    return tearingAllowed ? uint32_t(DXGI_PRESENT_WITH_TEARING) : 0;
}

ColourConversion computeColourConversion(AVPixelFormat format, bool fullRange, int colorspace) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const int bits = descriptor != nullptr ? descriptor->comp[0].depth : 8;
    // The limited-range bounds are 8-bit values scaled up to the depth: at 10 bits shift is 4 and
    // max 1023, luma runs from 64 to 940, and yScale is 1023 / 876 = 1.168. The depth must be at
    // least 8.
    const double shift = static_cast<double>(1 << (bits - 8));
    const double max = static_cast<double>((1 << bits) - 1);
    const double mid = static_cast<double>(1 << (bits - 1));

    const double yMin = fullRange ? 0.0 : 16.0 * shift;
    const double yMax = fullRange ? max : 235.0 * shift;
    const double cMin = fullRange ? 0.0 : 16.0 * shift;
    const double cMax = fullRange ? max : 240.0 * shift;

    ColourConversion conversion;
    conversion.yScale = static_cast<float>(max / (yMax - yMin));
    conversion.cScale = static_cast<float>(max / (cMax - cMin));
    conversion.offsets[0] = static_cast<float>(yMin / max);
    // Chroma's zero point is the middle code for both ranges, 128 / 255 = 0.502 at 8 bits, so
    // neutral grey gets no tint.
    conversion.offsets[1] = static_cast<float>(mid / max);
    conversion.offsets[2] = static_cast<float>(mid / max);

    const float(*base)[3] = colorspace == COLORSPACE_REC_709    ? kBt709
                            : colorspace == COLORSPACE_REC_2020 ? kBt2020
                                                                : kBt601;
    for (int row = 0; row < 3; row++) {
        conversion.matrix[row][0] = base[row][0] * conversion.yScale;
        conversion.matrix[row][1] = base[row][1] * conversion.cScale;
        conversion.matrix[row][2] = base[row][2] * conversion.cScale;
    }
    return conversion;
}

TexturePoint chromaOffset(AVChromaLocation location, AVPixelFormat format, int poolWidth, int poolHeight) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (descriptor == nullptr) {
        return {};
    }
    TexturePoint offset;
    // The offsets start out in luma pixels. A left-sited sample lies half a pixel left of its
    // chroma texel's centre, so the lookup moves right by 0.5; in a pool 1920 wide that becomes
    // 0.5 / 1920 = 0.00026.
    switch (location) {
    case AVCHROMA_LOC_CENTER:
        offset = {0.0f, 0.0f};
        break;
    case AVCHROMA_LOC_TOPLEFT:
        offset = {0.5f, 0.5f};
        break;
    case AVCHROMA_LOC_TOP:
        offset = {0.0f, 0.5f};
        break;
    case AVCHROMA_LOC_BOTTOMLEFT:
        offset = {0.5f, -0.5f};
        break;
    case AVCHROMA_LOC_BOTTOM:
        offset = {0.0f, -0.5f};
        break;
    default: // left, unspecified and anything unlisted
        offset = {0.5f, 0.0f};
        break;
    }
    // Chroma at full resolution in a direction sits on the luma samples, so the shift in that
    // direction is dropped; 4:4:4 ends with none.
    if (descriptor->log2_chroma_w == 0) {
        offset.u = 0.0f;
    }
    if (descriptor->log2_chroma_h == 0) {
        offset.v = 0.0f;
    }
    offset.u /= static_cast<float>(poolWidth);
    offset.v /= static_cast<float>(poolHeight);
    return offset;
}

// With 1080 rows in a pool of 1088, v stops at 1079 / 1088 = 0.9917. That is the centre of the
// last 4:2:0 chroma row, so filtering at the edge does not blend in the pool's padding.
TexturePoint chromaTexMax(int frameWidth, int frameHeight, int poolWidth, int poolHeight) {
    TexturePoint texMax;
    texMax.u =
        frameWidth == poolWidth ? 1.0f : static_cast<float>(frameWidth - 1) / static_cast<float>(poolWidth);
    texMax.v = frameHeight == poolHeight
                   ? 1.0f
                   : static_cast<float>(frameHeight - 1) / static_cast<float>(poolHeight);
    return texMax;
}

CscConstantBuffer packCscConstants(const ColourConversion& conversion, TexturePoint offset,
                                   TexturePoint texMax) {
    // Zeroing first gives the padding, the fourth matrix column and the fourth offset, a defined
    // value; the loops below fill only three of each.
    CscConstantBuffer constants = {};
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++) {
            constants.cscMatrix[row][column] = conversion.matrix[row][column];
        }
        constants.offsets[row] = conversion.offsets[row];
    }
    constants.chromaOffset[0] = offset.u;
    constants.chromaOffset[1] = offset.v;
    constants.chromaTexMax[0] = texMax.u;
    constants.chromaTexMax[1] = texMax.v;
    return constants;
}

Quad d3d11VideoQuad(int frameWidth, int frameHeight, int poolWidth, int poolHeight, int displayWidth,
                    int displayHeight) {
    const SDL_Rect source = {0, 0, frameWidth, frameHeight};
    SDL_Rect destination = {0, 0, displayWidth, displayHeight};
    // Shrinks destination in place from the whole display to the fitted picture, so it has to run
    // before the quad is built.
    DisplayGeometry::scaleToFit(&source, &destination);
    const float uMax = static_cast<float>(frameWidth) / static_cast<float>(poolWidth);
    const float vMax = static_cast<float>(frameHeight) / static_cast<float>(poolHeight);
    return quadFor(destination, displayWidth, displayHeight, uMax, vMax);
}

Quad buildOverlayGeometry(Overlay::OverlayKind kind, int width, int height, int displayWidth,
                          int displayHeight) {
    // y counts from the bottom here: on a display 1080 high, a stats surface of 100 rows starts at
    // 980 and so touches the top edge.
    const SDL_Rect pixels = {0, kind == Overlay::OVERLAY_STATS ? displayHeight - height : 0, width, height};
    return quadFor(pixels, displayWidth, displayHeight, 1.0f, 1.0f);
}

VideoPixelShader chooseVideoPixelShader(int videoFormat, DxgiFormat textureFormat) {
    // A stream without a 4:4:4 bit takes this shader whatever the texture format; the format only
    // decides between the packed 4:4:4 layouts.
    if ((videoFormat & VFMT_MASK_444) == 0) {
        return VideoPixelShader::Yuv420;
    }
    switch (textureFormat) {
    case DxgiFormat::Ayuv:
        return VideoPixelShader::Ayuv;
    case DxgiFormat::Y410:
        return VideoPixelShader::Y410;
    default:
        return VideoPixelShader::None;
    }
}

std::optional<DxgiColourSpace> OutputColourSpace::update(AVColorTransferCharacteristic transfer) {
    // Since last starts as unspecified, leading frames without a transfer characteristic answer
    // nothing and the output keeps its colour space. A change between two non-PQ characteristics
    // does answer, with the same BT.709 space again.
    if (transfer == last) {
        return std::nullopt;
    }
    last = transfer;
    return transfer == AVCOL_TRC_SMPTE2084 ? DxgiColourSpace::RgbFullPqBt2020
                                           : DxgiColourSpace::RgbFullGamma22Bt709;
}

const char* dxgiColourSpaceName(DxgiColourSpace space) {
    return space == DxgiColourSpace::RgbFullPqBt2020 ? "DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020"
                                                     : "DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709";
}

// With 20 view pairs slice 19 passes and 20 fails; with no pairs every slice fails.
bool checkTextureIndex(uintptr_t sliceIndex, size_t viewPairs) {
    if (sliceIndex < viewPairs) {
        return true;
    }
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Unexpected texture index: %u",
                 static_cast<unsigned>(sliceIndex));
    return false;
}
