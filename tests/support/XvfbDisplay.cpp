#include "XvfbDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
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

// Where this object's numbers start: clear of the low ones that desktops and other X servers take.
constexpr int kFirstDisplay = 100;
constexpr int kLastDisplay = 4999;

// Takes the first display number from kFirstDisplay on whose lock file, /tmp/.X<n>-lock, this call
// creates, with this process's pid as X servers write it (an X server started by hand on that number
// then sees it in use). A server left to choose with -displayfd takes no lock and sees only the
// sockets of its own network namespace, so every test program, each in a namespace of its own, would
// pick display 0, and servers that start together would overwrite each other's compiled keymap
// (server-0.xkm) and fail. -1 when none is free; the lock file's path in lockFile.
int reserveDisplay(std::string& lockFile) {
    for (int number = kFirstDisplay; number <= kLastDisplay; ++number) {
        const std::string path = "/tmp/.X" + std::to_string(number) + "-lock";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd < 0) {
            continue;
        }
        char pidText[12];
        std::snprintf(pidText, sizeof(pidText), "%10d\n", static_cast<int>(getpid()));
        const bool written = write(fd, pidText, 11) == 11;
        close(fd);
        if (!written) {
            unlink(path.c_str());
            return -1;
        }
        lockFile = path;
        return number;
    }
    return -1;
}

} // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen) {
    const int number = reserveDisplay(lockFile);
    if (number < 0) {
        failure = "no free X display number with a lock file in /tmp";
        return;
    }
    const std::string displayText = ":" + std::to_string(number);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::string logPath = "/tmp/tw-xvfb-" + std::to_string(number) + ".log";
    const std::string fdText = std::to_string(kDisplayFd);
    const char* argv[] = {"Xvfb",         displayText.c_str(), "-displayfd", fdText.c_str(), "-screen", "0",
                          screen.c_str(), "-nolisten",         "tcp",        "-noreset",     nullptr};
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
    std::string reported;
    pollfd readable{fds[0], POLLIN, 0};
    while (poll(&readable, 1, 30000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        reported += c;
    }
    close(fds[0]);
    if (reported.empty()) {
        failure = "Xvfb reported no display number: " + readLog(logPath);
        std::remove(logPath.c_str());
        return;
    }
    std::remove(logPath.c_str());
    name = ":" + reported;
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
    if (!lockFile.empty()) {
        unlink(lockFile.c_str());
    }
}

} // namespace twtest
