#include "GeneratedClip.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace twtesthost {

namespace {

// Encodes frameCount frames of the test pattern with the encoder arguments into an elementary stream
// of the format and cuts it into frames.
std::vector<EncodedFrame> encodeClip(int width, int height, int fps, int frameCount,
                                     const std::string& encoder, const char* format, FixtureCodec codec) {
    char directory[] = "/tmp/tw-clip-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const std::string output = std::string(directory) + "/clip." + format;
    char source[160];
    snprintf(source, sizeof(source), "testsrc2=size=%dx%d:rate=%d", width, height, fps);
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -bitexact -f lavfi -i '" +
        std::string(source) + "' -frames:v " + std::to_string(frameCount) + " " + encoder + " -f " + format +
        " '" + output + "' 2>&1";
    std::string messages;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        rmdir(directory);
        throw std::runtime_error("cannot run ffmpeg");
    }
    char chunk[256];
    while (fgets(chunk, sizeof(chunk), pipe) != nullptr) {
        messages += chunk;
    }
    const int status = pclose(pipe);
    std::vector<EncodedFrame> frames = loadVideoFixture(output, codec);
    unlink(output.c_str());
    rmdir(directory);
    if (status != 0 || frames.size() != size_t(frameCount)) {
        throw std::runtime_error("ffmpeg failed to encode the clip: " + messages);
    }
    return frames;
}

} // namespace

std::vector<EncodedFrame> makeH264Clip(int width, int height, int fps, int frameCount) {
    return encodeClip(width, height, fps, frameCount,
                      "-pix_fmt yuv420p -c:v libx264 -preset veryfast -g " + std::to_string(fps) +
                          " -bf 0 -x264-params 'aud=1:threads=1:sliced-threads=0:scenecut=0'",
                      "h264", FixtureCodec::H264);
}

std::vector<EncodedFrame> makeHevcMain10Clip(int width, int height, int fps, int frameCount) {
    return encodeClip(width, height, fps, frameCount,
                      "-vf scale=out_color_matrix=bt709:out_range=full -pix_fmt yuv420p10le -color_range pc "
                      "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:v libx265 -preset "
                      "veryfast -crf 18 -x265-params 'keyint=" +
                          std::to_string(fps) + ":min-keyint=" + std::to_string(fps) +
                          ":aud=1:repeat-headers=1:bframes=0:frame-threads=1:pools=none:scenecut=0:log-"
                          "level=error:info=0'",
                      "hevc", FixtureCodec::Hevc);
}

} // namespace twtesthost
