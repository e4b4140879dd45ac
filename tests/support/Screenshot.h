// Screenshots of a private X display and their comparison with source frames, through the ffmpeg tool:
// lavfi sources for the frames, x11grab for the grab, the ssim filter for the likeness.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace twtest {

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rgb24, width * 3 bytes per row
    // The pixel at (x, y) as 0xRRGGBB.
    uint32_t pixel(int x, int y) const;
};

// What makeSourceFrame makes: a frame of a lavfi source ("testsrc2", "color=c=black", ...), the given
// frame of it, converted to the pixel format with the colour matrix and range that the frame is tagged
// with. smooth draws the source at a quarter of the size and enlarges it (bicubic): edges without hard
// steps in the chroma, which 4:2:0 would otherwise blur differently in every scaler.
struct SourceFrameSpec {
    std::string source = "testsrc2";
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    int width = 640;
    int height = 360;
    AVColorSpace colorspace = AVCOL_SPC_SMPTE170M; // or AVCOL_SPC_BT709
    AVColorRange range = AVCOL_RANGE_MPEG;         // or AVCOL_RANGE_JPEG
    bool smooth = false;
    int frameRate = 1;
    int frameIndex = 0;
};

// The frame that these settings describe; null (with the reason in *error) when ffmpeg fails. The
// caller frees it.
AVFrame* makeSourceFrame(const SourceFrameSpec& spec, std::string* error);

// The rectangle of the display. False with the reason in *error.
bool grabScreen(const std::string& display, const SDL_Rect& rect, Screenshot* shot, std::string* error);

// Waits until the X server has done everything drawn into the window, then grabs the window's area of
// the display. False with the reason in *error.
bool grabWindow(const std::string& display, SDL_Window* window, Screenshot* shot, std::string* error);

// The SSIM ("All") of the source frame, read with its colour matrix and range and scaled to the
// rectangle, against that rectangle of the screenshot; negative (with the reason in *error) when ffmpeg
// fails.
double ssimOfRect(const AVFrame* source, const Screenshot& shot, const SDL_Rect& rect, std::string* error);

} // namespace twtest
