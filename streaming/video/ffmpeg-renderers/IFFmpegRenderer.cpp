/*
 * Supplies the base answers about a frame's colour, the usable software formats and format
 * changes. The colour answers trust the frame's own tags first and fall back on the virtual stream
 * answers, so a renderer that overrides those also changes how untagged frames are read. Only
 * frameFormatChanged keeps state between frames.
 */
#include "IFFmpegRenderer.h"

#include "StreamCore.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

const char* rendererTypeName(int type) {
    switch (type) {
    case RT_VULKAN:
        return "Vulkan (libplacebo)";
    case RT_CUDA:
        return "CUDA";
    case RT_D3D11VA:
        return "D3D11VA";
    case RT_DRM:
        return "DRM";
    case RT_DXVA2:
        return "DXVA2 (D3D9)";
    case RT_EGL:
        return "EGL/GLES";
    case RT_MMAL:
        return "MMAL";
    case RT_SDL:
        return "SDL";
    case RT_VAAPI:
        return "VAAPI";
    case RT_VDPAU:
        return "VDPAU";
    case RT_VT_SAMPLE_LAYER:
        return "VideoToolbox (AVSampleBufferDisplayLayer)";
    case RT_VT_METAL:
        return "VideoToolbox (Metal)";
    default:
        return "Unknown";
    }
}

IFFmpegRenderer::IFFmpegRenderer(RendererType type) : rendererType(type) {}

int IFFmpegRenderer::failureReason() {
    return initFailureReason;
}

int IFFmpegRenderer::frameColorspace(const AVFrame* frame) {
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        return COLORSPACE_REC_709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return COLORSPACE_REC_601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return COLORSPACE_REC_2020;
    // Unspecified tags land here too: with the base streamColorspace, an untagged frame counts as
    // COLORSPACE_REC_601.
    default:
        return streamColorspace();
    }
}

bool IFFmpegRenderer::frameIsFullRange(const AVFrame* frame) {
    switch (frame->color_range) {
    case AVCOL_RANGE_MPEG:
        return false;
    case AVCOL_RANGE_JPEG:
        return true;
    default:
        return streamColorRange() == COLOR_RANGE_FULL;
    }
}

AVPixelFormat IFFmpegRenderer::preferredPixelFormat(int videoFormat) {
    const bool tenBit = (videoFormat & VFMT_MASK_10BIT) != 0;
    const bool yuv444 = (videoFormat & VFMT_MASK_444) != 0;
    // The combined case must come first, or a 10-bit 4:4:4 stream would match the plain 10-bit
    // test and get P010.
    if (tenBit && yuv444) {
        return AV_PIX_FMT_YUV444P10;
    }
    if (tenBit) {
        return AV_PIX_FMT_P010;
    }
    if (yuv444) {
        return AV_PIX_FMT_YUV444P;
    }
    return AV_PIX_FMT_YUV420P;
}

bool IFFmpegRenderer::acceptsPixelFormat(int videoFormat, AVPixelFormat format) {
    // Exact match only: where YUV420P is preferred, NV12 is refused. A renderer that can draw more
    // formats has to override this.
    return format == preferredPixelFormat(videoFormat);
}

bool IFFmpegRenderer::frameFormatChanged(const AVFrame* frame) {
    FrameFormat current;
    current.width = frame->width;
    current.height = frame->height;
    current.format = frame->format;
    if (frame->hw_frames_ctx != nullptr) {
        // A hardware frame's own format names just the surface type, so a switch from NV12 to P010
        // surfaces would go unnoticed without looking at sw_format.
        current.format = reinterpret_cast<const AVHWFramesContext*>(frame->hw_frames_ctx->data)->sw_format;
    }
    current.colorRange = frame->color_range;
    current.colorPrimaries = frame->color_primaries;
    current.colorTrc = frame->color_trc;
    current.colorspace = frame->colorspace;
    current.chromaLocation = frame->chroma_location;
    if (lastFrameFormat.has_value() && current == *lastFrameFormat) {
        return false;
    }
    // Stored before returning, so each change is reported once. A caller must act on true at once,
    // and a second caller on the same renderer would see false for the same frame.
    lastFrameFormat = current;
    return true;
}
