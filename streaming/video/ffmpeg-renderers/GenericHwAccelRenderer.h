#pragma once

// The back end for FFmpeg hardware device types that no dedicated renderer serves. It cannot draw: the
// decoder puts an SdlRenderer in front of it, which maps or downloads its frames.
#include "IFFmpegRenderer.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

class GenericHwAccelRenderer : public IFFmpegRenderer {
  public:
    explicit GenericHwAccelRenderer(AVHWDeviceType hwDeviceType);
    ~GenericHwAccelRenderer() override;

    // Opens the default device of the type; false (logged, RF_NONE) when FFmpeg cannot.
    bool initialize(PDECODER_PARAMETERS params) override;
    // Gives the codec context a reference to the device.
    bool configureCodecContext(AVCodecContext* context, AVDictionary** options) override;
    void drawFrame(AVFrame* frame) override {}
    // "GENHWACCEL_CAPS" when it holds an integer, else 0.
    int decoderCapabilities() override;
    bool rendersDirectly() override { return false; }

  private:
    const AVHWDeviceType hwDeviceType;
    AVBufferRef* hwDeviceContext = nullptr;
};
