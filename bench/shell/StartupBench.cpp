// Start-up to the first result: the time from starting `tidewatch list <host>` (the host paired
// beforehand, in a portable folder) to its first line on standard output, beside the same measure for
// a bare Qt GUI application that makes the same two requests and prints the first app's name. Both run
// on the offscreen platform against the test host in this process, whose answer time is thus on both
// sides.
#include "HostApiServer.h"
#include "SavedHost.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString HOST_NAME = QStringLiteral("Bench Host");

// The portable folder with the paired host saved, the test host, and one run of the program that makes
// the client identity both sides then use.
struct BenchEnvironment {
    BenchEnvironment() {
        QFile(root.filePath(QStringLiteral("portable.dat"))).open(QIODevice::WriteOnly);
        twtesthost::HostApiConfig config;
        config.address = "127.0.0.93";
        config.hostName = HOST_NAME.toStdString();
        host = std::make_unique<twtesthost::HostApiServer>(certificates, config);

        // The saved record of a paired host: its address and pinned certificate.
        twbench::saveHost(root.filePath(QStringLiteral("Tidewatch Game Streaming Project/Tidewatch.ini")),
                          *host, config, certificates);

        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("dummy"));
        environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        environment.insert(QStringLiteral("HOME"), root.path());
        program = {QStringLiteral(TW_PROGRAM), {QStringLiteral("list"), HOST_NAME}};
        baseline = {QStringLiteral(TW_STARTUP_BASELINE),
                    {QString::fromStdString(host->address()), QString::number(host->httpsPort())}};
        ready = firstLine(program) > 0 && firstLine(baseline) > 0;
    }

    struct Command {
        QString path;
        QStringList arguments;
    };

    // Nanoseconds from the start to the first line on standard output; -1 when none came.
    qint64 firstLine(const Command& command) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(root.path());
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(command.path, command.arguments);
        qint64 elapsed = -1;
        while (process.waitForReadyRead(60000)) {
            if (process.canReadLine()) {
                elapsed = clock.nsecsElapsed();
                break;
            }
        }
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        return process.exitCode() == 0 ? elapsed : -1;
    }

    int argc = 1;
    char name[20] = "tw_bench_startup";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    twtesthost::HostApiCertificates certificates = twtesthost::makeHostApiCertificates();
    std::unique_ptr<twtesthost::HostApiServer> host;
    Command program;
    Command baseline;
    bool ready = false;
};

BenchEnvironment& benchEnvironment() {
    static BenchEnvironment instance;
    return instance;
}

void run(benchmark::State& state, bool ours) {
    BenchEnvironment& env = benchEnvironment();
    if (!env.ready) {
        state.SkipWithError("the program or the baseline printed no app");
        return;
    }
    for (auto _ : state) {
        const qint64 elapsed = env.firstLine(ours ? env.program : env.baseline);
        if (elapsed < 0) {
            state.SkipWithError("no first line");
            return;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
    }
}

void StartupToFirstResult_Ours(benchmark::State& state) {
    run(state, true);
}
void StartupToFirstResult_Bare(benchmark::State& state) {
    run(state, false);
}

} // namespace

BENCHMARK(StartupToFirstResult_Ours)->Name("StartupToFirstResult/Ours")->UseManualTime()->Iterations(10);
BENCHMARK(StartupToFirstResult_Bare)
    ->Name("StartupToFirstResult/BareQGuiApplication")
    ->UseManualTime()
    ->Iterations(10);
