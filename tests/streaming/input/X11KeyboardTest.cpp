// The keyboard on a real X server: paste from the X clipboard with the window's events pumped, and the
// keyboard grab over capture mode, window state, focus and suppression, seen both through SDL's grab
// and through what xdotool's Super+A reaches the host as.
#include "X11InputFixture.h"

#include <string>
#include <tuple>

namespace twtest {
namespace {

using Mode = StreamingPreferences::CaptureSysKeysMode;

// Waits for the translator's keyboard call of that key going down; its modifiers, or -1 when none came.
int modifiersOfKeyDown(const std::vector<InputCall>& calls, int virtualKey) {
    for (const InputCall& call : calls) {
        if (call.name == "keyboard" && int(call.args[0]) == int16_t(virtualKey | 0x8000) &&
            call.args[1] == KEY_ACTION_DOWN) {
            return int(call.args[2]);
        }
    }
    return -1;
}

bool hasKeyDown(const std::vector<InputCall>& calls, int virtualKey) {
    return modifiersOfKeyDown(calls, virtualKey) >= 0;
}

struct PasteCase {
    const char* name;
    const char* clipboard;
    const char* sent; // null: nothing sent, the warning logged
};

class X11PasteTest : public X11InputTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(X11PasteTest, CtrlAltShiftVTypesTheClipboardInOneCall) {
    const PasteCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startFocused());
    ASSERT_EQ(SDL_SetClipboardText(c.clipboard), 0) << SDL_GetError();
    pump();
    ASSERT_EQ(xdotool("key ctrl+alt+shift+v"), 0);
    const std::string warning = "No text in clipboard to paste!";
    ASSERT_TRUE(pumpUntil([&] {
        return !RecordingInputCalls::calls("text").empty() || SdlLogCapture::count(warning) > 0;
    })) << SdlLogCapture::dump();
    // The modifiers' own releases and presses pass through; the V press never does.
    EXPECT_FALSE(hasKeyDown(RecordingInputCalls::calls(), 'V'));
    const auto text = RecordingInputCalls::calls("text");
    if (c.sent == nullptr) {
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(SdlLogCapture::count(warning), 1);
    } else {
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0].text, c.sent);
        EXPECT_EQ(text[0].args[0], double(std::string(c.sent).size()));
        EXPECT_EQ(SdlLogCapture::count(warning), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Clipboard, X11PasteTest,
                         ::testing::Values(PasteCase{"CrLfBecomesLf", "a\r\nb", "a\nb"},
                                           PasteCase{"LoneCrStays", "a\rb\r", "a\rb\r"},
                                           PasteCase{"EmptyWarns", "", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Capture mode, full screen, focus, suppressed. (Xlib, through SDL_syswm.h, defines Bool.)
using GrabCase = std::tuple<int, bool, bool, bool>;

class X11KeyboardGrabTest : public X11InputTest, public ::testing::WithParamInterface<GrabCase> {};

TEST_P(X11KeyboardGrabTest, GrabAndMetaFollowModeWindowFocusAndSuppression) {
    const auto [mode, fullScreen, focused, suppressed] = GetParam();
    const bool grabbed = !suppressed && focused &&
                         (mode == StreamingPreferences::CSK_ALWAYS ||
                          (mode == StreamingPreferences::CSK_FULLSCREEN && fullScreen));
    preferences->captureSysKeysMode = Mode(mode);
    ASSERT_NO_FATAL_FAILURE(startFocused());
    if (fullScreen) {
        ASSERT_EQ(SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
        pump();
        translator->updateKeyboardGrab();
        ASSERT_TRUE(focus(window));
    }
    SDL_Window* other = nullptr;
    if (!focused) {
        other = SDL_CreateWindow("other", 0, 0, 200, 200, SDL_WINDOW_SHOWN);
        ASSERT_NE(other, nullptr) << SDL_GetError();
        ASSERT_TRUE(focus(other));
        ASSERT_TRUE(pumpUntil([&] { return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) == 0; }));
    }
    translator->setKeyboardGrabSuppressed(suppressed);
    EXPECT_EQ(SDL_GetWindowKeyboardGrab(window), grabbed ? SDL_TRUE : SDL_FALSE);

    RecordingInputCalls::clear();
    if (focused) {
        ASSERT_EQ(xdotool("key super+a"), 0);
        ASSERT_TRUE(pumpUntil([] { return hasKeyDown(RecordingInputCalls::calls(), 'A'); }))
            << SdlLogCapture::dump();
    } else {
        // Keys go to the focused window; the stream window's handler gets a Super+A as it would.
        SDL_KeyboardEvent press = key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LGUI);
        translator->handleKeyEvent(&press);
    }
    const auto calls = RecordingInputCalls::calls();
    EXPECT_EQ(modifiersOfKeyDown(calls, 'A'), grabbed ? MODIFIER_META : 0);
    // The Windows key itself reaches the host only under the grab: virtual key 91, extended.
    EXPECT_EQ(modifiersOfKeyDown(calls, 91), grabbed ? MODIFIER_META | MODIFIER_EXTENDED_KEY : -1);
    if (other != nullptr) {
        SDL_DestroyWindow(other);
    }
}

std::string grabCaseName(const ::testing::TestParamInfo<GrabCase>& info) {
    static const char* const modes[] = {"Off", "FullScreenOnly", "Always"};
    const auto [mode, fullScreen, focused, suppressed] = info.param;
    return std::string(modes[mode]) + (fullScreen ? "_FullScreen" : "_Windowed") +
           (focused ? "_Focused" : "_Unfocused") + (suppressed ? "_Suppressed" : "");
}

INSTANTIATE_TEST_SUITE_P(Matrix, X11KeyboardGrabTest,
                         ::testing::Combine(::testing::Values(int(StreamingPreferences::CSK_OFF),
                                                              int(StreamingPreferences::CSK_FULLSCREEN),
                                                              int(StreamingPreferences::CSK_ALWAYS)),
                                            ::testing::Values(false, true), ::testing::Values(false, true),
                                            ::testing::Values(false, true)),
                         grabCaseName);

} // namespace
} // namespace twtest
