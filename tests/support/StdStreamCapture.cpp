/*
 * Works on descriptors, not on the C streams, so output written straight to descriptor 1 or 2 is
 * caught as well.
 */
#include "StdStreamCapture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace twtest {

StdStreamCapture::StdStreamCapture() {
    // Text buffered before the capture has to reach its old destination now, or it would end up in
    // the file.
    std::fflush(stdout);
    std::fflush(stderr);
    out_redirect_ = redirect(STDOUT_FILENO);
    err_redirect_ = redirect(STDERR_FILENO);
}

StdStreamCapture::~StdStreamCapture() {
    stop();
}

StdStreamCapture::Redirect StdStreamCapture::redirect(int target) {
    Redirect r;
    r.target = target;
    char path[] = "/tmp/tw-std-capture-XXXXXX";
    r.file = mkstemp(path);
    if (r.file < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    // The open descriptor keeps the nameless file alive until the last descriptor for it closes.
    unlink(path);
    r.saved = dup(target);
    if (r.saved < 0 || dup2(r.file, target) < 0) {
        throw std::runtime_error("dup failed");
    }
    return r;
}

std::string StdStreamCapture::restore(Redirect& r) {
    dup2(r.saved, r.target);
    close(r.saved);
    std::string text;
    char buffer[4096];
    // The redirected descriptor shared this file offset, which therefore stands after the last
    // write.
    lseek(r.file, 0, SEEK_SET);
    for (ssize_t n; (n = read(r.file, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, size_t(n));
    }
    close(r.file);
    return text;
}

void StdStreamCapture::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = restore(out_redirect_);
    err_ = restore(err_redirect_);
}

} // namespace twtest
