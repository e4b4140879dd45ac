// Screenshots of a private X display and their comparison, through the ffmpeg tool: x11grab for the
// grab, the ssim filter for the likeness.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twtest {

// The rectangle of the display as packed rgb24; empty when ffmpeg fails.
std::vector<uint8_t> grabScreen(const std::string& display, int x, int y, int width, int height);

// Runs the ffmpeg tool with the arguments (given after "-v error -y") and returns what it wrote to
// the file named by the last argument "OUT" as raw bytes; empty on failure.
std::vector<uint8_t> runFfmpegToBytes(const std::vector<std::string>& arguments);

// The "All" SSIM of two packed rgb24 images of the size; -1 when ffmpeg fails.
double rgbSsim(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second, int width, int height);

} // namespace twtest
