#include "XvfbDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace twtest {

namespace {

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
    if (pipe(fds) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::string fdText = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         displayText.c_str(), "-displayfd", fdText.c_str(), "-screen", "0",
                          screen.c_str(), "-nolisten",         "tcp",        "-noreset",     nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int spawned =
        posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        pid = -1;
        failure = std::string("Xvfb: ") + std::strerror(spawned);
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
        failure = "Xvfb reported no display number";
        return;
    }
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
