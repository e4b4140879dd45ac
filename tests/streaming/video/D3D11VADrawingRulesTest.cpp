/*
 * Checks the arithmetic and the choices behind drawing a decoded frame with Direct3D 11, without
 * opening a device or a window. The tests pass plain sizes, formats and enums to free functions
 * and compare the results with values worked out by hand; the colour conversion is also run
 * against swscale on the same pixels. Colour constants computed in one step are packed into the
 * shader's buffer in another, so the layout test builds on the conversion that the earlier tests
 * pin down. The tests share no state of their own apart from the captured SDL log, which the slice
 * index test installs before reading it.
 */
#include "D3D11VADrawingRules.h"
#include "IFFmpegRenderer.h"

#include "SdlLogCapture.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The back buffer format follows the bit depth of the stream, while the last argument affects only
// the flags. The sizes pass through unchanged.
TEST(D3d11SwapChain, Description) {
    const D3d11SwapChainDescription sdr = describeD3d11SwapChain(1280, 720, VFMT_HEVC, false);
    EXPECT_EQ(sdr.width, 1280);
    EXPECT_EQ(sdr.height, 720);
    EXPECT_EQ(sdr.format, DxgiFormat::R8G8B8A8Unorm);
    EXPECT_EQ(sdr.bufferCount, 5u);
    EXPECT_EQ(sdr.swapEffect, uint32_t(DXGI_SWAP_FLIP_DISCARD));
    EXPECT_EQ(sdr.bufferUsage, uint32_t(DXGI_USAGE_RENDER_TARGET));
    EXPECT_EQ(sdr.sampleCount, 1u);
    EXPECT_EQ(sdr.flags, 0u);
    EXPECT_EQ(d3d11PresentFlags(false), 0u);

    // Tearing needs two matching flags, one when the swap chain is created and one at each
    // present, so both are checked for true and for false. The 640 x 480 case below is 10-bit
    // without tearing, which shows that the 10-bit format does not depend on that argument.
    const D3d11SwapChainDescription hdr = describeD3d11SwapChain(3840, 2160, VFMT_AV1_10BIT, true);
    EXPECT_EQ(hdr.format, DxgiFormat::R10G10B10A2Unorm);
    EXPECT_EQ(hdr.flags, uint32_t(DXGI_SWAP_CHAIN_ALLOWS_TEARING));
    EXPECT_EQ(d3d11PresentFlags(true), uint32_t(DXGI_PRESENT_WITH_TEARING));
    EXPECT_EQ(describeD3d11SwapChain(640, 480, VFMT_HEVC_444_10BIT, false).format,
              DxgiFormat::R10G10B10A2Unorm);
}

// Limited range puts luma on 16 to 235 in 8 bits, a span of 219 codes, so the scale back to full
// range is 255 / 219. In 10 bits the span is 64 to 940, which gives 1023 / 876. Chroma spans 224
// and 896 codes.
TEST(D3d11ColourConversion, OffsetsAndScales) {
    struct Case {
        const char* name;
        AVPixelFormat format;
        bool full;
        int colorspace;
        float offsets[3];
        double yScale;
        double cScale;
        float crToRed; // the base matrix's Cr coefficient of R
    };
    // Neutral chroma is code 128 of 255 or 512 of 1023, slightly above one half, so the offsets
    // are written as exact fractions. Using 0.5 instead would tint greys. Full range drops the
    // luma offset and both scales but keeps the chroma offsets.
    const Case cases[] = {
        {"8-bit limited 709",
         AV_PIX_FMT_NV12,
         false,
         COLORSPACE_REC_709,
         {16 / 255.f, 128 / 255.f, 128 / 255.f},
         255.0 / 219,
         255.0 / 224,
         1.5748f},
        {"10-bit limited 2020",
         AV_PIX_FMT_P010,
         false,
         COLORSPACE_REC_2020,
         {64 / 1023.f, 512 / 1023.f, 512 / 1023.f},
         1023.0 / 876,
         1023.0 / 896,
         1.4746f},
        {"full 601", AV_PIX_FMT_NV12, true, COLORSPACE_REC_601, {0, 128 / 255.f, 128 / 255.f}, 1, 1, 1.402f},
        {"10-bit full 4:4:4",
         AV_PIX_FMT_YUV444P10,
         true,
         COLORSPACE_REC_709,
         {0, 512 / 1023.f, 512 / 1023.f},
         1,
         1,
         1.5748f},
        {"no descriptor: 8 bits, unknown matrix as 601",
         AV_PIX_FMT_NONE,
         false,
         7,
         {16 / 255.f, 128 / 255.f, 128 / 255.f},
         255.0 / 219,
         255.0 / 224,
         1.402f},
    };
    for (const Case& c : cases) {
        const ColourConversion conversion = computeColourConversion(c.format, c.full, c.colorspace);
        // Column 0 holds the luma factor, and it must be the same in all three rows: a pixel with
        // neutral chroma then gets equal R, G and B.
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(conversion.offsets[i], c.offsets[i]) << c.name << " offset " << i;
            EXPECT_FLOAT_EQ(conversion.matrix[i][0], static_cast<float>(c.yScale)) << c.name << " row " << i;
        }
        EXPECT_FLOAT_EQ(conversion.yScale, static_cast<float>(c.yScale)) << c.name;
        EXPECT_FLOAT_EQ(conversion.cScale, static_cast<float>(c.cScale)) << c.name;
        // The range scale is already multiplied into the matrix. For 8-bit limited 709 the Cr
        // factor of R is 1.5748 * 255 / 224, about 1.793, so the shader must not scale a second
        // time.
        EXPECT_FLOAT_EQ(conversion.matrix[0][2], c.crToRed * static_cast<float>(c.cScale)) << c.name;
        // R takes nothing from Cb and B takes nothing from Cr. These two zeros catch chroma
        // columns that have been swapped.
        EXPECT_FLOAT_EQ(conversion.matrix[0][1], 0.0f) << c.name;
        EXPECT_FLOAT_EQ(conversion.matrix[2][2], 0.0f) << c.name;
    }
}

// Converts Y'CbCr 4:4:4 pixels to RGB with swscale (accurate rounding) and with the shader's formula,
// and compares them in 8-bit RGB code values. (swscale maps 10-bit limited-range white, 940, to 65283 of
// 65535, a gain 0.4 % short; in 10-bit code values that alone reaches 4 near white.)
struct SwscaleCheck {
    // Only 8 and 10 are meaningful here, because any value other than 8 selects the 10-bit pixel
    // format.
    int bits;
    bool full;
    int colorspace;

    // Returns void because the fatal ASSERT macros need it. A failed ASSERT leaves only this run,
    // and the caller goes on with the next combination.
    void run() const {
        const int max = (1 << bits) - 1;
        // The samples are written as 8-bit codes. For 10 bits they are shifted left by 2, so
        // neutral chroma 128 becomes 512 and one list serves both depths.
        const int shift = bits - 8;
        // Greys, primaries and skin-like tones well inside the limited range, so neither side clips.
        const int samples[][3] = {{128, 128, 128}, {60, 100, 180}, {180, 90, 150},  {100, 170, 110},
                                  {140, 110, 140}, {90, 140, 100}, {200, 120, 135}, {50, 128, 128}};
        const int width = static_cast<int>(std::size(samples));
        const AVPixelFormat source = bits == 8 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV444P10;

        std::vector<uint16_t> planes16[3];
        std::vector<uint8_t> planes8[3];
        // Both sets of planes are filled, but only the one that matches the bit depth is passed to
        // swscale. The vectors must outlive the sws_scale call, since the plane pointers refer to
        // their storage.
        for (int p = 0; p < 3; p++) {
            for (const auto& sample : samples) {
                planes16[p].push_back(static_cast<uint16_t>(sample[p] << shift));
                planes8[p].push_back(static_cast<uint8_t>(sample[p]));
            }
        }
        const uint8_t* sourcePlanes[4] = {};
        int sourceStrides[4] = {};
        for (int p = 0; p < 3; p++) {
            sourcePlanes[p] =
                bits == 8 ? planes8[p].data() : reinterpret_cast<const uint8_t*>(planes16[p].data());
            // Strides are in bytes, so a 10-bit plane needs two per sample.
            sourceStrides[p] = width * (bits == 8 ? 1 : 2);
        }

        std::vector<uint16_t> rgb(width * 3);
        // The picture is one row high and has the same size on both sides, so no scaling mixes
        // neighbouring samples and each output pixel depends on one input triple.
        SwsContext* context =
            sws_getContext(width, 1, source, width, 1, AV_PIX_FMT_RGB48LE,
                           SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        // An unknown matrix falls back to 601, the same fallback that the table test expects of
        // computeColourConversion.
        const int swsColourspace = colorspace == COLORSPACE_REC_709    ? SWS_CS_ITU709
                                   : colorspace == COLORSPACE_REC_2020 ? SWS_CS_BT2020
                                                                       : SWS_CS_ITU601;
        const int* coefficients = sws_getCoefficients(swsColourspace);
        // The destination range is fixed to full, because the shader's formula also yields
        // full-range RGB. Brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in
        // 16.16 fixed point, leave the picture unadjusted.
        ASSERT_GE(sws_setColorspaceDetails(context, coefficients, full ? 1 : 0, coefficients, 1, 0, 1 << 16,
                                           1 << 16),
                  0);
        uint8_t* destination[4] = {reinterpret_cast<uint8_t*>(rgb.data()), nullptr, nullptr, nullptr};
        int destinationStrides[4] = {width * 6, 0, 0, 0};
        // sws_scale returns the number of rows written, which is 1 for this picture.
        ASSERT_EQ(sws_scale(context, sourcePlanes, sourceStrides, 0, 1, destination, destinationStrides), 1);
        sws_freeContext(context);

        const ColourConversion conversion = computeColourConversion(source, full, colorspace);
        for (int i = 0; i < width; i++) {
            float ycbcr[3];
            for (int p = 0; p < 3; p++) {
                // Dividing by the largest code gives what a normalised texture read returns. The
                // offset comes off before the matrix is applied: for neutral 8-bit chroma, 128 /
                // 255 - 128 / 255 is 0.
                ycbcr[p] = static_cast<float>(samples[i][p] << shift) / static_cast<float>(max) -
                           conversion.offsets[p];
            }
            for (int channel = 0; channel < 3; channel++) {
                float value = 0;
                for (int p = 0; p < 3; p++) {
                    value += conversion.matrix[channel][p] * ycbcr[p];
                }
                // Both results are brought to the 0 to 255 scale, so the tolerance below means two
                // 8-bit codes whatever the source depth. The clamp matches the limits of swscale's
                // integer output.
                const double ours = std::clamp(static_cast<double>(value), 0.0, 1.0) * 255.0;
                const double theirs = rgb[i * 3 + channel] / 65535.0 * 255.0;
                EXPECT_NEAR(ours, theirs, 2.0) << bits << "-bit " << (full ? "full" : "limited") << " matrix "
                                               << colorspace << " pixel " << i << " channel " << channel;
            }
        }
    }
};

// Runs the twelve combinations of two depths, two ranges and three matrices.
TEST(D3d11ColourConversion, AgreesWithSwscale) {
    for (const int bits : {8, 10}) {
        for (const bool full : {false, true}) {
            for (const int colorspace : {COLORSPACE_REC_601, COLORSPACE_REC_709, COLORSPACE_REC_2020}) {
                SwscaleCheck{bits, full, colorspace}.run();
            }
        }
    }
}

// Limits chroma sampling where the texture is larger than the picture. With 1080 rows in a
// 1088-row texture the limit is 1079 / 1088, one texel short of the picture's edge, so filtering
// does not pull in padding rows. A dimension without padding gets 1.0.
TEST(D3d11Geometry, ChromaTexMaxAndVideoQuadInATallerPool) {
    const TexturePoint texMax = chromaTexMax(1920, 1080, 1920, 1088);
    EXPECT_FLOAT_EQ(texMax.u, 1.0f);
    EXPECT_FLOAT_EQ(texMax.v, 1079.0f / 1088.0f);
    const TexturePoint narrower = chromaTexMax(1280, 720, 1296, 720);
    EXPECT_FLOAT_EQ(narrower.u, 1279.0f / 1296.0f);
    EXPECT_FLOAT_EQ(narrower.v, 1.0f);

    // The arguments are the video, texture and display sizes, in that order. The quad itself ends
    // at 1080 / 1088, the true edge of the picture; stopping one texel earlier is left to the
    // chroma limit above.
    const Quad quad = d3d11VideoQuad(1920, 1080, 1920, 1088, 1920, 1080);
    const float vMax = 1080.0f / 1088.0f;
    // bottom-left, top-left, bottom-right, top-right over the whole display
    const QuadVertex expected[4] = {{-1, -1, 0, vMax}, {-1, 1, 0, 0}, {1, -1, 1, vMax}, {1, 1, 1, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(quad[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(quad[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(quad[i].u, expected[i].u) << i;
        EXPECT_FLOAT_EQ(quad[i].v, expected[i].v) << i;
    }
}

// The height is 1024 * 720 / 1280 = 576, leaving (768 - 576) / 2 = 96 rows above and below. In
// clip space that is 96 / 384 - 1 = -0.75 at the bottom and 0.75 at the top.
TEST(D3d11Geometry, VideoQuadIsLetterboxed) {
    // 16:9 into 4:3: 1024 x 576 centred at y = 96 in 1024 x 768.
    const Quad quad = d3d11VideoQuad(1280, 720, 1280, 720, 1024, 768);
    EXPECT_FLOAT_EQ(quad[0].x, -1.0f);
    EXPECT_FLOAT_EQ(quad[0].y, 96.0f / 384.0f - 1.0f);
    EXPECT_FLOAT_EQ(quad[3].x, 1.0f);
    EXPECT_FLOAT_EQ(quad[3].y, 672.0f / 384.0f - 1.0f);
    EXPECT_FLOAT_EQ(quad[3].u, 1.0f);
    EXPECT_FLOAT_EQ(quad[0].v, 1.0f);
}

// The shift is half a luma texel towards the chroma sample's position, and applies only along an
// axis on which the format is subsampled. An unspecified location counts as left, and a format
// without a descriptor gets no shift.
TEST(D3d11Geometry, ChromaOffset) {
    struct Case {
        AVChromaLocation location;
        AVPixelFormat format;
        float u;
        float v;
    };
    // The divisors are the texture's size rather than the picture's, because the offset is added
    // to texture coordinates.
    const float w = 1920;
    const float h = 1088;
    const Case cases[] = {
        {AVCHROMA_LOC_LEFT, AV_PIX_FMT_NV12, 0.5f / w, 0},
        {AVCHROMA_LOC_UNSPECIFIED, AV_PIX_FMT_NV12, 0.5f / w, 0},
        {AVCHROMA_LOC_CENTER, AV_PIX_FMT_NV12, 0, 0},
        {AVCHROMA_LOC_TOPLEFT, AV_PIX_FMT_P010, 0.5f / w, 0.5f / h},
        {AVCHROMA_LOC_TOP, AV_PIX_FMT_NV12, 0, 0.5f / h},
        {AVCHROMA_LOC_BOTTOMLEFT, AV_PIX_FMT_NV12, 0.5f / w, -0.5f / h},
        {AVCHROMA_LOC_BOTTOM, AV_PIX_FMT_NV12, 0, -0.5f / h},
        // 4:2:2 keeps only the horizontal part; 4:4:4 has none whatever the location.
        {AVCHROMA_LOC_TOPLEFT, AV_PIX_FMT_YUV422P, 0.5f / w, 0},
        {AVCHROMA_LOC_TOPLEFT, AV_PIX_FMT_YUV444P, 0, 0},
        {AVCHROMA_LOC_BOTTOMLEFT, AV_PIX_FMT_YUV444P10, 0, 0},
        {AVCHROMA_LOC_LEFT, AV_PIX_FMT_YUV444P, 0, 0},
        {AVCHROMA_LOC_LEFT, AV_PIX_FMT_NONE, 0, 0},
    };
    for (const Case& c : cases) {
        const TexturePoint offset = chromaOffset(c.location, c.format, 1920, 1088);
        EXPECT_FLOAT_EQ(offset.u, c.u) << c.location << " " << c.format;
        EXPECT_FLOAT_EQ(offset.v, c.v) << c.location << " " << c.format;
    }
}

// Shader constants are laid out in 16-byte registers, so each matrix row of three floats is padded
// to four. Element (row, column) therefore sits at index row * 4 + column: row 2, column 1 is
// raw[9].
TEST(D3d11Geometry, ConstantBufferLayout) {
    const ColourConversion conversion = computeColourConversion(AV_PIX_FMT_NV12, false, COLORSPACE_REC_709);
    const CscConstantBuffer constants = packCscConstants(conversion, {0.25f, 0.5f}, {0.75f, 1.0f});
    float raw[20];
    std::memcpy(raw, &constants, sizeof(raw));
    EXPECT_FLOAT_EQ(raw[2], conversion.matrix[0][2]); // row R, Cr
    EXPECT_FLOAT_EQ(raw[3], 0.0f);                    // padding
    EXPECT_FLOAT_EQ(raw[9], conversion.matrix[2][1]); // row B, Cb
    EXPECT_FLOAT_EQ(raw[12], conversion.offsets[0]);  // byte 48
    EXPECT_FLOAT_EQ(raw[16], 0.25f);                  // byte 64
    EXPECT_FLOAT_EQ(raw[19], 1.0f);                   // byte 76
}

// The statistics overlay sits at the top left and the status overlay at the bottom left. The lower
// edge of the first is at 720 - 100 = 620 rows from the bottom.
TEST(D3d11Geometry, OverlayQuadsLandInTheirCorners) {
    // A 200 x 100 surface on a 1280 x 720 display: half sizes 640 and 360, y upwards.
    const Quad stats = buildOverlayGeometry(Overlay::OVERLAY_STATS, 200, 100, 1280, 720);
    EXPECT_FLOAT_EQ(stats[0].x, -1.0f);
    EXPECT_FLOAT_EQ(stats[0].y, 620.0f / 360.0f - 1.0f);
    EXPECT_FLOAT_EQ(stats[3].x, 200.0f / 640.0f - 1.0f);
    EXPECT_FLOAT_EQ(stats[3].y, 1.0f);

    const Quad status = buildOverlayGeometry(Overlay::OVERLAY_STATUS, 200, 100, 1280, 720);
    EXPECT_FLOAT_EQ(status[0].x, -1.0f);
    EXPECT_FLOAT_EQ(status[0].y, -1.0f);
    EXPECT_FLOAT_EQ(status[3].y, 100.0f / 360.0f - 1.0f);

    // The texture is drawn upright: the top vertices sample v = 0.
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(status[i].u, uv[i][0]) << i;
        EXPECT_EQ(status[i].v, uv[i][1]) << i;
    }
}

// The shader has to suit both the stream and the texture. A 4:4:4 stream in an NV12 texture fits
// no shader and yields None instead of a wrong picture.
TEST(D3d11Shaders, PixelShaderByStreamAndTexture) {
    EXPECT_EQ(chooseVideoPixelShader(VFMT_H264, DxgiFormat::Nv12), VideoPixelShader::Yuv420);
    EXPECT_EQ(chooseVideoPixelShader(VFMT_HEVC_10BIT, DxgiFormat::P010), VideoPixelShader::Yuv420);
    EXPECT_EQ(chooseVideoPixelShader(VFMT_HEVC_444, DxgiFormat::Ayuv), VideoPixelShader::Ayuv);
    EXPECT_EQ(chooseVideoPixelShader(VFMT_AV1_444_10BIT, DxgiFormat::Y410), VideoPixelShader::Y410);
    EXPECT_EQ(chooseVideoPixelShader(VFMT_AV1_444, DxgiFormat::Nv12), VideoPixelShader::None);
}

// The calls share one tracker, so their order matters. It answers only when the colour space
// changes; unspecified at the start gives nothing, which means it begins in the SDR state.
TEST(D3d11OutputColourSpace, FollowsTheTransferCharacteristic) {
    OutputColourSpace tracker;
    EXPECT_EQ(tracker.update(AVCOL_TRC_UNSPECIFIED), std::nullopt);
    EXPECT_EQ(tracker.update(AVCOL_TRC_UNSPECIFIED), std::nullopt);
    EXPECT_EQ(tracker.update(AVCOL_TRC_SMPTE2084), DxgiColourSpace::RgbFullPqBt2020);
    EXPECT_EQ(tracker.update(AVCOL_TRC_SMPTE2084), std::nullopt);
    EXPECT_EQ(tracker.update(AVCOL_TRC_BT709), DxgiColourSpace::RgbFullGamma22Bt709);
    EXPECT_EQ(tracker.update(AVCOL_TRC_BT709), std::nullopt);
    EXPECT_STREQ(dxgiColourSpaceName(DxgiColourSpace::RgbFullPqBt2020),
                 "DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020");
    EXPECT_STREQ(dxgiColourSpaceName(DxgiColourSpace::RgbFullGamma22Bt709),
                 "DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709");
}

// Valid slices of a 20-slice array are 0 to 19. The last valid one must pass without logging, and
// the first invalid one must fail with one message.
TEST(D3d11Shaders, SliceIndexCheck) {
    twtest::SdlLogCapture::install();
    EXPECT_TRUE(checkTextureIndex(19, 20));
    EXPECT_TRUE(twtest::SdlLogCapture::messages().empty());
    EXPECT_FALSE(checkTextureIndex(20, 20));
    EXPECT_EQ(twtest::SdlLogCapture::count("Unexpected texture index: 20"), 1)
        << twtest::SdlLogCapture::dump();
}

} // namespace
