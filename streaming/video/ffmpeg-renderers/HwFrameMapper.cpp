/*
 * Turns hardware frames into software frames in two stages. The first call to map has chooseFormat
 * probe the frame and store a software format and a map-or-download choice; later calls reuse
 * both. setVideoFormat must therefore come before the first map, because the renderer judges
 * formats against that value and a later change does not reopen a choice already made.
 */
#include "HwFrameMapper.h"

#include "IFFmpegRenderer.h"

#include <SDL.h>

HwFrameMapper::HwFrameMapper(IFFmpegRenderer* renderer) : renderer(renderer) {}

void HwFrameMapper::setVideoFormat(int format) {
    videoFormat = format;
}

bool HwFrameMapper::accepts(AVPixelFormat format) {
    return renderer->acceptsPixelFormat(videoFormat, format);
}

// Tries three sources in falling preference, with swFormat staying AV_PIX_FMT_NONE until one
// succeeds. On failure it is still unset, so the next call to map probes again.
bool HwFrameMapper::chooseFormat(AVHWFramesContext* framesContext, AVFrame* hwFrame) {
    AVFrame* probe = av_frame_alloc();
    if (probe == nullptr) {
        return false;
    }
    // The probe frame has no format set, which leaves FFmpeg to pick one; it serves only to learn
    // that format and is freed below.
    const int mapResult = av_hwframe_map(probe, hwFrame, AV_HWFRAME_MAP_READ);
    if (mapResult >= 0 && accepts(static_cast<AVPixelFormat>(probe->format))) {
        swFormat = static_cast<AVPixelFormat>(probe->format);
        mapping = true;
    } else if (mapResult >= 0) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Skipping unsupported hwframe mapping format: %d",
                    probe->format);
    } else {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "av_hwframe_map() is unsupported (error: %d)", mapResult);
    }
    av_frame_free(&probe);

    if (swFormat == AV_PIX_FMT_NONE) {
        AVPixelFormat* formats = nullptr;
        const int result = av_hwframe_transfer_get_formats(hwFrame->hw_frames_ctx,
                                                           AV_HWFRAME_TRANSFER_DIRECTION_FROM, &formats, 0);
        if (result < 0) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "av_hwframe_transfer_get_formats() failed: %d",
                         result);
        } else {
            // The list ends with AV_PIX_FMT_NONE and its order decides. If it holds NV12 then P010
            // and the renderer accepts only P010, NV12 is logged and skipped and P010 is chosen.
            for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
                if (accepts(*format)) {
                    swFormat = *format;
                    break;
                }
                SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Skipping unsupported hwframe transfer format %d",
                            *format);
            }
            av_free(formats);
        }
        mapping = false;
    }

    // Reached both when the format query failed and when the renderer refused every listed format.
    if (swFormat == AV_PIX_FMT_NONE) {
        if (!accepts(framesContext->sw_format)) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION,
                         "Unable to find compatible hwframe transfer format (sw_format = %d)",
                         framesContext->sw_format);
            return false;
        }
        swFormat = framesContext->sw_format;
    }

    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Selected hwframe->swframe format: %d (mapping: %s)", swFormat,
                mapping ? "yes" : "no");
    return true;
}

AVFrame* HwFrameMapper::map(AVFrame* hwFrame) {
    if (swFormat == AV_PIX_FMT_NONE &&
        !chooseFormat(reinterpret_cast<AVHWFramesContext*>(hwFrame->hw_frames_ctx->data), hwFrame)) {
        return nullptr;
    }

    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        return nullptr;
    }
    // Set before either call so that FFmpeg produces the chosen format instead of picking its own.
    frame->format = swFormat;
    if (mapping) {
        const int result = av_hwframe_map(frame, hwFrame, AV_HWFRAME_MAP_READ);
        if (result < 0) {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "av_hwframe_map() failed: %d", result);
            // av_frame_free also nulls the pointer, so the shared return below yields null on
            // failure.
            av_frame_free(&frame);
        }
        return frame;
    }
    int result = av_hwframe_transfer_data(frame, hwFrame, 0);
    if (result < 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "av_hwframe_transfer_data() failed: %d", result);
        av_frame_free(&frame);
        return nullptr;
    }
    // The transfer moves only pixel data; without this step the timestamps and colour tags would
    // be lost.
    result = av_frame_copy_props(frame, hwFrame);
    if (result < 0) {
        av_frame_free(&frame);
    }
    return frame;
}
