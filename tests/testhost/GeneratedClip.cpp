/*
 * Composes an ffmpeg command line per codec, runs it through the shell and reads the elementary
 * stream back as frames. The public functions differ in the pixel format, encoder arguments, muxer
 * and FixtureCodec they pass to encodeClip, which handles the temporary directory, the process and
 * the error check. Key frames are spaced fps frames apart, and the settings that switch off
 * threading keep the output repeatable.
 */
#include "GeneratedClip.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace twtesthost {

namespace {

// Runs the ffmpeg tool on frameCount frames of the test pattern with the encoder arguments and the output
// muxer, and cuts what it wrote into frames.
std::vector<EncodedFrame> encodeClip(int width, int height, int fps, int frameCount,
                                     const std::string& pixels, const std::string& encoder,
                                     const std::string& muxer, FixtureCodec codec) {
    // mkdtemp replaces the X's in place, so this must be a writable array; each call then works in
    // a directory of its own.
    char directory[] = "/tmp/tw-clip-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const std::string output = std::string(directory) + "/clip";
    char source[160];
    snprintf(source, sizeof(source), "testsrc2=size=%dx%d:rate=%d", width, height, fps);
    // The encoder text goes in unquoted because it holds several arguments and brings its own
    // quotes. The closing 2>&1 sends ffmpeg's errors into the pipe, from where they reach the
    // exception text.
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -bitexact -f lavfi -i '" +
        std::string(source) + "' -frames:v " + std::to_string(frameCount) + " -pix_fmt " + pixels + " " +
        encoder + " -f " + muxer + " '" + output + "' 2>&1";
    std::string messages;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        rmdir(directory);
        throw std::runtime_error("cannot run ffmpeg");
    }
    char chunk[256];
    // Reading to the end before pclose keeps ffmpeg from blocking on a full pipe.
    while (fgets(chunk, sizeof(chunk), pipe) != nullptr) {
        messages += chunk;
    }
    const int status = pclose(pipe);
    std::vector<EncodedFrame> frames = loadVideoFixture(output, codec);
    // Clean-up comes before the check so that the throw below leaves no clip behind.
    unlink(output.c_str());
    rmdir(directory);
    // The count is checked as well as the status: a run that exits with 0 but yields 59 frames
    // when 60 were asked for still counts as a failure.
    if (status != 0 || frames.size() != size_t(frameCount)) {
        throw std::runtime_error("ffmpeg failed to encode the clip: " + messages);
    }
    return frames;
}

// The 8-bit clips say what they are, as a host's stream does: BT.601 in limited range.
const std::string kBt601Limited =
    " -color_range tv -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m";

std::string pair(const int value[2]) {
    return "(" + std::to_string(value[0]) + "," + std::to_string(value[1]) + ")";
}

} // namespace

// With scenecut=0 no extra key frames appear at scene changes: 90 frames at 30 fps have them at 0,
// 30 and 60. kBt601Limited begins with a space, so it can follow the closing quote directly.
std::vector<EncodedFrame> makeH264Clip(int width, int height, int fps, int frameCount) {
    return encodeClip(width, height, fps, frameCount, "yuv420p",
                      "-c:v libx264 -preset veryfast -g " + std::to_string(fps) +
                          " -bf 0 -x264-params 'aud=1:threads=1:sliced-threads=0:scenecut=0'" + kBt601Limited,
                      "h264", FixtureCodec::H264);
}

// Setting min-keyint equal to keyint fixes the key frame distance, and frame-threads=1 with
// pools=none turns off x265's parallel encoding.
std::vector<EncodedFrame> makeHevcClip(int width, int height, int fps, int frameCount,
                                       HevcClipProfile profile) {
    std::string params = "aud=1:repeat-headers=1:keyint=" + std::to_string(fps) +
                         ":min-keyint=" + std::to_string(fps) +
                         ":bframes=0:frame-threads=1:pools=none:scenecut=0:log-level=error:info=0";
    if (profile == HevcClipProfile::Main10Hdr10) {
        const ClipMastering& m = kClipMastering;
        // The constants become
        // G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50) and
        // max-cll=1000,400. The luminance pair means 1000 and 0.005 cd/m2.
        params += ":hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:master-display=G" +
                  pair(m.green) + "B" + pair(m.blue) + "R" + pair(m.red) + "WP" + pair(m.whitePoint) + "L(" +
                  std::to_string(m.maxLuminance) + "," + std::to_string(m.minLuminance) +
                  "):max-cll=" + std::to_string(kClipMaxCll) + "," + std::to_string(kClipMaxFall);
    }
    const bool tenBit = profile != HevcClipProfile::Main;
    // Only Main gets the BT.601 options; Main10Hdr10 has its colour tags in params already, and
    // Main10 goes without.
    return encodeClip(width, height, fps, frameCount, tenBit ? "yuv420p10le" : "yuv420p",
                      "-c:v libx265 -preset ultrafast -profile:v " + std::string(tenBit ? "main10" : "main") +
                          " -x265-params '" + params + "'" +
                          (profile == HevcClipProfile::Main ? kBt601Limited : std::string()),
                      "hevc", FixtureCodec::Hevc);
}

// With lag-in-frames 0 the encoder does not look ahead, so each input frame comes out before the
// next is needed.
std::vector<EncodedFrame> makeAv1Clip(int width, int height, int fps, int frameCount) {
    return encodeClip(width, height, fps, frameCount, "yuv420p",
                      "-c:v libaom-av1 -usage realtime -cpu-used 8 -row-mt 0 -g " + std::to_string(fps) +
                          " -lag-in-frames 0 -b:v 400k" + kBt601Limited,
                      "obu", FixtureCodec::Av1);
}

std::vector<EncodedFrame> makeHevcMain10Clip(int width, int height, int fps, int frameCount) {
    // The scale filter converts the samples to full-range BT.709, and the colour options label the
    // stream to match; changing one without the other would make the tags disagree with the
    // picture.
    return encodeClip(width, height, fps, frameCount, "yuv420p10le",
                      "-vf scale=out_color_matrix=bt709:out_range=full -color_range pc "
                      "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:v libx265 -preset "
                      "veryfast -crf 18 -x265-params 'keyint=" +
                          std::to_string(fps) + ":min-keyint=" + std::to_string(fps) +
                          ":aud=1:repeat-headers=1:bframes=0:frame-threads=1:pools=none:scenecut=0:log-"
                          "level=error:info=0'",
                      "hevc", FixtureCodec::Hevc);
}

} // namespace twtesthost
