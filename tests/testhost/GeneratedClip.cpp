#include "GeneratedClip.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace twtesthost {

std::vector<EncodedFrame> makeH264Clip(int width, int height, int fps, int frameCount) {
    char directory[] = "/tmp/tw-clip-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const std::string output = std::string(directory) + "/clip.h264";
    char source[160];
    snprintf(source, sizeof(source), "testsrc2=size=%dx%d:rate=%d", width, height, fps);
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -bitexact -f lavfi -i '" +
        std::string(source) + "' -frames:v " + std::to_string(frameCount) +
        " -pix_fmt yuv420p -c:v libx264 -preset veryfast -g " + std::to_string(fps) +
        " -bf 0 -x264-params 'aud=1:threads=1:sliced-threads=0:scenecut=0' -f h264 '" + output + "' 2>&1";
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
    std::vector<EncodedFrame> frames = loadVideoFixture(output, FixtureCodec::H264);
    unlink(output.c_str());
    rmdir(directory);
    if (status != 0 || frames.size() != size_t(frameCount)) {
        throw std::runtime_error("ffmpeg failed to encode the clip: " + messages);
    }
    return frames;
}

} // namespace twtesthost
