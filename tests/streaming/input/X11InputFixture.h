// The input translator on a real X server: a private Xvfb for the test process, SDL's x11 video driver,
// a shown 1280 x 800 window that has the input focus, and xdotool's real key, pointer, button and wheel
// events into it. pump() hands SDL's events to the translator as the session's event loop does.
#pragma once

#include "InputTranslatorFixture.h"
#include "XvfbDisplay.h"

#include <SDL_syswm.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace twtest {

class X11InputTest : public InputTranslatorTest {
  protected:
    // Before the fixture starts SDL's video: the display and SDL_VIDEODRIVER point at the server.
    static void SetUpTestSuite() { display = new XvfbDisplay(); }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(display->running()) << display->error();
        InputTranslatorTest::SetUp();
    }

    // The translator over the current preferences, with a shown window that has the input focus.
    void startFocused() {
        translator = std::make_unique<InputTranslator>(preferences, kStreamWidth, kStreamHeight);
        window = SDL_CreateWindow("stream", 0, 0, kWindowWidth, kWindowHeight, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        translator->setWindow(window);
        ASSERT_TRUE(focus(window));
        RecordingInputCalls::clear();
    }

    // Gives the window the X input focus and waits until SDL reports it.
    bool focus(SDL_Window* target) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(target, &info)) {
            return false;
        }
        xdotool("windowfocus --sync " + std::to_string(info.info.x11.window));
        return pumpUntil([&] { return (SDL_GetWindowFlags(target) & SDL_WINDOW_INPUT_FOCUS) != 0; });
    }

    // Runs xdotool on the test's display; its exit status.
    static int xdotool(const std::string& arguments) {
        return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str());
    }

    // Dispatches every queued event as the session's loop does.
    void pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            dispatch(event);
        }
    }

    // Pumps until the condition holds (generously bounded); whether it did.
    bool pumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 20)) {
                dispatch(event);
            }
        }
        pump();
        return true;
    }

    void dispatch(SDL_Event& event) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            translator->handleKeyEvent(&event.key);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            translator->handleMouseButtonEvent(&event.button);
            break;
        case SDL_MOUSEMOTION:
            translator->handleMouseMotionEvent(&event.motion);
            break;
        case SDL_MOUSEWHEEL:
            translator->handleMouseWheelEvent(&event.wheel);
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            translator->handleControllerDeviceEvent(&event.cdevice);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            translator->handleControllerButtonEvent(&event.cbutton);
            break;
        case SDL_CONTROLLERAXISMOTION:
            translator->handleControllerAxisEvent(&event.caxis);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                translator->notifyFocusGained();
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                translator->notifyFocusLost();
            } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                translator->notifyMouseLeave();
            }
            break;
        case SDL_QUIT:
            ++quitEvents;
            break;
        default:
            break;
        }
    }

    int quitEvents = 0;
    static inline XvfbDisplay* display = nullptr;
};

} // namespace twtest
