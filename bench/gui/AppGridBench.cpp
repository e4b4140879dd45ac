// The app grid pushed on a page stack in one offscreen window (software scene graph, the Basic style)
// until its first frame is drawn: 500 apps beside 50, each with its own box art cached on disk, over
// the app model double. A grid builds only the tiles it shows, so both should cost the same. Popping
// and destroying the page again is left out of the timing.
#include "AppModelDouble.h"
#include "ComputerManagerDouble.h"
#include "InterfaceFonts.h"
#include "SdlGamepadKeyNavigationDouble.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>

namespace {

// Sets how many pictures and app rows writeBoxArt makes, and is also the larger run's row count. A
// run takes a prefix of those rows, so it cannot show more apps than this.
constexpr int kLargest = 500;

// A QML engine takes ownership of the object a singleton callback returns and would delete it
// along with itself. The doubles are static objects, not heap ones, so they are marked as owned by
// C++ first.
template <typename T> T* nativeOwned(T* object) {
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

// Members are destroyed in reverse order of declaration, so the order below matters: the stack
// goes before its window and engine, and the application goes last, after everything that needs
// it.
struct Stage {
    Stage() {
        // These have to be set before the application is constructed, because Qt picks its
        // platform plugin there.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
        // QGuiApplication keeps references to argc and argv, so they are static and outlive the
        // constructor.
        static int argc = 1;
        static char name[] = "tw_bench_app_grid";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(argc, argv);
        substituteInterfaceFonts();
        static ComputerManagerDouble manager;
        static SdlGamepadKeyNavigationDouble navigation;
        // Registration comes before any page is created, since a QML import is resolved when the
        // document is compiled.
        qmlRegisterSingletonType<ComputerManagerDouble>(
            "ComputerManager", 1, 0, "ComputerManager",
            [](QQmlEngine*, QJSEngine*) { return nativeOwned(&manager); });
        qmlRegisterSingletonType<SdlGamepadKeyNavigationDouble>(
            "SdlGamepadKeyNavigation", 1, 0, "SdlGamepadKeyNavigation",
            [](QQmlEngine*, QJSEngine*) { return nativeOwned(&navigation); });
        qmlRegisterType<AppModelDouble>("AppModel", 1, 0, "AppModel");
        writeBoxArt();

        engine = std::make_unique<QQmlEngine>();
        QQmlComponent stackComponent(engine.get());
        // StackView does not destroy an item that was handed to it ready made, so popGrid destroys
        // the page and its model itself. Immediate skips the transition, which puts the page in
        // place before the frame is grabbed.
        stackComponent.setData(
            "import QtQuick\n"
            "import QtQuick.Controls.Basic\n"
            "StackView {\n"
            "    id: stackView\n"
            "    width: 1280\n"
            "    height: 800\n"
            "    function pushGrid() {\n"
            "        const page = Qt.createComponent(\"qrc:/gui/AppView.qml\")\n"
            "            .createObject(stackView, { \"computerIndex\": 0, \"objectName\": \"Den\" })\n"
            "        push(page, StackView.Immediate)\n"
            "    }\n"
            "    function popGrid() {\n"
            "        const page = pop(StackView.Immediate)\n"
            "        page.appModel.destroy()\n"
            "        page.destroy()\n"
            "    }\n"
            "    initialItem: Item {}\n"
            "}\n",
            QUrl(QStringLiteral("qrc:/bench/GridStack.qml")));
        stack.reset(qobject_cast<QQuickItem*>(stackComponent.create()));
        if (!stack) {
            std::fprintf(stderr, "%s\n", qPrintable(stackComponent.errorString()));
            std::exit(1);
        }
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 800);
        // This sets only the visual parent; the unique_ptr still owns the stack.
        stack->setParentItem(window->contentItem());
        window->show();
        QElapsedTimer waited;
        waited.start();
        // Exposure arrives as an event, so events are processed in slices of up to 50 ms, for
        // about 10 seconds at most.
        while (!window->isExposed() && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (!window->isExposed()) {
            std::fprintf(stderr, "the offscreen window was never exposed\n");
            std::exit(1);
        }
    }

    // One distinct picture per app, as the box-art cache holds them.
    void writeBoxArt() {
        if (!folder.isValid()) {
            std::fprintf(stderr, "no temporary folder for the box art\n");
            std::exit(1);
        }
        for (int i = 0; i < kLargest; ++i) {
            QImage art(300, 400, QImage::Format_RGB32);
            // The hue moves 7 degrees per app and wraps at 360: app 51 gets 357 and app 52 gets
            // 364 - 360 = 4.
            art.fill(QColor::fromHsv(i * 7 % 360, 160, 200));
            const QString path = folder.filePath(QStringLiteral("%1.png").arg(i));
            if (!art.save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                std::exit(1);
            }
            // For i = 7 the row is "Game 007" with appid 8, and its boxart is the file URL of
            // 7.png.
            apps << QVariantMap{
                {QStringLiteral("name"), QStringLiteral("Game %1").arg(i, 3, 10, QLatin1Char('0'))},
                {QStringLiteral("appid"), i + 1},
                {QStringLiteral("boxart"), QUrl::fromLocalFile(path)}};
        }
    }

    std::unique_ptr<QGuiApplication> application;
    QTemporaryDir folder;
    QVariantList apps;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> stack;
};

// The stage is built on the first call and shared by both benchmarks, so its set-up happens once,
// before the timed loop.
Stage& stage() {
    static Stage instance;
    return instance;
}

void runGrid(benchmark::State& state, int count) {
    Stage& s = stage();
    // A count of 50 takes the first 50 prepared rows and 500 takes them all. The rows are set
    // before the loop, outside the timing.
    AppModelDouble::setRows(s.apps.mid(0, count), 0, QString());
    for (auto _ : state) {
        QMetaObject::invokeMethod(s.stack.get(), "pushGrid");
        // Polishes, synchronises and draws the first frame of the grid with its visible tiles.
        const QImage frame = s.window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        QMetaObject::invokeMethod(s.stack.get(), "popGrid");
        // destroy() only schedules deletion, and no event loop runs between iterations. Sending
        // the deferred deletes by hand, while the clock is stopped, keeps old pages from piling
        // up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void runLargeGrid(benchmark::State& state) {
    runGrid(state, kLargest);
}

void runSmallGrid(benchmark::State& state) {
    runGrid(state, 50);
}

BENCHMARK(runLargeGrid)->Name("AppGrid/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(runSmallGrid)->Name("AppGrid/Fifty")->Unit(benchmark::kMillisecond);

} // namespace
