#pragma once

// The contract of every way of getting decoded video onto the screen, with the defaults a renderer
// gets for what it does not override, and the value sets shared by the decoder and the pacer.
#include "DecoderParameters.h"
#include "OverlayRenderer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <SDL.h>

#include <optional>

enum RendererType {
    RT_UNKNOWN = 0,
    RT_VULKAN = 1,
    RT_CUDA = 2,
    RT_D3D11VA = 3,
    RT_DRM = 4,
    RT_DXVA2 = 5,
    RT_EGL = 6,
    RT_MMAL = 7,
    RT_SDL = 8,
    RT_VAAPI = 9,
    RT_VDPAU = 10,
    RT_VT_SAMPLE_LAYER = 11,
    RT_VT_METAL = 12,
};

// The text of a renderer type for log lines; "Unknown" for any value outside the table.
const char* rendererTypeName(int type);

// Why the last initialize failed.
enum RendererFailure {
    RF_NONE = 0,          // nothing to conclude
    RF_NO_HW_SUPPORT = 1, // the hardware cannot decode this codec at all
    RF_NEVER_RETRY = 2,   // this renderer type cannot work on this machine
};

// Bits of attributes().
enum RendererAttribute {
    RA_ALWAYS_FULL_SCREEN = 0x01,
    RA_MAX_1080P = 0x02,
    RA_HDR = 0x04,
    RA_NO_QUEUE = 0x08,     // the pacer leaves at most one frame waiting after each draw
    RA_FORCE_PACING = 0x10, // with V-sync on, frame pacing is on whatever the user chose
};

// Colour answers: what the session asks the host to encode, and what a frame carries.
enum {
    COLORSPACE_REC_601 = 0,
    COLORSPACE_REC_709 = 1,
    COLORSPACE_REC_2020 = 2,
};
enum {
    COLOR_RANGE_LIMITED = 0,
    COLOR_RANGE_FULL = 1,
};

// Handed to handleWindowChange.
struct WindowChangeInfo {
    enum : unsigned { SIZE_CHANGED = 1, DISPLAY_CHANGED = 2 };
    unsigned flags = 0;
    SDL_Window* window = nullptr;
    int width = 0;        // with SIZE_CHANGED
    int height = 0;       // with SIZE_CHANGED
    int displayIndex = 0; // with DISPLAY_CHANGED
};

class IFFmpegRenderer : public Overlay::IOverlayRenderer {
  public:
    explicit IFFmpegRenderer(RendererType type);

    virtual bool initialize(PDECODER_PARAMETERS params) = 0;
    // Before the codec is opened, on the back end.
    virtual bool configureCodecContext(AVCodecContext* context, AVDictionary** options) = 0;
    // On the pacer's render thread, or on the GUI thread without one.
    virtual void drawFrame(AVFrame* frame) = 0;

    // Read only after a failed initialize: initFailureReason.
    virtual int failureReason();
    // On the render thread before it waits for a frame, and when it ends.
    virtual void prepareToDraw() {}
    virtual void releaseRenderThread() {}
    virtual bool testRenderFrame(AVFrame* frame) { return true; }
    // CAPABILITY_RFI_* bits for the core; 0 by default.
    virtual int decoderCapabilities() { return 0; }
    // RendererAttribute bits; 0 by default.
    virtual int attributes() { return 0; }
    virtual int streamColorspace() { return COLORSPACE_REC_601; }
    virtual int streamColorRange() { return COLOR_RANGE_FULL; }
    // The frame's tagged colour space, or streamColorspace when the tag is none of BT.601/709/2020.
    virtual int frameColorspace(const AVFrame* frame);
    // The frame's tagged range, or streamColorRange is full when untagged.
    virtual bool frameIsFullRange(const AVFrame* frame);
    virtual bool supportsRenderThread() { return true; }
    // False: the decoder puts an SdlRenderer in front of this one.
    virtual bool rendersDirectly() { return true; }
    // The default software output format of the video format.
    virtual AVPixelFormat preferredPixelFormat(int videoFormat);
    virtual bool acceptsPixelFormat(int videoFormat, AVPixelFormat format);
    virtual void applyHdrMode(bool enabled) {}
    virtual bool configureCodecContextInGetFormat(AVCodecContext* context, AVPixelFormat format) {
        return true;
    }
    // False: the window change needs a new decoder.
    virtual bool handleWindowChange(const WindowChangeInfo* info) { return false; }
    virtual void afterRendererChosen() {}

    // True for the first frame and whenever size, pixel format (a hardware frame's software format),
    // range, primaries, transfer, colour space or chroma location differ from the last frame seen here.
    bool frameFormatChanged(const AVFrame* frame);

    int getRendererType() const { return rendererType; }

  protected:
    int initFailureReason = RF_NONE;
    int rendererType;

  private:
    struct FrameFormat {
        int width = 0;
        int height = 0;
        int format = AV_PIX_FMT_NONE;
        int colorRange = AVCOL_RANGE_UNSPECIFIED;
        int colorPrimaries = AVCOL_PRI_UNSPECIFIED;
        int colorTrc = AVCOL_TRC_UNSPECIFIED;
        int colorspace = AVCOL_SPC_UNSPECIFIED;
        int chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
        bool operator==(const FrameFormat&) const = default;
    };
    // Empty until the first frame, which always counts as a change.
    std::optional<FrameFormat> lastFrameFormat;
};
