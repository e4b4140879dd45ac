/*
 * Makes tagged source frames, grabs parts of an X display and measures how alike the two are, with
 * ffmpeg started directly as a child process. runFfmpeg() is the one way to the tool: it returns
 * success and hands back what ffmpeg logged, which serves as the error text or, for ssimOfRect(),
 * holds the score. Pixels pass through numbered raw files without headers, so sizes and formats
 * are repeated on both sides. The colour tags set by makeSourceFrame() matter later, because
 * ssimOfRect() reads the frame by them.
 */
#include "Screenshot.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

// POSIX leaves this declaration to the program; it is passed on so that ffmpeg inherits this
// process's environment.
extern char** environ;

namespace twtest {

namespace {

// A private scratch directory for the raw files that pass between this process and ffmpeg.
std::string scratchDirectory() {
    static const std::string path = [] {
        char pattern[] = "/tmp/tw-screens-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return path;
}

std::string scratchFile(const char* name) {
    // The number sets apart files of the same name within this process, such as the logs of
    // successive ffmpeg runs.
    static int counter = 0;
    return scratchDirectory() + "/" + std::to_string(counter++) + "-" + name;
}

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Runs ffmpeg with the arguments at the log level; what it wrote to stderr in *log. True on exit
// status 0.
bool runFfmpeg(const std::vector<std::string>& arguments, const char* logLevel, std::string* log) {
    // Each list element reaches ffmpeg as one argument with no shell in between, so filter graphs
    // with brackets and semicolons need no quotes. "-y" lets ffmpeg overwrite an existing output
    // file without asking.
    std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-v", logLevel, "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        // These pointers lead into the strings of "all", which must not be changed or destroyed
        // before the spawn. The list has to end with a null pointer.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string logPath = scratchFile("ffmpeg.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets empty input and its stdout is discarded; only stderr is kept, in a log file
    // that is read once the child has ended.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *log = "cannot run ffmpeg";
        return false;
    }
    int status = 0;
    // The status means something only if waitpid() returned this child, and the exit code only if
    // the child was not ended by a signal, hence the order of the tests.
    const bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::vector<uint8_t> bytes;
    readFile(logPath, &bytes);
    log->assign(bytes.begin(), bytes.end());
    std::remove(logPath.c_str());
    // A failed run always leaves some text for the caller, even if ffmpeg wrote nothing or its log
    // could not be read.
    if (!exited && log->empty()) {
        *log = "ffmpeg failed";
    }
    return exited;
}

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

const char* matrixName(AVColorSpace colorspace) {
    // Every colour space other than BT.709, an unspecified one included, is treated as BT.601.
    return colorspace == AVCOL_SPC_BT709 ? "bt709" : "bt601";
}

const char* rangeName(AVColorRange range) {
    // An unspecified range counts as limited.
    return range == AVCOL_RANGE_JPEG ? "full" : "limited";
}

} // namespace

uint32_t Screenshot::pixel(int x, int y) const {
    // The rows are packed with 3 bytes a pixel, red first: in a picture 10 wide, (2, 1) starts at
    // byte 36. The bytes 0x12, 0x34, 0x56 there give 0x123456. The caller keeps x and y inside the
    // picture.
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[at]} << 16) | (uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

AVFrame* makeSourceFrame(const SourceFrameSpec& spec, std::string* error) {
    // A smooth frame is generated at a quarter of the width and height and enlarged afterwards,
    // which softens its edges: 1280x720 starts as 320x180.
    const int scale = spec.smooth ? 4 : 1;
    // A source without options takes its first one after "=", as in "testsrc2=size=...", while
    // "color=c=red" already has one and goes on with ":".
    const char* separator = spec.source.find('=') == std::string::npos ? "=" : ":";
    const std::string source = spec.source + separator +
                               "size=" + sizeText(spec.width / scale, spec.height / scale) +
                               ":rate=" + std::to_string(spec.frameRate);
    std::string filters;
    if (spec.frameIndex > 0) {
        // Counting starts at 0, so an index of 5 drops frames 0 to 4, and "-frames:v 1" below then
        // keeps frame 5.
        filters += "trim=start_frame=" + std::to_string(spec.frameIndex) + ",";
    }
    if (spec.smooth) {
        // The full size is named outright, so a width that 4 does not divide still comes out
        // right: 1366 is generated as 341 and enlarged to 1366.
        filters +=
            "scale=" + std::to_string(spec.width) + ":" + std::to_string(spec.height) + ":flags=bicubic,";
    }
    // The conversion to YUV uses the same matrix and range that the frame is tagged with below. If
    // the two differed, a renderer that follows the tags would show wrong colours.
    filters += std::string("scale=out_color_matrix=") + matrixName(spec.colorspace) +
               ":out_range=" + rangeName(spec.range);
    const std::string path = scratchFile("source.raw");
    std::vector<uint8_t> bytes;
    if (!runFfmpeg({"-f", "lavfi", "-i", source, "-frames:v", "1", "-vf", filters, "-pix_fmt",
                    av_get_pix_fmt_name(spec.format), "-f", "rawvideo", path},
                   "error", error) ||
        !readFile(path, &bytes)) {
        return nullptr;
    }
    std::remove(path.c_str());
    AVFrame* frame = av_frame_alloc();
    frame->format = spec.format;
    frame->width = spec.width;
    frame->height = spec.height;
    frame->color_range = spec.range;
    frame->colorspace = spec.colorspace;
    // Only BT.709 frames also get primaries and a transfer curve; for others these stay at the
    // defaults of av_frame_alloc().
    if (spec.colorspace == AVCOL_SPC_BT709) {
        frame->color_primaries = AVCOL_PRI_BT709;
        frame->color_trc = AVCOL_TRC_BT709;
    }
    uint8_t* planes[4];
    int lineSizes[4];
    // av_image_fill_arrays() points the planes into the raw bytes and returns the size this format
    // needs when packed. Comparing it with the file's size keeps the copy below from reading past
    // the end.
    if (av_frame_get_buffer(frame, 0) < 0 ||
        av_image_fill_arrays(planes, lineSizes, bytes.data(), spec.format, spec.width, spec.height, 1) !=
            static_cast<int>(bytes.size())) {
        *error = "unexpected raw frame size";
        av_frame_free(&frame);
        return nullptr;
    }
    // The copy handles the two line sizes separately, since the frame's rows may be padded and the
    // file's are not. "bytes" has to live until it is done.
    av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), lineSizes, spec.format,
                  spec.width, spec.height);
    return frame;
}

bool grabScreen(const std::string& display, const SDL_Rect& rect, Screenshot* shot, std::string* error) {
    shot->width = rect.w;
    shot->height = rect.h;
    const std::string path = scratchFile("shot.raw");
    // x11grab takes the corner as part of the display name: ":99+10,20" starts 10 pixels from the
    // left and 20 from the top.
    const bool grabbed =
        runFfmpeg({"-f", "x11grab", "-draw_mouse", "0", "-video_size", sizeText(rect.w, rect.h), "-i",
                   display + "+" + std::to_string(rect.x) + "," + std::to_string(rect.y), "-frames:v", "1",
                   "-f", "rawvideo", "-pix_fmt", "rgb24", path},
                  "error", error) &&
        readFile(path, &shot->rgb);
    // The file is removed before the result is looked at, so a failed grab leaves nothing behind
    // either.
    std::remove(path.c_str());
    if (!grabbed) {
        return false;
    }
    if (shot->rgb.size() != static_cast<size_t>(rect.w) * rect.h * 3) {
        *error = "unexpected screenshot size";
        return false;
    }
    return true;
}

bool grabWindow(const std::string& display, SDL_Window* window, Screenshot* shot, std::string* error) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        *error = "not an X11 window";
        return false;
    }
    // Drawing that is still queued on SDL's connection must reach the server and be carried out
    // before ffmpeg, a separate client, reads the screen.
    XSync(info.info.x11.display, False);
    SDL_Rect rect;
    SDL_GetWindowPosition(window, &rect.x, &rect.y);
    SDL_GetWindowSize(window, &rect.w, &rect.h);
    return grabScreen(display, rect, shot, error);
}

double ssimOfRect(const AVFrame* source, const Screenshot& shot, const SDL_Rect& rect, std::string* error) {
    const auto format = static_cast<AVPixelFormat>(source->format);
    // Size and copy both use alignment 1, which drops the frame's row padding and gives the packed
    // layout that the rawvideo input reads.
    const int size = av_image_get_buffer_size(format, source->width, source->height, 1);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    av_image_copy_to_buffer(bytes.data(), size, source->data, source->linesize, format, source->width,
                            source->height, 1);
    const std::string sourcePath = scratchFile("reference.raw");
    const std::string shotPath = scratchFile("grab.raw");
    // Starting at -1 makes every path that finds no score report failure.
    double result = -1;
    if (!writeFile(sourcePath, bytes) || !writeFile(shotPath, shot.rgb)) {
        *error = "cannot write the scratch files";
    } else {
        // Both sides pass through rgb24 (the source read as it is tagged) to the same yuv444p.
        const std::string graph =
            "[0:v]scale=" + std::to_string(rect.w) + ":" + std::to_string(rect.h) +
            ":in_color_matrix=" + matrixName(source->colorspace) +
            ":in_range=" + rangeName(source->color_range) +
            ":flags=bicubic+accurate_rnd+full_chroma_int,format=rgb24,format=yuv444p[a];[1:v]crop=" +
            std::to_string(rect.w) + ":" + std::to_string(rect.h) + ":" + std::to_string(rect.x) + ":" +
            std::to_string(rect.y) + ",format=yuv444p[b];[a][b]ssim";
        std::string log;
        // ffmpeg prints the ssim summary at the info level; with "error", as in the other calls,
        // the log would hold no score.
        if (runFfmpeg({"-f",
                       "rawvideo",
                       "-pix_fmt",
                       av_get_pix_fmt_name(format),
                       "-video_size",
                       sizeText(source->width, source->height),
                       "-i",
                       sourcePath,
                       "-f",
                       "rawvideo",
                       "-pix_fmt",
                       "rgb24",
                       "-video_size",
                       sizeText(shot.width, shot.height),
                       "-i",
                       shotPath,
                       "-lavfi",
                       graph,
                       "-f",
                       "null",
                       "-"},
                      "info", &log)) {
            // The search runs from the end to find the final summary, and the number starts right
            // after the 4 characters of "All:".
            const size_t at = log.rfind("All:");
            if (at != std::string::npos) {
                result = std::strtod(log.c_str() + at + 4, nullptr);
            }
        }
        // This covers a run that failed as well as one that ended well but printed no score; the
        // log is the best explanation for both.
        if (result < 0) {
            *error = log;
        }
    }
    std::remove(sourcePath.c_str());
    std::remove(shotPath.c_str());
    return result;
}

} // namespace twtest
