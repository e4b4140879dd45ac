// The private Xvfb of a test program goes with the program: a child that holds one and is killed leaves
// no server behind and no writer on its output pipe.
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// True while the process exists and has not yet been reaped or become a zombie.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, command, state;
    return stat >> pidText >> command >> state && state != "Z" && state != "X";
}

TEST(XvfbDisplay, KilledTestProcessTakesItsServerAndLeavesItsOutputPipe) {
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The test process: its stdout is the runner's pipe.
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        twtest::XvfbDisplay display;
        const std::string line = std::to_string(display.running() ? display.serverPid() : -1) + "\n";
        if (write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    close(output[1]);
    std::string line;
    pollfd readable{output[0], POLLIN, 0};
    char c = 0;
    while (poll(&readable, 1, 30000) > 0 && read(output[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ASSERT_FALSE(line.empty());
    const pid_t server = std::stoi(line);
    ASSERT_GT(server, 0);
    EXPECT_TRUE(alive(server));

    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    // End of file on the runner's pipe: nobody writes to it any more.
    ASSERT_EQ(poll(&readable, 1, 30000), 1);
    EXPECT_EQ(read(output[0], &c, 1), 0);
    close(output[0]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (alive(server) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(alive(server));
}

// A descriptor the test leaves inheritable (the runner's output pipe as stdout, say) is not held by
// the running server: closing the test's writer ends the pipe.
TEST(XvfbDisplay, RunningServerHoldsNoInheritedDescriptor) {
    int inherited[2];
    ASSERT_EQ(pipe(inherited), 0);
    twtest::XvfbDisplay display;
    ASSERT_TRUE(display.running()) << display.error();
    close(inherited[1]);
    pollfd readable{inherited[0], POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 30000), 1);
    char c = 0;
    EXPECT_EQ(read(inherited[0], &c, 1), 0);
    close(inherited[0]);
}

} // namespace
