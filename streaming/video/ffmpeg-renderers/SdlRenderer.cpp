/*
 * Turns each decoded frame into a picture in the window through one streaming texture that is kept
 * until the frame format changes. drawFrame maps a hardware frame, has createVideoTexture pick the
 * texture format when there is no texture, and lets upload fill it before anything is drawn.
 * createVideoTexture also sets cpuConversion, which decides whether upload copies planes or runs
 * the scaler, so the texture, that flag and the scaler must always belong to the same frame
 * format. initialize must have created the SDL renderer before anything is drawn.
 */
#include "SdlRenderer.h"

#include "DisplayGeometry.h"
#include "NvTextureCopy.h"
#include "SessionHooks.h"
#include "StatusOverlays.h"
#include "StreamCore.h"

#include <SDL_syswm.h>

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Caps the scaler at four threads: 16 cores give 4, 2 cores give 2.
int scalerThreads() {
    return std::min(SDL_GetCPUCount(), 4);
}

// Release callback for buffers that wrap a locked texture. SDL owns those pixels, and passing a
// null callback instead would make FFmpeg free them with its default function.
void noRelease(void*, uint8_t*) {}

// Returns the caller's buffer so that the call can stand directly in a log statement; the buffer
// must live until the message is written.
const char* errorText(int error, char* buffer, size_t size) {
    av_strerror(error, buffer, size);
    return buffer;
}

} // namespace

SdlRenderer::SdlRenderer() : IFFmpegRenderer(RT_SDL), conversionFrame(av_frame_alloc()), mapper(this) {}

// Textures go before the renderer, because SDL_DestroyRenderer frees the textures it still has and
// destroying them afterwards would touch freed memory.
SdlRenderer::~SdlRenderer() {
    for (SDL_Texture*& texture : overlayTextures) {
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
    }
    // The frame's buffer may still point at texture pixels; noRelease leaves those alone, so only
    // FFmpeg's own bookkeeping is freed here.
    av_frame_free(&conversionFrame);
    sws_freeContext(scaler);
    if (videoTexture != nullptr) {
        SDL_DestroyTexture(videoTexture);
    }
    if (renderer != nullptr) {
        SDL_DestroyRenderer(renderer);
    }
}

bool SdlRenderer::initialize(PDECODER_PARAMETERS params) {
    // Stored before the early returns below, because testRenderFrame and the mapper need the
    // format even when this is only a probe and no SDL renderer exists.
    videoFormat = params->videoFormat;
    mapper.setVideoFormat(videoFormat);
    if ((videoFormat & VFMT_MASK_10BIT) != 0) {
        return false;
    }
    if (params->probeOnly) {
        return true;
    }

    SDL_SysWMinfo info;
    // SDL reads the version from the structure to learn its layout, so it has to be filled in
    // before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(params->window, &info)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_GetWindowWMInfo() failed: %s", SDL_GetError());
        return false;
    }

    Uint32 flags = SDL_RENDERER_ACCELERATED;
    if (params->vsyncEnabled) {
        const Uint32 fullScreenFlags =
            SDL_GetWindowFlags(params->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP);
        // Compared for equality because SDL_WINDOW_FULLSCREEN_DESKTOP contains the
        // SDL_WINDOW_FULLSCREEN bit: testing that bit alone would take desktop full screen for
        // exclusive.
        const bool exclusiveFullScreen = fullScreenFlags == SDL_WINDOW_FULLSCREEN;
        // With V-sync asked for, Windows gets it from SDL only in exclusive full screen, Wayland
        // not at all, and other systems in any window state.
        if (info.subsystem == SDL_SYSWM_WINDOWS ? exclusiveFullScreen : info.subsystem != SDL_SYSWM_WAYLAND) {
            flags |= SDL_RENDERER_PRESENTVSYNC;
        }
    }

    // Has to precede SDL_CreateRenderer, since the Direct3D back ends read the hint when they
    // create their device. supportsRenderThread later allows drawing from another thread on the
    // strength of such a device.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DIRECT3D_THREADSAFE, "1", SDL_HINT_OVERRIDE);
    renderer = SDL_CreateRenderer(params->window, -1, flags);
    if (renderer == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_CreateRenderer() failed: %s", SDL_GetError());
    }

    // Creating the renderer may re-create the window (the GL back end drops SDL_WINDOW_VULKAN); the
    // window events that causes are not the user's.
    VideoSession::startWindowEventFlush();

    // Handled only after the flush, as a failed creation may have disturbed the window as well.
    if (renderer == nullptr) {
        initFailureReason = RF_NEVER_RETRY;
        return false;
    }
    return true;
}

bool SdlRenderer::configureCodecContext(AVCodecContext*, AVDictionary**) {
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Using SDL renderer");
    return true;
}

// Hardware frames are tested by really mapping one, software frames by their pixel format alone.
// Nothing is drawn and no texture is made.
bool SdlRenderer::testRenderFrame(AVFrame* frame) {
    if (frame->hw_frames_ctx != nullptr) {
        AVFrame* mapped = mapper.map(frame);
        if (mapped == nullptr) {
            return false;
        }
        // The mapped frame belongs to the caller of map, here as in drawFrame.
        av_frame_free(&mapped);
        return true;
    }
    if (!acceptsPixelFormat(videoFormat, static_cast<AVPixelFormat>(frame->format))) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Swframe pixel format unsupported: %d", frame->format);
        return false;
    }
    return true;
}

// Decides by the back end SDL actually picked, so the answer is meaningful only after initialize
// has created the renderer; after a probe it is false.
bool SdlRenderer::supportsRenderThread() {
    SDL_RendererInfo info = {};
    if (renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "SDL renderer backend: %s", info.name);
        if (SDL_strcmp(info.name, "direct3d11") == 0 || SDL_strcmp(info.name, "direct3d12") == 0 ||
            SDL_strcmp(info.name, "metal") == 0) {
            return true;
        }
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "SDL renderer backend requires main thread rendering");
    return false;
}

// 10-bit and 4:4:4 streams are matched by the format's properties, the rest against a fixed list.
// For an 8-bit 4:4:4 stream, YUV444P passes with depth 8 and chroma shifts of 0, while YUV420P
// fails with shifts of 1.
bool SdlRenderer::acceptsPixelFormat(int format, AVPixelFormat pixelFormat) {
    if ((format & (VFMT_MASK_10BIT | VFMT_MASK_444)) != 0) {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixelFormat);
        // Hardware formats have descriptors without components, so comp[0] would hold no depth to
        // compare.
        if (descriptor == nullptr || descriptor->nb_components == 0) {
            return false;
        }
        const int depth = (format & VFMT_MASK_10BIT) != 0 ? 10 : 8;
        const int subsampling = (format & VFMT_MASK_444) != 0 ? 0 : 1;
        return descriptor->comp[0].depth == depth && descriptor->log2_chroma_w == subsampling &&
               descriptor->log2_chroma_h == subsampling;
    }
    return pixelFormat == AV_PIX_FMT_YUV420P || pixelFormat == AV_PIX_FMT_YUVJ420P ||
           pixelFormat == AV_PIX_FMT_NV12 || pixelFormat == AV_PIX_FMT_NV21;
}

// Shows black until the first frame arrives. The draw colour set here stays in force and is also
// what drawFrame clears with, so the bars around the picture depend on it.
void SdlRenderer::afterRendererChosen() {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
}

// True when no flag other than size or display change is set. Those two need no work here because
// drawFrame asks for the output size at each frame.
bool SdlRenderer::handleWindowChange(const WindowChangeInfo* info) {
    return (info->flags & ~(WindowChangeInfo::SIZE_CHANGED | WindowChangeInfo::DISPLAY_CHANGED)) == 0;
}

// Resets the pointer too, since drawFrame takes a null texture as the signal to create one.
void SdlRenderer::destroyVideoTexture() {
    if (videoTexture != nullptr) {
        SDL_DestroyTexture(videoTexture);
        videoTexture = nullptr;
    }
}

// Source and destination have the same size, so the scaler changes only pixel format and range;
// any resizing is left to SDL_RenderCopy.
bool SdlRenderer::createScaler(const AVFrame* frame) {
    conversionFrame->width = frame->width;
    conversionFrame->height = frame->height;
    // BGR0 is the byte order B, G, R, unused, which is how a little-endian machine stores the
    // XRGB8888 pixels of the texture.
    conversionFrame->format = AV_PIX_FMT_BGR0;

    sws_freeContext(scaler);
    scaler = sws_alloc_context();
    if (scaler == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "sws_alloc_context() failed");
        return false;
    }
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "srcw", frame->width, 0);
    av_dict_set_int(&options, "srch", frame->height, 0);
    av_dict_set_int(&options, "src_format", frame->format, 0);
    av_dict_set_int(&options, "src_range", frameIsFullRange(frame) ? 1 : 0, 0);
    av_dict_set_int(&options, "dstw", frame->width, 0);
    av_dict_set_int(&options, "dsth", frame->height, 0);
    av_dict_set_int(&options, "dst_format", AV_PIX_FMT_BGR0, 0);
    av_dict_set_int(&options, "dst_range", 1, 0);
    // The thread count must be set before sws_init_context, which is why the context is configured
    // through options.
    av_dict_set_int(&options, "threads", scalerThreads(), 0);
    char text[AV_ERROR_MAX_STRING_SIZE];
    int result = av_opt_set_dict(scaler, &options);
    // av_opt_set_dict leaves the entries it did not recognise in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (result < 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "av_opt_set_dict() failed: %s",
                     errorText(result, text, sizeof text));
    } else if ((result = sws_init_context(scaler, nullptr, nullptr)) < 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "sws_init_context() failed: %s",
                     errorText(result, text, sizeof text));
    }
    // Reached with the error of whichever of the two steps failed. The pointer is cleared so that
    // the next createScaler or the destructor does not free the context twice.
    if (result < 0) {
        sws_freeContext(scaler);
        scaler = nullptr;
        return false;
    }
    return true;
}

// Expects videoTexture to be null, as an existing texture would be overwritten and leaked. On
// failure it stays null, so the next drawFrame tries again.
bool SdlRenderer::createVideoTexture(const AVFrame* frame) {
    Uint32 sdlFormat;
    cpuConversion = false;
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        // YV12 stores V before U, but upload hands SDL the three planes separately, so the order
        // in memory does not matter.
        sdlFormat = SDL_PIXELFORMAT_YV12;
        break;
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_CUDA:
        sdlFormat = SDL_PIXELFORMAT_NV12;
        break;
    case AV_PIX_FMT_NV21:
        sdlFormat = SDL_PIXELFORMAT_NV21;
        break;
    default:
        sdlFormat = SDL_PIXELFORMAT_XRGB8888;
        cpuConversion = true;
        break;
    }

    if (cpuConversion) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                    "Performing color conversion on CPU due to lack of SDL support for format: %s",
                    av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format)));
        if (!createScaler(frame)) {
            return false;
        }
    } else {
        // The conversion mode is global to SDL rather than part of a texture, so it is set again
        // whenever a YUV texture is made. SDL's JPEG mode is BT.601 in full range.
        switch (frameColorspace(frame)) {
        case COLORSPACE_REC_601:
            SDL_SetYUVConversionMode(frameIsFullRange(frame) ? SDL_YUV_CONVERSION_JPEG
                                                             : SDL_YUV_CONVERSION_BT601);
            break;
        case COLORSPACE_REC_709:
            SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT709);
            break;
        default:
            // SDL has no BT.2020 conversion; the mode of the frames before stays.
            break;
        }
    }

    // The texture has the frame's size, not the window's, and streaming access because
    // convertOnCpu and the fallback in upload lock it.
    videoTexture =
        SDL_CreateTexture(renderer, sdlFormat, SDL_TEXTUREACCESS_STREAMING, frame->width, frame->height);
    if (videoTexture == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_CreateTexture() failed: %s", SDL_GetError());
        return false;
    }
    SDL_SetTextureBlendMode(videoTexture, SDL_BLENDMODE_NONE);
    return true;
}

// Lets the scaler write straight into the locked texture, with no intermediate picture.
bool SdlRenderer::convertOnCpu(const AVFrame* frame) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(videoTexture, nullptr, &pixels, &pitch) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_LockTexture() failed: %s", SDL_GetError());
        return false;
    }
    // With a pitch of 7680 bytes and 1080 rows this is 8,294,400 bytes. The pitch comes from SDL
    // and may exceed width times 4.
    const size_t size = static_cast<size_t>(pitch) * frame->height;
    AVBufferRef*& buffer = conversionFrame->buf[0];
    // The scaler allocates its own picture when the destination frame has no buffer, and the
    // texture would then stay unchanged. The wrapper is reused while address and size match.
    if (buffer == nullptr || buffer->data != pixels || buffer->size != size) {
        av_buffer_unref(&buffer);
        buffer = av_buffer_create(static_cast<uint8_t*>(pixels), size, noRelease, nullptr, 0);
    }
    bool converted = false;
    if (buffer != nullptr) {
        conversionFrame->data[0] = buffer->data;
        conversionFrame->linesize[0] = pitch;
        const int result = sws_scale_frame(scaler, conversionFrame, frame);
        if (result < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE];
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "sws_scale_frame() failed: %s",
                         errorText(result, text, sizeof text));
        } else {
            converted = true;
        }
    }
    // Unlocks after a failed conversion too, since every successful lock needs its unlock before
    // the texture is used again.
    SDL_UnlockTexture(videoTexture);
    return converted;
}

bool SdlRenderer::upload(const AVFrame* frame) {
    if (cpuConversion) {
        return convertOnCpu(frame);
    }
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        SDL_UpdateYUVTexture(videoTexture, nullptr, frame->data[0], frame->linesize[0], frame->data[1],
                             frame->linesize[1], frame->data[2], frame->linesize[2]);
        return true;
    case AV_PIX_FMT_CUDA:
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Got CUDA frame, but not built with CUDA support!");
        return false;
    // Only NV12 and NV21 get here, as formats without a case in createVideoTexture set
    // cpuConversion. If SDL_UpdateNVTexture fails, the planes are copied into the locked texture
    // instead.
    default: {
        if (SDL_UpdateNVTexture(videoTexture, nullptr, frame->data[0], frame->linesize[0], frame->data[1],
                                frame->linesize[1]) == 0) {
            return true;
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(videoTexture, nullptr, &pixels, &pitch) != 0) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_LockTexture() failed: %s", SDL_GetError());
            return false;
        }
        copyNvFrameToTexture(frame, static_cast<uint8_t*>(pixels), pitch);
        SDL_UnlockTexture(videoTexture);
        return true;
    }
    }
}

// A new surface is turned into a texture once, and that texture is drawn at each frame until
// another surface replaces it.
void SdlRenderer::drawOverlay(Overlay::OverlayKind kind) {
    StatusOverlays* overlays = VideoSession::overlays();
    if (overlays == nullptr || !overlays->isEnabled(kind)) {
        return;
    }
    SDL_Surface* surface = overlays->takeSurface(kind);
    // Null means there is nothing new. A surface that was taken belongs to this method, which
    // frees it below.
    if (surface != nullptr) {
        if (overlayTextures[kind] != nullptr) {
            SDL_DestroyTexture(overlayTextures[kind]);
        }
        overlayTextures[kind] = SDL_CreateTextureFromSurface(renderer, surface);
        if (overlayTextures[kind] != nullptr) {
            SDL_SetTextureScaleMode(overlayTextures[kind], SDL_ScaleModeNearest);
        }
        if (kind == Overlay::OVERLAY_STATS) {
            overlayRects[kind] = SDL_Rect{0, 0, surface->w, surface->h};
        } else {
            SDL_Rect viewport;
            SDL_RenderGetViewport(renderer, &viewport);
            // Puts the overlay at the bottom left: a surface 60 high in a viewport 1080 high
            // starts at y = 1020. The viewport must be the whole output here, which drawFrame
            // ensures by resetting it first.
            overlayRects[kind] = SDL_Rect{0, viewport.h - surface->h, surface->w, surface->h};
        }
        SDL_FreeSurface(surface);
    }
    if (overlayTextures[kind] != nullptr) {
        SDL_RenderCopy(renderer, overlayTextures[kind], nullptr, &overlayRects[kind]);
    }
}

// Each step depends on the one before: map, drop an outdated texture, create, upload, draw. The
// first failure ends the work without presenting.
void SdlRenderer::drawFrame(AVFrame* frame) {
    AVFrame* mapped = nullptr;
    if (frame->hw_frames_ctx != nullptr && frame->format != AV_PIX_FMT_CUDA) {
        mapped = mapper.map(frame);
        if (mapped == nullptr) {
            return;
        }
        // From here on the mapped frame stands in for the caller's, which is neither changed nor
        // freed.
        frame = mapped;
    }

    // Size, pixel format, scaler and conversion mode are all fixed when the texture is created, so
    // a change means a new one.
    if (frameFormatChanged(frame)) {
        destroyVideoTexture();
    }
    bool ready = videoTexture != nullptr || createVideoTexture(frame);
    if (!ready) {
        destroyVideoTexture();
    }
    ready = ready && upload(frame);

    // Clearing waits until the upload has succeeded, so a bad frame does not replace the current
    // picture with black.
    if (ready) {
        SDL_RenderClear(renderer);
        SDL_Rect source{0, 0, frame->width, frame->height};
        SDL_Rect destination{0, 0, 0, 0};
        SDL_GetRendererOutputSize(renderer, &destination.w, &destination.h);
        DisplayGeometry::scaleToFit(&source, &destination);
        // The viewport limits the copy below to the fitted area, since a null destination fills
        // the viewport. It is reset before the overlays, whose rectangles are relative to the
        // whole output.
        SDL_RenderSetViewport(renderer, &destination);
        SDL_RenderCopy(renderer, videoTexture, nullptr, nullptr);
        SDL_RenderSetViewport(renderer, nullptr);

        drawOverlay(Overlay::OVERLAY_STATS);
        drawOverlay(Overlay::OVERLAY_STATUS);
        SDL_RenderPresent(renderer);
    }
    // Does nothing for software frames, where mapped is still null.
    av_frame_free(&mapped);
}
