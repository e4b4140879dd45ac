// Session start time against the whole test host in this process, on quiet loopback, in windows of a
// private Xvfb: from the decision to stream to the connection and to the first frame drawn.
//
// - Ours: a Session made from the paired host's record and its first app, `initialize` (the decoder
//   probes, the stream configuration and the launch checks) and `start`, up to `connectionStarted` and
//   up to the first frame the renderer drew in the stream window (the session's firstFrameDrawnUs). The
//   stream then ends through quitStream, quitting the app on the host, and the next run waits for
//   readyForDeletion.
// - Bare: the same settings (taken once from an initialised session, with a fresh key) through the bare
//   sequence: NvHTTP::startApp, ScStartConnection with tables of defaults but for the decode-unit
//   callback, then a window with a bare SDL renderer, the first decode unit decoded by libavcodec and
//   presented. Then ScStopConnection and NvHTTP::quitApp.
// Each run reports its parts in milliseconds: probes (ours only), launch (ours: start to the core's first
// stage), core (to the connection), first frame (from the connection to the present), connected (the
// sum up to the connection) and total; the benchmark's time is the total. The program ends with the
// start-time ratio bare / ours of the medians up to the first frame (goal: at least 0.5).
#include "ComputerManager.h"
#include "DemoSteps.h"
#include "GeneratedClip.h"
#include "HostRoad.h"
#include "NvHTTP.h"
#include "Session.h"
#include "StreamCore.h"
#include "StreamingPreferences.h"
#include "TestHost.h"
#include "XvfbDisplay.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QReadLocker>
#include <QTemporaryDir>
#include <QThreadPool>

#include <SDL.h>

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 60;
constexpr int kKbps = 10000;
constexpr int kRunsPerRepetition = 5;
constexpr int kStepTimeoutMs = 60000;
const char* const kHostAddress = "127.0.0.93";

void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

double msBetween(uint64_t fromUs, uint64_t toUs) {
    return toUs > fromUs ? static_cast<double>(toUs - fromUs) / 1000.0 : 0.0;
}

// One start's parts, in milliseconds.
struct StartParts {
    double probes = 0;
    double launch = 0;
    double core = 0;
    double firstFrame = 0;
    double connected() const { return probes + launch + core; }
    double total() const { return connected() + firstFrame; }
};

// The process as the program's start-up leaves it, once: the application in a portable folder, the
// whole test host, and its record added, paired and its apps listed through the registry; polling is
// stopped, so that every run finds the host idle and launches.
struct BenchEnvironment {
    BenchEnvironment() {
        qInstallMessageHandler(quietHandler);
        QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Game Streaming Project"));
        QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
        if (!folder.isValid() || !twdemo::prepareSettings(folder.path())) {
            failure = "no portable settings folder";
            return;
        }
        twtest::TestHostConfig config;
        config.api.address = kHostAddress;
        config.api.pairedClientsOnly = true;
        config.api.appVersion = "7.1.431.-1";
        config.session.clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, 2 * kFps);
        config.session.fps = kFps;
        // Long enough for one start; the host makes the stream's audio for as long at each launch.
        config.session.frameCount = size_t(kFps) * 3;
        config.session.lossRate = 0;
        config.session.audioFrameMs = 5;
        host = std::make_unique<twtest::TestHost>(twtesthost::makeHostApiCertificates(), config);

        preferences = StreamingPreferences::instance();
        preferences->width = kWidth;
        preferences->height = kHeight;
        preferences->fps = kFps;
        preferences->bitrateKbps = kKbps;
        preferences->videoCodecConfig = StreamingPreferences::VCC_FORCE_H264;
        preferences->windowMode = StreamingPreferences::WM_WINDOWED;
        preferences->enableVsync = false;
        preferences->framePacing = false;
        preferences->absoluteMouseMode = false;
        preferences->quitAppAfter = true;
        preferences->configurationWarnings = false;
        preferences->detectNetworkBlocking = false;
        manager = std::make_unique<ComputerManager>(preferences);

        const QString pin = QStringLiteral("5307");
        std::thread typist([&] {
            if (host->pairing().waitForPinRequest(120s)) {
                host->pairing().enterPin(pin.toStdString());
            }
        });
        QString name;
        const bool listed = twdemo::addPairAndListApps(
            *manager,
            QStringLiteral("%1:%2").arg(QString::fromLatin1(kHostAddress)).arg(host->api().httpPort()), pin,
            &record, &name, &app);
        typist.join();
        if (!listed) {
            failure = "the host was not added, paired and listed";
            return;
        }
        manager->stopPollingAsync();
        QThreadPool::globalInstance()->waitForDone();
    }

    ~BenchEnvironment() {
        manager.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    int argc = 1;
    char name[24] = "tw_bench_session_start";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QTemporaryDir folder;
    std::unique_ptr<twtest::TestHost> host;
    StreamingPreferences* preferences = nullptr;
    std::unique_ptr<ComputerManager> manager;
    NvComputer* record = nullptr;
    NvApp app;
    std::string failure;
};

BenchEnvironment& environment() {
    static BenchEnvironment instance;
    return instance;
}

// The medians of the totals of each variant's repetitions, for the closing line.
std::map<std::string, std::vector<double>>& closingTotals() {
    static std::map<std::string, std::vector<double>> totals;
    return totals;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(benchmark::State& state, const char* name, const std::vector<StartParts>& runs) {
    StartParts mean;
    std::vector<double> totals;
    for (const StartParts& run : runs) {
        mean.probes += run.probes;
        mean.launch += run.launch;
        mean.core += run.core;
        mean.firstFrame += run.firstFrame;
        totals.push_back(run.total());
    }
    const double count = runs.empty() ? 1.0 : static_cast<double>(runs.size());
    state.counters["probes_ms"] = mean.probes / count;
    state.counters["launch_ms"] = mean.launch / count;
    state.counters["core_ms"] = mean.core / count;
    state.counters["first_frame_ms"] = mean.firstFrame / count;
    state.counters["connected_ms"] = (mean.probes + mean.launch + mean.core) / count;
    state.counters["total_ms"] = median(totals);
    if (!runs.empty()) {
        closingTotals()[name].push_back(median(totals));
    }
}

// One session from its making to readyForDeletion; false (and why) when it did not draw a frame.
bool runSession(BenchEnvironment& env, StartParts* parts, std::string* error) {
    auto* session = new Session(env.record, env.app, env.preferences, env.manager.get());
    std::atomic<uint64_t> firstStageUs{0};
    std::atomic<uint64_t> connectedUs{0};
    std::atomic<bool> ready{false};
    QString launchError;
    // Without a context object the lambdas run on the emitting thread: stamped as the signals leave.
    QObject::connect(session, &Session::stageStarting, [&](const QString&) {
        uint64_t none = 0;
        firstStageUs.compare_exchange_strong(none, ScGetTimeMicros());
    });
    QObject::connect(session, &Session::connectionStarted, [&] { connectedUs = ScGetTimeMicros(); });
    QObject::connect(session, &Session::displayLaunchError, [&](const QString& text) { launchError = text; });
    QObject::connect(session, &Session::readyForDeletion, [&] { ready = true; });

    const uint64_t beginUs = ScGetTimeMicros();
    if (!session->initialize(nullptr)) {
        delete session;
        *error = "initialize failed";
        return false;
    }
    const uint64_t initializedUs = ScGetTimeMicros();

    // Ends the stream once its first frame is drawn (or gives up); run by the loop's Qt pump.
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
        while (!stop && session->firstFrameDrawnUs.load() == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        QMetaObject::invokeMethod(session, &Session::quitStream, Qt::QueuedConnection);
    });
    session->start();
    const bool ended = twdemo::waitFor([&] { return ready.load(); }, 2 * kStepTimeoutMs);
    stop = true;
    watcher.join();
    if (!ended) {
        // A session that did not end still runs: it is left alone.
        *error = "the session did not end";
        return false;
    }
    const uint64_t drawnUs = session->firstFrameDrawnUs.load();
    delete session;
    if (drawnUs == 0 || connectedUs == 0) {
        *error = "no frame drawn: " + launchError.toStdString();
        return false;
    }
    parts->probes = msBetween(beginUs, initializedUs);
    parts->launch = msBetween(initializedUs, firstStageUs);
    parts->core = msBetween(firstStageUs, connectedUs);
    parts->firstFrame = msBetween(connectedUs, drawnUs);
    return true;
}

void BM_SessionStart_Ours(benchmark::State& state) {
    BenchEnvironment& env = environment();
    if (!env.failure.empty()) {
        state.SkipWithError(env.failure.c_str());
        return;
    }
    std::vector<StartParts> runs;
    for (auto _ : state) {
        StartParts parts;
        std::string error;
        if (!runSession(env, &parts, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        runs.push_back(parts);
        state.SetIterationTime(parts.total() / 1000.0);
    }
    report(state, "SessionStart/Ours", runs);
}

// The settings ours streams with: the stream configuration of an initialised session, its packet size
// and remote mode for a host on the local network.
STREAM_SETTINGS sessionSettings(BenchEnvironment& env) {
    Session session(env.record, env.app, env.preferences, env.manager.get());
    STREAM_SETTINGS settings;
    ScInitStreamSettings(&settings);
    if (session.initialize(nullptr)) {
        settings = session.streamSettings;
    }
    settings.packetSize = 1392;
    settings.remoteMode = 0;
    return settings;
}

// The decode units the core hands over, until the main thread has what it needs.
class UnitInbox {
  public:
    static UnitInbox& instance() {
        static UnitInbox inbox;
        return inbox;
    }
    void open() {
        std::lock_guard<std::mutex> guard(lock);
        units.clear();
        taking = true;
    }
    void close() {
        std::lock_guard<std::mutex> guard(lock);
        taking = false;
        units.clear();
    }
    // Waits for the unit after the `taken` already taken; false on time-out.
    bool next(size_t taken, std::vector<uint8_t>* unit) {
        std::unique_lock<std::mutex> guard(lock);
        if (!arrived.wait_for(guard, std::chrono::milliseconds(kStepTimeoutMs),
                              [&] { return units.size() > taken; })) {
            return false;
        }
        *unit = units[taken];
        return true;
    }
    static int submit(VIDEO_DECODE_UNIT* decodeUnit) {
        UnitInbox& inbox = instance();
        std::vector<uint8_t> bytes;
        bytes.reserve(decodeUnit->totalLength);
        for (const FRAME_BUFFER_ENTRY* entry = decodeUnit->bufferList; entry != nullptr;
             entry = entry->next) {
            bytes.insert(bytes.end(), entry->data, entry->data + entry->length);
        }
        {
            std::lock_guard<std::mutex> guard(inbox.lock);
            if (!inbox.taking) {
                return DECODE_STATUS_OK;
            }
            inbox.units.push_back(std::move(bytes));
        }
        inbox.arrived.notify_all();
        return DECODE_STATUS_OK;
    }

  private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::vector<uint8_t>> units;
    bool taking = false;
};

AVCodecContext* openBareDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = std::min(SDL_GetCPUCount(), 4);
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
    }
    return context;
}

// The bare client's first picture: a window and renderer, libavcodec fed decode units until it gives a
// frame, that frame uploaded and presented. False (and why) when none came.
bool presentFirstFrame(std::string* error) {
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer =
        window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_Texture* texture =
        renderer != nullptr
            ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
            : nullptr;
    AVCodecContext* context = openBareDecoder();
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool presented = false;
    if (texture == nullptr || context == nullptr) {
        *error = "no bare window, renderer or decoder";
    } else {
        std::vector<uint8_t> unit;
        for (size_t taken = 0; !presented; ++taken) {
            if (!UnitInbox::instance().next(taken, &unit)) {
                *error = "no decode unit came";
                break;
            }
            packet->data = unit.data();
            packet->size = static_cast<int>(unit.size());
            if (avcodec_send_packet(context, packet) < 0) {
                continue;
            }
            if (avcodec_receive_frame(context, frame) != 0) {
                continue;
            }
            SDL_UpdateYUVTexture(texture, nullptr, frame->data[0], frame->linesize[0], frame->data[1],
                                 frame->linesize[1], frame->data[2], frame->linesize[2]);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            presented = true;
        }
    }
    packet->data = nullptr;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    if (texture != nullptr) {
        SDL_DestroyTexture(texture);
    }
    if (renderer != nullptr) {
        SDL_DestroyRenderer(renderer);
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
    }
    return presented;
}

bool runBare(BenchEnvironment& env, const STREAM_SETTINGS& shape, StartParts* parts, std::string* error) {
    STREAM_SETTINGS settings = shape;
    RAND_bytes(reinterpret_cast<unsigned char*>(settings.sessionAesKey), sizeof(settings.sessionAesKey));
    std::memset(settings.sessionAesIv, 0, sizeof(settings.sessionAesIv));
    RAND_bytes(reinterpret_cast<unsigned char*>(settings.sessionAesIv), 4);

    const uint64_t beginUs = ScGetTimeMicros();
    QString rtspUrl;
    try {
        rtspUrl = twdemo::launchApp(env.record, env.app.id, settings);
    } catch (const std::exception&) {
        *error = "the launch failed";
        return false;
    }
    const uint64_t launchedUs = ScGetTimeMicros();
    twdemo::ServerInformation server(env.record, rtspUrl);
    VIDEO_DECODER_CALLBACKS video{};
    video.submitDecodeUnit = &UnitInbox::submit;
    UnitInbox::instance().open();
    const int started =
        ScStartConnection(server.get(), &settings, nullptr, &video, nullptr, nullptr, 0, nullptr, 0);
    const uint64_t connectedUs = ScGetTimeMicros();
    bool presented = false;
    uint64_t presentedUs = 0;
    if (started != 0) {
        *error = "ScStartConnection failed: " + std::to_string(started);
    } else {
        presented = presentFirstFrame(error);
        presentedUs = ScGetTimeMicros();
        ScStopConnection();
    }
    UnitInbox::instance().close();
    try {
        NvHTTP(env.record).quitApp();
    } catch (const std::exception&) {
        // Nothing more to end.
    }
    if (!presented) {
        return false;
    }
    parts->launch = msBetween(beginUs, launchedUs);
    parts->core = msBetween(launchedUs, connectedUs);
    parts->firstFrame = msBetween(connectedUs, presentedUs);
    return true;
}

void BM_SessionStart_Bare(benchmark::State& state) {
    BenchEnvironment& env = environment();
    if (!env.failure.empty()) {
        state.SkipWithError(env.failure.c_str());
        return;
    }
    const STREAM_SETTINGS shape = sessionSettings(env);
    std::vector<StartParts> runs;
    for (auto _ : state) {
        StartParts parts;
        std::string error;
        if (!runBare(env, shape, &parts, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        runs.push_back(parts);
        state.SetIterationTime(parts.total() / 1000.0);
    }
    report(state, "SessionStart/BareStartAppCoreLibavcodecSdl", runs);
}

} // namespace

BENCHMARK(BM_SessionStart_Ours)
    ->Name("SessionStart/Ours")
    ->Iterations(kRunsPerRepetition)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStart_Bare)
    ->Name("SessionStart/BareStartAppCoreLibavcodecSdl")
    ->Iterations(kRunsPerRepetition)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    twtest::XvfbDisplay display("1920x1080x24");
    if (!display.running()) {
        fprintf(stderr, "%s\n", display.error().c_str());
        return 1;
    }
    // The SDL renderer draws ours too: the CPU Vulkan device stays refused.
    unsetenv("PLVK_ALLOW_SOFTWARE");
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    av_log_set_callback([](void*, int, const char*, va_list) {});
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_InitSubSystem: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto& totals = closingTotals();
    const auto ours = totals.find("SessionStart/Ours");
    const auto bare = totals.find("SessionStart/BareStartAppCoreLibavcodecSdl");
    if (ours != totals.end() && bare != totals.end() && median(ours->second) > 0) {
        printf("session start to the first frame: ours %.1f ms, bare %.1f ms, ratio bare/ours %.3f (goal: at "
               "least 0.5)\n",
               median(ours->second), median(bare->second), median(bare->second) / median(ours->second));
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}
