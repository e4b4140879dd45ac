/*
 * Completes a decoded frame in place before it is drawn, and lets what the frame already carries
 * win over the host's or the negotiated values. completeReceivedFrame passes one AVFrame through
 * three steps: side data, crop, colour tags. The steps write different fields and share no state
 * beyond the frame and the caller's log flag.
 */
#include "ReceivedFrame.h"

#include "IFFmpegRenderer.h"

#include <SDL.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace {

// Inclusive, per axis: 1088 rows for a 1080-row stream are 8 too many and get cropped, while 1144
// rows are 64 too many and do not.
constexpr unsigned kMaxCropPixels = 63;

// The metadata counts chromaticity in steps of 1/50000, so 15635 becomes 15635/50000 = 0.3127,
// kept exact as a fraction.
AVRational chromaticity(uint16_t value) {
    return AVRational{value, 50000};
}

} // namespace

void addHostHdrMetadata(AVFrame* frame, const HDR_METADATA& metadata) {
    if (av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA) == nullptr) {
        AVMasteringDisplayMetadata* mastering = av_mastering_display_metadata_create_side_data(frame);
        // Null means the allocation failed; the frame then goes on without this data.
        if (mastering != nullptr) {
            for (int i = 0; i < 3; ++i) {
                // Copied index for index, so the host's array has to be in FFmpeg's order: red,
                // green, blue.
                mastering->display_primaries[i][0] = chromaticity(metadata.displayPrimaries[i].x);
                mastering->display_primaries[i][1] = chromaticity(metadata.displayPrimaries[i].y);
            }
            mastering->white_point[0] = chromaticity(metadata.whitePoint.x);
            mastering->white_point[1] = chromaticity(metadata.whitePoint.y);
            // The two limits use different units: a minimum of 50 is 0.005 nits, a maximum of 1000
            // is 1000 nits.
            mastering->min_luminance = AVRational{metadata.minDisplayLuminance, 10000};
            mastering->max_luminance = AVRational{metadata.maxDisplayLuminance, 1};
            // A zero in the first primary or in the maximum marks that group as not supplied.
            mastering->has_primaries = metadata.displayPrimaries[0].x != 0;
            mastering->has_luminance = metadata.maxDisplayLuminance != 0;
        }
    }
    if ((metadata.maxContentLightLevel != 0 || metadata.maxFrameAverageLightLevel != 0) &&
        av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL) == nullptr) {
        AVContentLightMetadata* light = av_content_light_metadata_create_side_data(frame);
        if (light != nullptr) {
            light->MaxCLL = metadata.maxContentLightLevel;
            light->MaxFALL = metadata.maxFrameAverageLightLevel;
        }
    }
}

bool cropToStream(AVFrame* frame, int streamWidth, int streamHeight) {
    if (frame->width == streamWidth && frame->height == streamHeight) {
        return false;
    }
    // Unsigned, so that a frame smaller than the stream never counts as a small excess.
    const unsigned extraWidth = static_cast<unsigned>(frame->width) - static_cast<unsigned>(streamWidth);
    const unsigned extraHeight = static_cast<unsigned>(frame->height) - static_cast<unsigned>(streamHeight);
    // 1072 rows for a 1080-row stream wrap round to 4294967288 and fail here. One axis out of
    // range leaves both uncropped.
    if (extraWidth > kMaxCropPixels || extraHeight > kMaxCropPixels) {
        return false;
    }
    frame->crop_right = extraWidth;
    frame->crop_bottom = extraHeight;
    // Applying the crop reduces the frame's own width and height.
    return av_frame_apply_cropping(frame, 0) >= 0;
}

void tagUntaggedColour(AVFrame* frame, int colorspace, int colorRange, bool hdrActive) {
    if (frame->color_range == AVCOL_RANGE_UNSPECIFIED) {
        frame->color_range = colorRange == COLOR_RANGE_FULL ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    }
    // The colour space is settled before primaries and transfer because both are derived from it,
    // whether the frame brought it or it was filled in here.
    if (frame->colorspace == AVCOL_SPC_UNSPECIFIED) {
        switch (colorspace) {
        case COLORSPACE_REC_709:
            frame->colorspace = AVCOL_SPC_BT709;
            break;
        case COLORSPACE_REC_2020:
            frame->colorspace = AVCOL_SPC_BT2020_NCL;
            break;
        default:
            frame->colorspace = AVCOL_SPC_SMPTE170M;
            break;
        }
        if (hdrActive) {
            frame->colorspace = AVCOL_SPC_BT2020_NCL;
        }
    }
    const bool bt2020 = frame->colorspace == AVCOL_SPC_BT2020_NCL || frame->colorspace == AVCOL_SPC_BT2020_CL;
    if (frame->color_primaries == AVCOL_PRI_UNSPECIFIED) {
        if (frame->colorspace == AVCOL_SPC_BT709) {
            frame->color_primaries = AVCOL_PRI_BT709;
        } else if (frame->colorspace == AVCOL_SPC_SMPTE170M) {
            frame->color_primaries = AVCOL_PRI_SMPTE170M;
        } else if (bt2020) {
            frame->color_primaries = AVCOL_PRI_BT2020;
        }
    }
    if (frame->color_trc == AVCOL_TRC_UNSPECIFIED) {
        if (frame->colorspace == AVCOL_SPC_BT709) {
            frame->color_trc = AVCOL_TRC_BT709;
        } else if (frame->colorspace == AVCOL_SPC_SMPTE170M) {
            frame->color_trc = AVCOL_TRC_SMPTE170M;
        } else if (bt2020) {
            frame->color_trc = AVCOL_TRC_BT2020_10;
        }
        // Replaces the curve chosen above: an untagged transfer on a BT.2020 frame is first
        // BT2020_10, then PQ when HDR is active.
        if (hdrActive) {
            frame->color_trc = AVCOL_TRC_SMPTE2084;
        }
    }
}

void completeReceivedFrame(AVFrame* frame, const FrameCompletion& completion, bool* cropLogged) {
    if (completion.hdrMetadata != nullptr) {
        addHostHdrMetadata(frame, *completion.hdrMetadata);
    }
    // Saved first, since cropping overwrites them and the log would show the stream size twice.
    const int frameWidth = frame->width;
    const int frameHeight = frame->height;
    // The crop stands before the flag test, so later frames are still cropped once the message is
    // out.
    if (cropToStream(frame, completion.streamWidth, completion.streamHeight) && !*cropLogged) {
        *cropLogged = true;
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Cropping incoming frames from (%d, %d) to (%d, %d)",
                    frameWidth, frameHeight, completion.streamWidth, completion.streamHeight);
    }
    tagUntaggedColour(frame, completion.colorspace, completion.colorRange, completion.hdrActive);
}
