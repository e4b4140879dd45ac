// Start-up to the first painted host card: from starting `tidewatch` (a portable folder with one saved,
// paired host, the test host of this process answering for it) to the swap of the first frame that
// shows the device list's first card, beside a bare Qt Quick program (bench/gui/BareWindow.cpp) from
// its start to its first frame. Both run on one Xvfb with the program's graphics settings (xcb with
// EGL, the basic render loop) and the probe loaded, which reports the frame's swap on the monotonic
// clock that this process started the child on. The QML disk caches are warm from a discarded first
// run of each. The starts alternate, the two sides' medians are compared; every repetition of a side
// takes the median of a fresh series.
#include "HostApiServer.h"
#include "SavedHost.h"
#include "XvfbDisplay.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr int kPairsPerSeries = 5;
constexpr int kTimeoutMs = 60000;

// The device list's first card exists and is shown.
const QString FIRST_CARD = QStringLiteral(
    "window.visible && stackView.currentItem !== null && stackView.currentItem.objectName === \"我的设备\" "
    "&& "
    "stackView.currentItem.itemAtIndex(0) !== null && stackView.currentItem.itemAtIndex(0).visible");

qint64 monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Start {
    double seconds = -1; // to the frame's swap; negative when none was reported
    int frame = 0;       // the frame's number among the window's swaps
    QString failure;
};

struct Stage {
    Stage() {
        for (const char* folder : {"home", "config", "data", "state", "cache", "run", "work"}) {
            QDir().mkpath(root.filePath(QLatin1String(folder)));
        }
        QFile::setPermissions(root.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile(root.filePath(QStringLiteral("work/portable.dat"))).open(QIODevice::WriteOnly);
        config.address = "127.0.0.94";
        config.hostName = "Bench Host";
        host = std::make_unique<twtesthost::HostApiServer>(certificates, config);
        if (!twbench::saveHost(
                root.filePath(QStringLiteral("work/Tidewatch Game Streaming Project/Tidewatch.ini")), *host,
                config, certificates)) {
            failure = QStringLiteral("the saved host could not be written");
            return;
        }
        if (!display.running()) {
            failure = QStringLiteral("Xvfb did not start: ") + QString::fromStdString(display.error());
            return;
        }
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.display()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("xcb_egl"));
        environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
        environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        environment.remove(QStringLiteral("SDL_VIDEODRIVER"));
        environment.remove(QStringLiteral("QML_DISK_CACHE_PATH"));
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TW_PROBE_PLUGINS));
        const char* folders[][2] = {{"HOME", "home"},
                                    {"XDG_CONFIG_HOME", "config"},
                                    {"XDG_DATA_HOME", "data"},
                                    {"XDG_STATE_HOME", "state"},
                                    {"XDG_CACHE_HOME", "cache"},
                                    {"XDG_RUNTIME_DIR", "run"}};
        for (const auto& [variable, folder] : folders) {
            environment.insert(QLatin1String(variable), root.filePath(QLatin1String(folder)));
        }
        // The first runs make the client identity and fill the QML disk caches.
        for (bool ours : {true, false}) {
            const Start first = start(ours);
            if (first.seconds < 0) {
                failure = first.failure;
                return;
            }
        }
    }

    // One start of the program (ours) or of the bare window, to the frame that the probe reports,
    // then its end.
    Start start(bool ours) {
        Start result;
        const QString socketPath = root.filePath(QStringLiteral("run/bench-probe"));
        QFile::remove(socketPath);
        QProcessEnvironment childEnvironment = environment;
        childEnvironment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                                QStringLiteral("twprobe:") + socketPath);
        QProcess process;
        process.setProcessEnvironment(childEnvironment);
        process.setWorkingDirectory(root.filePath(QStringLiteral("work")));
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const qint64 started = monotonicNow();
        process.start(ours ? QStringLiteral(TW_PROGRAM) : QStringLiteral(TW_BARE_WINDOW), {});
        const QJsonObject answer =
            frameAfter(process, socketPath, ours ? FIRST_CARD : QStringLiteral("true"));
        if (answer.contains(QStringLiteral("value"))) {
            const QJsonObject value = answer.value(QStringLiteral("value")).toObject();
            result.seconds = (value.value(QStringLiteral("time")).toDouble() - double(started)) / 1e9;
            result.frame = value.value(QStringLiteral("frame")).toInt();
        } else {
            result.failure = (ours ? QStringLiteral("tidewatch: ") : QStringLiteral("bare window: ")) +
                             answer.value(QStringLiteral("error")).toString();
        }
        process.terminate();
        if (!process.waitForFinished(kTimeoutMs)) {
            process.kill();
            process.waitForFinished();
        }
        return result;
    }

    // The probe's answer to the frame op, sent as soon as the child's probe listens.
    static QJsonObject frameAfter(QProcess& process, const QString& socketPath, const QString& expression) {
        QLocalSocket socket;
        const QDeadlineTimer deadline(kTimeoutMs);
        while (socket.state() != QLocalSocket::ConnectedState) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
                return {{QStringLiteral("error"), QStringLiteral("no probe")}};
            }
            socket.connectToServer(socketPath);
            if (!socket.waitForConnected(100)) {
                socket.abort();
                QThread::msleep(1);
            }
        }
        const QJsonObject request{{QStringLiteral("op"), QStringLiteral("frameAfter")},
                                  {QStringLiteral("expression"), expression}};
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        socket.flush();
        while (!socket.canReadLine()) {
            if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) {
                return {{QStringLiteral("error"), QStringLiteral("no answer from the probe")}};
            }
            socket.waitForReadyRead(100);
        }
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

    // The median of one side from a series of alternating starts; every series serves one repetition
    // of each side.
    Start take(bool ours) {
        std::deque<Start>& queue = ours ? oursMedians : bareMedians;
        if (queue.empty()) {
            std::vector<double> times[2];
            int frames[2] = {0, 0}; // the last start's frame number, per side
            for (int pair = 0; pair < kPairsPerSeries; ++pair) {
                // Which side goes first changes with each pair.
                for (bool side : {pair % 2 == 0, pair % 2 != 0}) {
                    const Start one = start(side);
                    if (one.seconds < 0) {
                        return one;
                    }
                    times[side].push_back(one.seconds);
                    frames[side] = one.frame;
                }
            }
            oursMedians.push_back({median(times[true]), frames[true], {}});
            bareMedians.push_back({median(times[false]), frames[false], {}});
        }
        const Start taken = queue.front();
        queue.pop_front();
        return taken;
    }

    int argc = 1;
    char name[24] = "tw_bench_first_card";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QTemporaryDir root;
    twtest::XvfbDisplay display{"1600x1000x24"};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    twtesthost::HostApiCertificates certificates = twtesthost::makeHostApiCertificates();
    twtesthost::HostApiConfig config;
    std::unique_ptr<twtesthost::HostApiServer> host;
    std::deque<Start> oursMedians;
    std::deque<Start> bareMedians;
    QString failure;
};

Stage& stage() {
    static Stage instance;
    return instance;
}

void run(benchmark::State& state, bool ours) {
    Stage& s = stage();
    if (!s.failure.isEmpty()) {
        state.SkipWithError(qPrintable(s.failure));
        return;
    }
    for (auto _ : state) {
        const Start taken = s.take(ours);
        if (taken.seconds < 0) {
            state.SkipWithError(qPrintable(taken.failure));
            return;
        }
        state.SetIterationTime(taken.seconds);
        state.counters["frame"] = taken.frame;
    }
}

void firstCard(benchmark::State& state) {
    run(state, true);
}

void bareWindow(benchmark::State& state) {
    run(state, false);
}

} // namespace

BENCHMARK(firstCard)
    ->Name("StartupToFirstCard/Ours")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bareWindow)
    ->Name("StartupToFirstCard/BareWindow")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
