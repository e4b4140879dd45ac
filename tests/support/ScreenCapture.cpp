/*
 * Makes test pictures, grabs windows and scores their likeness by running the ffmpeg tool through
 * the shell. Pixels travel as headerless raw files in a scratch directory, so every reader has to
 * know the size and format beforehand and checks the byte count where it can. A typical test makes
 * a source frame, has it drawn, grabs the window and passes both pictures to ssimOfRect().
 * Failures come back as null, false or a negative score, with the reason in *error.
 */
#include "ScreenCapture.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace twtest {

namespace {

// A private scratch directory for the raw files that pass between this process and ffmpeg.
std::string scratchDirectory() {
    // The static runs mkdtemp() once per process, so all files share one directory; if it cannot
    // be made, /tmp itself is used.
    static const std::string path = [] {
        char pattern[] = "/tmp/tw-screens-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return path;
}

std::string scratchFile(const char* name) {
    static int counter = 0;
    // The running number keeps names apart when the same name is asked for again: "0-shot.raw",
    // then "1-shot.raw".
    return scratchDirectory() + "/" + std::to_string(counter++) + "-" + name;
}

// Runs the command; its stderr (with stdout) in *output. True on exit status 0.
bool run(const std::string& command, std::string* output) {
    // popen() reads only stdout, so stderr is joined to it; ffmpeg writes its messages to stderr.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        *output = "popen failed";
        return false;
    }
    char buffer[4096];
    output->clear();
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output->append(buffer, read);
    }
    // pclose() waits for the command and returns its wait status, which is 0 only for a normal
    // exit with code 0. The pipe is read to its end first, so the command cannot stall on a full
    // pipe.
    return pclose(pipe) == 0;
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

} // namespace

uint32_t Screenshot::pixel(int x, int y) const {
    // Rows follow each other without padding, 3 bytes a pixel. In a picture 4 wide, pixel (1, 2)
    // starts at (2 * 4 + 1) * 3 = 27. The coordinates are not checked and must lie inside the
    // picture.
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[at]} << 16) | (uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

AVFrame* makeSourceFrame(const std::string& source, AVPixelFormat format, int width, int height,
                         std::string* error) {
    const std::string path = scratchFile("source.raw");
    const std::string filter = source.empty() ? "testsrc2" : source;
    std::ostringstream command;
    // The first option of a lavfi source follows "=", later ones follow ":". So "testsrc2" becomes
    // "testsrc2=size=64x48" and "color=c=red" becomes "color=c=red:size=64x48".
    const char* separator = filter.find('=') == std::string::npos ? "=" : ":";
    command << "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i '" << filter << separator
            << "size=" << width << "x" << height << "' -frames:v 1 -f rawvideo -pix_fmt "
            << av_get_pix_fmt_name(format) << " " << path;
    std::vector<uint8_t> bytes;
    if (!run(command.str(), error) || !readFile(path, &bytes)) {
        return nullptr;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_SMPTE170M;
    uint8_t* planes[4];
    int lineSizes[4];
    // With alignment 1 the planes point into the packed bytes, and the return value is the size
    // such a picture must have: 64x48 in yuv420p needs 3072 + 768 + 768 = 4608 bytes. Another file
    // size means the layout does not fit, and the frame is freed.
    if (av_frame_get_buffer(frame, 0) < 0 ||
        av_image_fill_arrays(planes, lineSizes, bytes.data(), format, width, height, 1) !=
            static_cast<int>(bytes.size())) {
        *error = "unexpected raw frame size";
        av_frame_free(&frame);
        return nullptr;
    }
    // The frame's own rows may be padded, so the copy goes row by row with both line sizes. After
    // it the frame no longer needs the file's bytes.
    av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), lineSizes, format, width,
                  height);
    return frame;
}

bool grabWindow(const std::string& display, SDL_Window* window, Screenshot* shot, std::string* error) {
    SDL_SysWMinfo info;
    // SDL requires the caller to fill in the version before it asks for the window information.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        *error = "not an X11 window";
        return false;
    }
    // ffmpeg grabs over its own connection to the X server, so drawing requests still queued on
    // this one must be finished first. False keeps the events that are waiting.
    XSync(info.info.x11.display, False);

    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &shot->width, &shot->height);
    const std::string path = scratchFile("shot.raw");
    std::ostringstream command;
    command << "ffmpeg -hide_banner -loglevel error -nostdin -y -f x11grab -draw_mouse 0 -video_size "
            << shot->width << "x" << shot->height << " -i " << display << "+" << x << "," << y
            << " -frames:v 1 -f rawvideo -pix_fmt rgb24 " << path;
    if (!run(command.str(), error) || !readFile(path, &shot->rgb)) {
        return false;
    }
    // The rgb24 file must hold exactly 3 bytes for each pixel, 9216 for 64x48; pixel() depends on
    // that.
    if (shot->rgb.size() != static_cast<size_t>(shot->width) * shot->height * 3) {
        *error = "unexpected screenshot size";
        return false;
    }
    return true;
}

double ssimOfRect(const AVFrame* source, const Screenshot& shot, const SDL_Rect& rect, std::string* error) {
    const auto format = static_cast<AVPixelFormat>(source->format);
    // Alignment 1 packs the rows without padding, as ffmpeg's rawvideo input expects them.
    const int size = av_image_get_buffer_size(format, source->width, source->height, 1);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    av_image_copy_to_buffer(bytes.data(), size, source->data, source->linesize, format, source->width,
                            source->height, 1);
    const std::string sourcePath = scratchFile("reference.raw");
    const std::string shotPath = scratchFile("grab.raw");
    if (!writeFile(sourcePath, bytes) || !writeFile(shotPath, shot.rgb)) {
        *error = "cannot write the scratch files";
        return -1;
    }
    std::ostringstream command;
    // The ssim filter needs two inputs of equal size and format, so the source is scaled to the
    // rectangle, the screenshot is cropped to it, and both become yuv444p. The quotes keep the
    // shell from acting on the brackets and semicolons. The log level stays at its default because
    // the score is printed as an info message.
    command << "ffmpeg -hide_banner -nostats -nostdin -f rawvideo -pix_fmt " << av_get_pix_fmt_name(format)
            << " -video_size " << source->width << "x" << source->height << " -i " << sourcePath
            << " -f rawvideo -pix_fmt rgb24 -video_size " << shot.width << "x" << shot.height << " -i "
            << shotPath << " -lavfi '[0:v]scale=" << rect.w << ":" << rect.h
            << ",format=yuv444p[a];[1:v]crop=" << rect.w << ":" << rect.h << ":" << rect.x << ":" << rect.y
            << ",format=yuv444p[b];[a][b]ssim' -f null -";
    std::string output;
    if (!run(command.str(), &output)) {
        *error = output;
        return -1;
    }
    // The last "All:" belongs to the final summary. Parsing starts 4 characters on, after the
    // colon, and stops at the first character that is not part of the number.
    const size_t at = output.rfind("All:");
    if (at == std::string::npos) {
        *error = output;
        return -1;
    }
    return std::strtod(output.c_str() + at + 4, nullptr);
}

} // namespace twtest
