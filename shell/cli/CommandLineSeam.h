#pragma once
// Where the command-line parsers' texts go and how they end the process. The product writes to the
// standard streams, flushes both and calls exit; tests and the fuzzer set their own seam to catch the
// texts and the exit code.

#include <QByteArray>

struct CommandLineSeam {
    void (*write)(const QByteArray& bytes, bool toStandardError);
    // Must not return (a test seam throws).
    void (*exit)(int code);
};

// Replaces the seam; null restores the product's. The seam must outlive its use.
void setCommandLineSeam(const CommandLineSeam* seam);

// Writes `bytes` to standard error or standard output through the seam.
void writeCommandLineOutput(const QByteArray& bytes, bool toStandardError);

// Ends the process with `code` through the seam.
[[noreturn]] void endCommandLineProcess(int code);
