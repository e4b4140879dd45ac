// The input translator from an SDL event to the datagram on the wire, at 1000 events a second: a mouse
// motion or a key event pushed into SDL's queue (dummy video driver), taken from it and handed to the
// translator's handler, which makes the real core's input call on the real control stream, received by
// an upstream ENet host on loopback. The baseline queues the same value with the core's call directly,
// in the same program. Allocations made with operator new during the timed events are counted per event
// (the settings are read from an empty INI store in a temporary folder).
#include "InputBenchHarness.h"
#include "InputTranslator.h"
#include "StreamCore.h"
#include "StreamingPreferences.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <SDL.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kStreamWidth = 1920;
constexpr int kStreamHeight = 1080;

// One translator on a dummy window, the mouse captured in relative mode.
class TranslatorRig {
  public:
    TranslatorRig() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Benchmarks"));
        QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
            return;
        }
        m_preferences = StreamingPreferences::instance();
        m_preferences->absoluteMouseMode = false;
        m_translator = std::make_unique<InputTranslator>(m_preferences, kStreamWidth, kStreamHeight);
        m_window = SDL_CreateWindow("stream", 0, 0, 1280, 800, 0);
        if (m_window != nullptr) {
            m_translator->setWindow(m_window);
            m_translator->setCaptureActive(true);
        }
    }
    ~TranslatorRig() {
        m_translator.reset();
        if (m_window != nullptr) {
            SDL_DestroyWindow(m_window);
        }
        delete m_preferences;
        SDL_Quit();
    }

    bool ready() const { return m_window != nullptr && m_translator->isCaptureActive(); }

    // Pushes the event, takes it from SDL's queue and hands it to the translator's handler.
    void deliver(SDL_Event& pushed) {
        SDL_PushEvent(&pushed);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_MOUSEMOTION) {
                m_translator->handleMouseMotionEvent(&event.motion);
            } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
                m_translator->handleKeyEvent(&event.key);
            }
        }
    }

  private:
    QTemporaryDir m_settings;
    StreamingPreferences* m_preferences = nullptr;
    std::unique_ptr<InputTranslator> m_translator;
    SDL_Window* m_window = nullptr;
};

// Runs `send` paced against the core's stream to a host counting `channel`; the rig is ready first.
template <typename Send>
void measure(benchmark::State& state, uint8_t channel, TranslatorRig& rig, Send send) {
    if (!rig.ready()) {
        state.SkipWithError("no translator on a dummy SDL window");
        return;
    }
    CoreInputStream stream(channel);
    if (!stream.start(state)) {
        return;
    }
    uint64_t allocations = 0;
    runPaced(state, stream.arrivals(), send, &allocations);
    state.counters["new_per_event"] = double(allocations) / double(state.iterations());
}

void MouseMotionThroughTranslator_Ours(benchmark::State& state) {
    TranslatorRig rig;
    measure(state, kMouseChannel, rig, [&rig](int event) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.xrel = event % 2 ? -1 : 1;
        motion.motion.yrel = 1;
        rig.deliver(motion);
    });
}

void MouseMotionThroughTranslator_DirectQueue(benchmark::State& state) {
    TranslatorRig rig;
    measure(state, kMouseChannel, rig, [](int event) { ScQueueMouseMove(event % 2 ? -1 : 1, 1); });
}

void KeyThroughTranslator_Ours(benchmark::State& state) {
    TranslatorRig rig;
    measure(state, kKeyboardChannel, rig, [&rig](int event) {
        SDL_Event key{};
        key.type = event % 2 ? SDL_KEYUP : SDL_KEYDOWN;
        key.key.state = event % 2 ? SDL_RELEASED : SDL_PRESSED;
        key.key.keysym.scancode = SDL_SCANCODE_A;
        key.key.keysym.sym = SDLK_a;
        rig.deliver(key);
    });
}

void KeyThroughTranslator_DirectQueue(benchmark::State& state) {
    TranslatorRig rig;
    measure(state, kKeyboardChannel, rig, [](int event) {
        ScQueueKeyboardEvent(int16_t('A' | 0x8000), event % 2 ? KEY_ACTION_UP : KEY_ACTION_DOWN, 0, 0);
    });
}

#define TW_TRANSLATOR_BENCH(function, name)                                                                  \
    BENCHMARK(function)->Name(name)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond)

TW_TRANSLATOR_BENCH(MouseMotionThroughTranslator_Ours, "MouseMotionThroughTranslator/Ours");
TW_TRANSLATOR_BENCH(MouseMotionThroughTranslator_DirectQueue, "MouseMotionThroughTranslator/DirectQueue");
TW_TRANSLATOR_BENCH(KeyThroughTranslator_Ours, "KeyThroughTranslator/Ours");
TW_TRANSLATOR_BENCH(KeyThroughTranslator_DirectQueue, "KeyThroughTranslator/DirectQueue");

} // namespace
