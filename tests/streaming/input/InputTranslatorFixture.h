// The input translator's tests: a 1280 x 800 window of SDL's dummy video driver against a 1920 x 1080
// stream (letterboxed: the video is 1280 x 720 at y 40), the core's input calls recorded, a recording
// session registered, and SDL's log captured. Each case is a process of its own.
#pragma once

#include "InputCoreCalls.h"
#include "InputSessionHooks.h"
#include "InputTranslator.h"
#include "RecordingInputCalls.h"
#include "SdlLogCapture.h"
#include "StatusOverlays.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QSettings>

#include <SDL.h>

#include <memory>
#include <vector>

namespace twtest {

class RecordingSession : public InputSessionHooks {
  public:
    void setQuitAndExit(bool enabled) override { quitAndExit.push_back(enabled); }
    void toggleFullScreenMode() override { ++fullScreenToggles; }
    void notifyMouseEmulationMode(bool enabled) override { mouseEmulationCount += enabled ? 1 : -1; }
    StatusOverlays* overlays() override { return &statusOverlays; }

    std::vector<bool> quitAndExit;
    int fullScreenToggles = 0;
    int mouseEmulationCount = 0;
    StatusOverlays statusOverlays;
};

class InputTranslatorTest : public ::testing::Test {
  protected:
    static constexpr int kStreamWidth = 1920;
    static constexpr int kStreamHeight = 1080;
    static constexpr int kWindowWidth = 1280;
    static constexpr int kWindowHeight = 800;

    void SetUp() override {
        QSettings().clear();
        delete StreamingPreferences::instance();
        preferences = StreamingPreferences::instance();
        preferences->backgroundGamepad = true; // a dummy window never has focus
        SdlLogCapture::install();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
        session = std::make_unique<RecordingSession>();
        InputSession::setActive(session.get());
    }

    void TearDown() override {
        translator.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        InputSession::setActive(nullptr);
        session.reset();
        SDL_Quit();
        delete StreamingPreferences::instance();
    }

    // The translator over the current preferences, with the window attached.
    void start() {
        translator = std::make_unique<InputTranslator>(preferences, kStreamWidth, kStreamHeight);
        window = SDL_CreateWindow("stream", 0, 0, kWindowWidth, kWindowHeight, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        translator->setWindow(window);
        RecordingInputCalls::clear();
    }

    static SDL_KeyboardEvent key(bool down, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                                 Uint8 repeat = 0) {
        SDL_KeyboardEvent event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.repeat = repeat;
        event.keysym.scancode = scancode;
        event.keysym.sym = sym;
        event.keysym.mod = mod;
        return event;
    }

    RecordingInputCalls recorder;
    StreamingPreferences* preferences = nullptr;
    std::unique_ptr<RecordingSession> session;
    std::unique_ptr<InputTranslator> translator;
    SDL_Window* window = nullptr;
};

} // namespace twtest
