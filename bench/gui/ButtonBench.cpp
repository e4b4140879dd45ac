// A page of 200 buttons with short labels, created from QML and laid out and drawn once in one offscreen
// window (software scene graph, the Basic style): BrandButton, which carries a Theme of its own per
// button, beside the Basic style's Button. Removing the page again is left out of the timing.
#include "InterfaceFonts.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

constexpr int kButtons = 200;

struct Stage {
    Stage() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
        static int argc = 1;
        static char name[] = "tw_bench_gui";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(argc, argv);
        substituteInterfaceFonts();
        engine = std::make_unique<QQmlEngine>();
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 800);
        window->show();
        QElapsedTimer waited;
        waited.start();
        while (!window->isExposed() && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (!window->isExposed()) {
            std::fprintf(stderr, "the offscreen window was never exposed\n");
            std::exit(1);
        }
    }

    // A Flow of the buttons that `button` declares (index is the button's number).
    std::unique_ptr<QQmlComponent> page(const QByteArray& button) const {
        auto component = std::make_unique<QQmlComponent>(engine.get());
        component->setData("import QtQuick\n"
                           "import QtQuick.Controls.Basic\n"
                           "import \"qrc:/gui\"\n"
                           "Flow {\n"
                           "    width: 1280\n"
                           "    spacing: 4\n"
                           "    Repeater {\n"
                           "        model: " +
                               QByteArray::number(kButtons) +
                               "\n"
                               "        " +
                               button +
                               "\n"
                               "    }\n"
                               "}\n",
                           QUrl(QStringLiteral("qrc:/bench/ButtonPage.qml")));
        if (!component->isReady()) {
            std::fprintf(stderr, "%s\n", qPrintable(component->errorString()));
            std::exit(1);
        }
        return component;
    }

    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
};

Stage& stage() {
    static Stage instance;
    return instance;
}

void runPage(benchmark::State& state, const QByteArray& button) {
    Stage& s = stage();
    const std::unique_ptr<QQmlComponent> component = s.page(button);
    for (auto _ : state) {
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component->create()));
        if (!page) {
            state.SkipWithError("the page was not created");
            break;
        }
        page->setParentItem(s.window->contentItem());
        // Polishes (the Flow and every button's content row), synchronises and draws one frame.
        const QImage frame = s.window->grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void runBrandButtons(benchmark::State& state) {
    runPage(state, "BrandButton { label: \"连接 \" + index }");
}

void runBasicButtons(benchmark::State& state) {
    runPage(state, "Button { text: \"连接 \" + index }");
}

BENCHMARK(runBrandButtons)->Name("ButtonPage/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(runBasicButtons)->Name("ButtonPage/Basic")->Unit(benchmark::kMillisecond);

} // namespace
