#include "CommandLineSeam.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

void writeToStandardStream(const QByteArray& bytes, bool toStandardError) {
    FILE* stream = toStandardError ? stderr : stdout;
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

[[noreturn]] void flushAndExit(int code) {
    fflush(stdout);
    fflush(stderr);
    std::exit(code);
}

void exitProcess(int code) {
    flushAndExit(code);
}

const CommandLineSeam productSeam{writeToStandardStream, exitProcess};
std::atomic<const CommandLineSeam*> currentSeam{&productSeam};

} // namespace

void setCommandLineSeam(const CommandLineSeam* seam) {
    currentSeam.store(seam ? seam : &productSeam);
}

void writeCommandLineOutput(const QByteArray& bytes, bool toStandardError) {
    currentSeam.load()->write(bytes, toStandardError);
}

void endCommandLineProcess(int code) {
    currentSeam.load()->exit(code);
    // A seam that returns still ends the process.
    flushAndExit(code);
}
