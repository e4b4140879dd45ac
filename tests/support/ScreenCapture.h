// Screenshots of a window on a private X display with the ffmpeg tool's x11grab, and their comparison
// with a source frame by the ffmpeg tool's ssim filter.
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

// A frame of the ffmpeg tool's testsrc2 pattern (or a flat colour, "color=c=..." as the source) in the
// pixel format, tagged BT.601 limited range; null (with the reason in *error) when ffmpeg fails. The
// caller frees it.
AVFrame* makeSourceFrame(const std::string& source, AVPixelFormat format, int width, int height,
                         std::string* error);

// Waits until the X server has done everything drawn into the window, then grabs the window's area of
// the display. False with the reason in *error.
bool grabWindow(const std::string& display, SDL_Window* window, Screenshot* shot, std::string* error);

// The SSIM ("All") of the source frame scaled to the rectangle against that rectangle of the
// screenshot; negative (with the reason in *error) when ffmpeg fails.
double ssimOfRect(const AVFrame* source, const Screenshot& shot, const SDL_Rect& rect, std::string* error);

} // namespace twtest
