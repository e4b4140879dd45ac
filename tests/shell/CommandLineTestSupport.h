#pragma once
// Runs the command-line parsers in-process: the seam catches every text and the end of the process.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace twtest {

struct CommandLineRun {
    bool exited = false;
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};

// Runs `parse` with the test seam in place; a parser's exit ends `parse` and is recorded.
CommandLineRun runWithCommandLineSeam(const std::function<void()>& parse);

// The process arguments of a test: a program path, then `arguments`.
QStringList programArguments(const QStringList& arguments);

} // namespace twtest
