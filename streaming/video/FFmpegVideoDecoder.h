#pragma once

// The video decoder on FFmpeg: for one format and stream size it searches the FFmpeg decoders and the
// renderers that can take their output, and proves each candidate pair by decoding and rendering the
// embedded test frame of the format. Built probe-only, it answers what the machine can decode and stops
// after the test frame.
//
// Streaming decoders (probeOnly false) need the decode thread and the pacer, which are not part of this
// class yet: their initialize stops after the test frame and fails, with an error line.
#include "IFFmpegRenderer.h"
#include "IVideoDecoder.h"

#include <functional>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
}

class FFmpegVideoDecoder : public IVideoDecoder {
  public:
    explicit FFmpegVideoDecoder(bool probeOnly);
    ~FFmpegVideoDecoder() override;
    FFmpegVideoDecoder(const FFmpegVideoDecoder&) = delete;
    FFmpegVideoDecoder& operator=(const FFmpegVideoDecoder&) = delete;

    bool initialize(PDECODER_PARAMETERS params) override;
    bool hasHardwareAcceleration() override;
    bool rendererAlwaysFullScreen() override;
    bool supportsHdr() override;
    int decoderCapabilities() override;
    int colorspace() override;
    int colorRange() override;
    QSize maximumResolution() override;
    // No decode thread yet: every unit asks for a new key frame.
    int submitDecodeUnit(VIDEO_DECODE_UNIT* decodeUnit) override;
    void drawPendingFrame() override;
    void applyHdrMode(bool enabled) override;
    bool handleWindowChange(const WindowChangeInfo* info) override;
    IFFmpegRenderer* backendRenderer() override;

    // The codec's capabilities, with AV_CODEC_CAP_HARDWARE added for the "_omx" decoders.
    static int getAVCodecCapabilities(const AVCodec* codec);

  protected:
    // The renderer for a hardware configuration in one of the three passes, or null when none serves
    // it. Tests replace it with scripted renderers.
    virtual IFFmpegRenderer* createHwAccelRenderer(const AVCodecHWConfig* config, int pass);

  private:
    using RendererFactory = std::function<IFFmpegRenderer*()>;

    bool tryInitializeHwAccelDecoder(PDECODER_PARAMETERS params, int pass,
                                     std::set<const AVCodec*>& terminallyFailed);
    bool tryInitializeRendererForUnknownDecoder(const AVCodec* codec, PDECODER_PARAMETERS params,
                                                bool tryHwAccel);
    bool trySoftwareRenderers(const AVCodec* codec, PDECODER_PARAMETERS params);
    bool tryInitializeDecoder(const AVCodec* codec, AVPixelFormat requiredFormat, PDECODER_PARAMETERS params,
                              const AVCodecHWConfig* config, int* failureReason,
                              const RendererFactory& factory);
    bool tryInitializeRenderer(IFFmpegRenderer* renderer, PDECODER_PARAMETERS params);
    bool createFrontendRenderer(PDECODER_PARAMETERS params);
    bool completeInitialization(const AVCodec* codec, AVPixelFormat requiredFormat,
                                PDECODER_PARAMETERS params, int testMode);
    bool decodeTestFrame();
    void reset();
    static AVPixelFormat getFormat(AVCodecContext* context, const AVPixelFormat* formats);

    AVPacket* packet;
    AVCodecContext* codecContext = nullptr;
    AVPixelFormat requiredPixelFormat = AV_PIX_FMT_NONE;
    const AVCodecHWConfig* hwDecodeConfig = nullptr;
    IFFmpegRenderer* backend = nullptr;
    IFFmpegRenderer* frontend = nullptr;
    std::set<int> failedRendererTypes;
    int streamFps = 0;
    int width = 0;
    int height = 0;
    int videoFormat = 0;
    const bool probeOnly;
    int testMode = 1;
};
