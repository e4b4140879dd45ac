#include "XvfbDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace twtest {

namespace {

// The descriptor on which the server writes its display number.
constexpr int kDisplayFd = 3;

// In the forked child, before exec: only async-signal-safe calls. Dies with the parent's thread, takes
// /dev/null as input and output and the log file as stderr, keeps the display pipe on kDisplayFd and
// closes every other descriptor it inherited.
[[noreturn]] void execServer(pid_t parent, int displayPipe, const char* logPath, char* const* argv) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
        _exit(126);
    }
    const int null = open("/dev/null", O_RDWR);
    const int log = open(logPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || log < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(log, 2) < 0 ||
        (displayPipe == kDisplayFd ? fcntl(kDisplayFd, F_SETFD, 0) : dup2(displayPipe, kDisplayFd)) < 0 ||
        syscall(SYS_close_range, kDisplayFd + 1, ~0U, 0) != 0) {
        _exit(126);
    }
    execvp(argv[0], argv);
    _exit(127);
}

std::string readLog(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::string logPath = "/tmp/tw-xvfb-" + std::to_string(getpid()) + ".log";
    const std::string fdText = std::to_string(kDisplayFd);
    const char* argv[] = {"Xvfb",         "-displayfd", fdText.c_str(), "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp",          "-noreset", nullptr};
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        execServer(parent, fds[1], logPath.c_str(), const_cast<char* const*>(argv));
    }
    close(fds[1]);
    if (pid < 0) {
        failure = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    while (poll(&readable, 1, 30000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        failure = "Xvfb reported no display number: " + readLog(logPath);
        std::remove(logPath.c_str());
        return;
    }
    std::remove(logPath.c_str());
    name = ":" + number;
    setenv("DISPLAY", name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
}

XvfbDisplay::~XvfbDisplay() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace twtest
