#pragma once

// The video decoder on FFmpeg: for one format and stream size it searches the FFmpeg decoders and the
// renderers that can take their output, and proves each candidate pair by decoding and rendering the
// embedded test frame of the format. Built probe-only, it answers what the machine can decode and stops
// after the test frame.
//
// A streaming decoder (probeOnly false) then runs the stream on its "FFDecoder" thread: it pulls decode
// units from the core, decodes them, completes each frame's description and hands it to the pacer, and
// keeps the per-second statistics that go to the overlay, the session and the tunnel.
#include "BitrateMeter.h"
#include "FramePool.h"
#include "IFFmpegRenderer.h"
#include "IVideoDecoder.h"
#include "Pacer.h"
#include "PendingUnits.h"
#include "VideoStats.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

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
    // Decoder thread: assembles the unit's buffers (rewriting H.264 SPSs under the fix-up) and sends them
    // to FFmpeg. DECODE_STATUS_NEED_IDR for a unit before the first key frame and for one FFmpeg refuses.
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

    // How long the decoder thread waits before it asks the core again when no video stream runs.
    static constexpr int kStreamRetryMillis = 5;
    // Consecutive send or receive failures that make the session rebuild the decoder.
    static constexpr int kMaxConsecutiveFailures = 20;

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
    bool startStreaming(PDECODER_PARAMETERS params);
    void reset();
    void stopDecoderThread();

    static int decoderThreadProc(void* context);
    void runDecoderThread();
    void takeAndSubmitUnit(bool wait);
    // Ends the decoder thread's retry wait early when the thread is told to stop.
    void waitForStreamRetry();
    void handleReceivedFrame(AVFrame* frame);
    void countFailure();
    void rollStatisticsWindow(uint64_t nowUs);
    // Appends one buffer-list entry to the decode buffer at *offset, within capacity bytes.
    bool writeBuffer(const FRAME_BUFFER_ENTRY* entry, size_t capacity, size_t* offset);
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

    // Streaming.
    std::unique_ptr<Pacer> pacer;
    FramePool framePool;
    bool useSpsFixup = false;
    bool cropLogged = false;
    std::vector<uint8_t> decodeBuffer;
    BitrateMeter bitrateMeter;
    VIDEO_STATS activeWndVideoStats;
    VIDEO_STATS lastWndVideoStats;
    VIDEO_STATS globalVideoStats;
    int framesIn = 0;
    int framesOut = 0;
    uint32_t lastFrameNumber = 0;
    int consecutiveFailedDecodes = 0;
    PendingUnits pendingUnits;
    SDL_Thread* decoderThread = nullptr;
    std::atomic<bool> decoderThreadShouldQuit{false};
    std::mutex stopLock;
    std::condition_variable stopSignal;
};
