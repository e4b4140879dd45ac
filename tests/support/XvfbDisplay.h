// A private X display for one test program: Xvfb on the first free display number (-displayfd), so
// that parallel test runs never share a screen. The constructor points DISPLAY and SDL_VIDEODRIVER
// (x11) at it before SDL video starts; the destructor stops the server. The screen is given as
// Xvfb's "WIDTHxHEIGHTxDEPTH".
//
// The server never outlives the test: it is killed when the thread that started it ends (the test
// process dying included), and it holds none of the test's descriptors, so a runner reading the test's
// output sees its end when the test ends.
#pragma once

#include <string>
#include <sys/types.h>

namespace twtest {

class XvfbDisplay {
  public:
    // screen: the size and depth of screen 0, as Xvfb takes it.
    explicit XvfbDisplay(const std::string& screen = "1280x720x24");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // False when Xvfb could not be started; error() says why.
    bool running() const { return pid > 0 && !name.empty(); }
    const std::string& display() const { return name; }
    const std::string& error() const { return failure; }
    // The server's process id; -1 when none was started.
    pid_t serverPid() const { return pid; }

  private:
    pid_t pid = -1;
    std::string name;
    std::string failure;
};

} // namespace twtest
