// Captures what the process writes to its standard output and standard error descriptors, by pointing
// descriptors 1 and 2 at temporary files until stop. Not for concurrent use.
#pragma once

#include <string>

namespace twtest {

class StdStreamCapture {
  public:
    // Flushes the C streams and starts capturing.
    StdStreamCapture();
    // Stops when stop was not called.
    ~StdStreamCapture();
    StdStreamCapture(const StdStreamCapture&) = delete;
    StdStreamCapture& operator=(const StdStreamCapture&) = delete;

    // Flushes the C streams, gives the descriptors back and reads what was captured.
    void stop();
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    struct Redirect {
        int target = -1;
        int saved = -1;
        int file = -1;
    };
    static Redirect redirect(int target);
    static std::string restore(Redirect& redirect);

    Redirect out_redirect_;
    Redirect err_redirect_;
    bool stopped_ = false;
    std::string out_;
    std::string err_;
};

} // namespace twtest
