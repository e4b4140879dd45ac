#include "XvfbDisplay.h"
#include "NetworkNamespace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string lockFileOf(const std::string& display) {
    return "/tmp/.X" + display.substr(1) + "-lock";
}

// Each test program runs in a network namespace of its own, where the X sockets of the others' servers
// are out of sight: two private displays started from two namespaces still get different numbers, each
// held by its X lock file for the server's life.
TEST(XvfbDisplay, DisplaysInTwoNetworkNamespacesGetDifferentNumbers) {
    std::string lockFile;
    {
        twtest::XvfbDisplay first;
        ASSERT_TRUE(first.running()) << first.error();
        lockFile = lockFileOf(first.display());
        std::ifstream lock(lockFile);
        int holder = 0;
        EXPECT_TRUE(lock >> holder) << lockFile;
        EXPECT_EQ(holder, getpid());

        std::string whyNot;
        std::string second;
        std::thread other([&] {
            auto space = twtest::NetworkNamespace::enter(&whyNot);
            if (space != nullptr) {
                twtest::XvfbDisplay display;
                second = display.running() ? display.display() : "not running: " + display.error();
            }
        });
        other.join();
        if (second.empty()) {
            GTEST_SKIP() << "no network namespace: " << whyNot;
        }
        EXPECT_NE(second, first.display());
        EXPECT_NE(access(lockFileOf(second).c_str(), F_OK), 0) << "the second display's lock outlived it";
    }
    EXPECT_NE(access(lockFile.c_str(), F_OK), 0) << lockFile;
}

} // namespace
