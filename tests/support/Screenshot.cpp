#include "Screenshot.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace twtest {

namespace {

std::string temporaryPath(const char* suffix) {
    static int counter = 0;
    return "/tmp/tw-shot-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix;
}

// Runs ffmpeg with the arguments at the log level, its stderr into errorPath; true on exit status 0.
bool runFfmpeg(const std::vector<std::string>& arguments, const std::string& errorPath,
               const char* logLevel = "error") {
    std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-v", logLevel, "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

std::vector<uint8_t> runFfmpegToBytes(const std::vector<std::string>& arguments) {
    const std::string output = temporaryPath(".raw");
    const std::string errors = temporaryPath(".err");
    std::vector<std::string> all = arguments;
    if (!all.empty() && all.back() == "OUT") {
        all.back() = output;
    }
    std::vector<uint8_t> bytes;
    if (runFfmpeg(all, errors)) {
        bytes = readFile(output);
    }
    std::remove(output.c_str());
    std::remove(errors.c_str());
    return bytes;
}

std::vector<uint8_t> grabScreen(const std::string& display, int x, int y, int width, int height) {
    return runFfmpegToBytes({"-f", "x11grab", "-draw_mouse", "0", "-video_size",
                             std::to_string(width) + "x" + std::to_string(height), "-i",
                             display + ".0+" + std::to_string(x) + "," + std::to_string(y), "-frames:v", "1",
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "OUT"});
}

double rgbSsim(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second, int width, int height) {
    const std::string firstPath = temporaryPath(".rgb");
    const std::string secondPath = temporaryPath(".rgb");
    const std::string errors = temporaryPath(".err");
    double result = -1;
    if (writeFile(firstPath, first) && writeFile(secondPath, second)) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        if (runFfmpeg({"-f",      "rawvideo", "-pix_fmt", "rgb24",    "-video_size", size,          "-i",
                       firstPath, "-f",       "rawvideo", "-pix_fmt", "rgb24",       "-video_size", size,
                       "-i",      secondPath, "-lavfi",   "ssim",     "-f",          "null",        "-"},
                      errors, "info")) {
            const std::vector<uint8_t> log = readFile(errors);
            const std::string text(log.begin(), log.end());
            const size_t at = text.rfind("All:");
            if (at != std::string::npos) {
                result = std::atof(text.c_str() + at + 4);
            }
        }
    }
    std::remove(firstPath.c_str());
    std::remove(secondPath.c_str());
    std::remove(errors.c_str());
    return result;
}

} // namespace twtest
