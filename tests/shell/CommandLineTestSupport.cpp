/*
 * Swaps the parsers' output and exit for test versions while one callback runs. Text collects in
 * two shared buffers, cleared before each run, so runs must not nest or overlap. An exit must not
 * return to the parser, so it throws; the exception unwinds the callback and carries the code into
 * the result.
 */
#include "CommandLineTestSupport.h"

#include "CommandLineSeam.h"

#include <QCoreApplication>

namespace twtest {
namespace {

struct ProcessEnd {
    int code;
};

QByteArray capturedOutput;
QByteArray capturedError;

void captureWrite(const QByteArray& bytes, bool toStandardError) {
    (toStandardError ? capturedError : capturedOutput) += bytes;
}

void throwExit(int code) {
    throw ProcessEnd{code};
}

const CommandLineSeam testSeam{captureWrite, throwExit};

} // namespace

CommandLineRun runWithCommandLineSeam(const std::function<void()>& parse) {
    capturedOutput.clear();
    capturedError.clear();
    setCommandLineSeam(&testSeam);
    CommandLineRun run;
    try {
        parse();
    } catch (const ProcessEnd& end) {
        run.exited = true;
        run.exitCode = end.code;
    }
    setCommandLineSeam(nullptr);
    run.standardOutput = QString::fromLocal8Bit(capturedOutput);
    run.standardError = QString::fromLocal8Bit(capturedError);
    return run;
}

QStringList programArguments(const QStringList& arguments) {
    return QStringList{QCoreApplication::arguments().constFirst()} + arguments;
}

} // namespace twtest
