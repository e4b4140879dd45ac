#pragma once

// Draws decoded 8-bit frames with an SDL renderer into the stream window: YV12, NV12 and NV21 frames
// as YUV textures, any other accepted format converted on the CPU to BGR0, hardware frames first
// brought into system memory by the mapper. Also the front end of back ends that cannot draw.
#include "HwFrameMapper.h"
#include "IFFmpegRenderer.h"

#include <SDL.h>

struct SwsContext;

class SdlRenderer : public IFFmpegRenderer {
  public:
    SdlRenderer();
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Refuses 10-bit streams; a probe succeeds without creating anything. Otherwise creates the SDL
    // renderer on the window (RF_NEVER_RETRY when SDL cannot) and flushes the window events it causes.
    bool initialize(PDECODER_PARAMETERS params) override;
    bool configureCodecContext(AVCodecContext* context, AVDictionary** options) override;
    // Uploads, letterboxes, draws the enabled overlays and presents; a frame that cannot be drawn is
    // skipped (logged).
    void drawFrame(AVFrame* frame) override;
    bool testRenderFrame(AVFrame* frame) override;
    bool supportsRenderThread() override;
    bool acceptsPixelFormat(int videoFormat, AVPixelFormat format) override;
    void afterRendererChosen() override;
    bool handleWindowChange(const WindowChangeInfo* info) override;

  private:
    bool createVideoTexture(const AVFrame* frame);
    bool createScaler(const AVFrame* frame);
    bool upload(const AVFrame* frame);
    bool convertOnCpu(const AVFrame* frame);
    void drawOverlay(Overlay::OverlayKind kind);
    void destroyVideoTexture();

    int videoFormat = 0;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* videoTexture = nullptr;
    SDL_Texture* overlayTextures[Overlay::OVERLAY_MAX] = {};
    SDL_Rect overlayRects[Overlay::OVERLAY_MAX] = {};
    bool cpuConversion = false;
    SwsContext* scaler = nullptr;
    // The locked texture as the scaler's destination; its buffer wraps the locked pixels without
    // owning them and is made again only when the lock gives other memory.
    AVFrame* conversionFrame = nullptr;
    HwFrameMapper mapper;
};
