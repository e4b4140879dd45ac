// BoxArtManager::loadBoxArt on a cached picture beside the bare existence-and-size check of the same
// file: the view asks for every app it shows, so a hit should cost little more than that check.
#include "AppPaths.h"
#include "BoxArtManager.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

constexpr auto HOST_UUID = "0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5";

// A portable-mode working folder with one cached picture, and a host record that names it.
struct BenchEnvironment {
    BenchEnvironment() {
        qInstallMessageHandler(quietHandler);
        QDir::setCurrent(root.path());
        AppPaths::initialize(true);
        manager = std::make_unique<BoxArtManager>();
        record.uuid = QString::fromLatin1(HOST_UUID);
        record.activeAddress = NvHostAddress(QStringLiteral("127.0.0.92"), 47989);
        record.activeHttpsPort = 47984;
        app.id = 1234;
        path = QDir(AppPaths::getBoxArtCacheDir())
                   .absoluteFilePath(QString::fromLatin1(HOST_UUID) + "/1234.png");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(4096, 'p'));
    }

    QTemporaryDir root;
    int argc = 1;
    char name[16] = "tw_bench_boxart";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    std::unique_ptr<BoxArtManager> manager;
    NvComputer record;
    NvApp app;
    QString path;
};

BenchEnvironment& environment() {
    static BenchEnvironment instance;
    return instance;
}

void CachedBoxArt_Ours(benchmark::State& state) {
    BenchEnvironment& env = environment();
    if (!env.manager->loadBoxArt(&env.record, env.app).isLocalFile()) {
        state.SkipWithError("the picture is not cached");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(env.manager->loadBoxArt(&env.record, env.app));
    }
}

void CachedBoxArt_Bare(benchmark::State& state) {
    BenchEnvironment& env = environment();
    for (auto _ : state) {
        const QFileInfo file(env.path);
        benchmark::DoNotOptimize(file.exists() && file.size() > 0);
    }
}

} // namespace

BENCHMARK(CachedBoxArt_Ours)->Name("CachedBoxArt/Ours");
BENCHMARK(CachedBoxArt_Bare)->Name("CachedBoxArt/BareExistsAndSize");
