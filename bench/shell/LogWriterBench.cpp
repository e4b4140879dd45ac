// The log writer writing to a file in synchronous mode, beside the same lines written with fwrite and
// fflush per line to another file: both sides flush every line. Lines of 100 and 300 characters, one in
// ten carrying a launch query. Also the caller's cost per line in asynchronous mode, against the same
// baseline.
#include "LogWriter.h"

#include <benchmark/benchmark.h>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct BenchFiles {
    BenchFiles() {
        redirectLogToFile(directory.path(), false, QDateTime::currentSecsSinceEpoch());
        baseline =
            fopen(QFile::encodeName(directory.filePath(QStringLiteral("baseline.log"))).constData(), "a");
    }
    QTemporaryDir directory;
    FILE* baseline = nullptr;
};

BenchFiles& files() {
    static BenchFiles instance;
    return instance;
}

// Ten lines of `length` characters; the last carries a launch query with a key and its ID.
std::vector<std::string> benchLines(int length) {
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i) {
        std::string line = "00:12:34 - Qt Info: ";
        if (i == 9) {
            line +=
                "Executing request: https://127.0.0.1:47984/launch?uniqueid=1&rikey=00112233445566778899aabb"
                "ccddeeff&rikeyid=-559038737&appid=7";
        }
        while (int(line.size()) < length - 1) {
            line += char('a' + line.size() % 26);
        }
        line.resize(size_t(length - 1));
        line += '\n';
        lines.push_back(line);
    }
    return lines;
}

void runOurs(benchmark::State& state) {
    files();
    std::vector<QString> lines;
    for (const std::string& line : benchLines(int(state.range(0)))) {
        lines.push_back(QString::fromStdString(line));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (loggedCharacterCount() > LOG_SIZE_CAP / 2) {
            resetLoggedCharacterCount();
        }
        writeLogLine(lines[i++ % lines.size()]);
    }
}

void runAsyncCaller(benchmark::State& state) {
    files();
    std::vector<QString> lines;
    for (const std::string& line : benchLines(int(state.range(0)))) {
        lines.push_back(QString::fromStdString(line));
    }
    std::size_t i = 0;
    enterAsyncLogging();
    for (auto _ : state) {
        if (i % 4096 == 4095) {
            // The queue is drained outside the timing, so that it never grows without bound.
            state.PauseTiming();
            waitForQueuedLogLines();
            resetLoggedCharacterCount();
            state.ResumeTiming();
        }
        writeLogLine(lines[i++ % lines.size()]);
    }
    leaveAsyncLogging();
    waitForQueuedLogLines();
}

void runFwrite(benchmark::State& state) {
    FILE* file = files().baseline;
    const std::vector<std::string> lines = benchLines(int(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& line = lines[i++ % lines.size()];
        fwrite(line.data(), 1, line.size(), file);
        fflush(file);
    }
}

BENCHMARK(runOurs)->Name("LogWriter/Ours")->Arg(100)->Arg(300);
BENCHMARK(runFwrite)->Name("LogWriter/Fwrite")->Arg(100)->Arg(300);
BENCHMARK(runAsyncCaller)->Name("LogWriterAsyncCaller/Ours")->Arg(100)->Arg(300);
BENCHMARK(runFwrite)->Name("LogWriterAsyncCaller/Fwrite")->Arg(100)->Arg(300);

} // namespace
