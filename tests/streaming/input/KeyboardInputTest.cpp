// The keyboard path: the scancode table, the key combinations, held keys and paste, under the dummy
// video driver.
#include "InputTranslatorFixture.h"

#include <map>
#include <string>

namespace twtest {
namespace {

// One row of the expected translation. virtualKey is stored without the 0x8000 bit, which the
// comparison adds; extended stands for MODIFIER_EXTENDED_KEY in the modifier argument, and flags
// is the last argument of the core's keyboard call.
struct Expected {
    int virtualKey;
    bool extended;
    int flags;
};

// The host's virtual keys for SDL's scancodes, written out row by row.
std::map<int, Expected> expectedTable() {
    // A scancode without a row is one the translator must drop, so a gap is as much an expectation
    // as a row. A key newly translated needs a row here, or the walk over the scancodes fails on
    // it.
    std::map<int, Expected> table;
    // The letters run in the same order on both sides: scancode 4 (A) gives 4 + 61 = 65, and 29
    // (Z) gives 90.
    for (int s = 4; s <= 29; ++s)
        table[s] = {s + 61, false, 0};
    // Digits 1 to 9 go from 30 + 19 = 49 to 38 + 19 = 57. SDL places 0 after 9 while the virtual
    // keys place it before 1, so 0 needs its own row, 39 to 48.
    for (int s = 30; s <= 38; ++s)
        table[s] = {s + 19, false, 0};
    table[39] = {48, false, 0};
    table[40] = {13, false, 0};
    table[41] = {27, false, 0};
    table[42] = {8, false, 0};
    table[43] = {9, false, 0};
    table[44] = {32, false, 0};
    table[45] = {189, false, 0};
    table[46] = {187, false, 0};
    table[47] = {219, false, 0};
    table[48] = {221, false, 0};
    table[49] = {220, false, 0};
    table[51] = {186, false, 0};
    table[52] = {222, false, 0};
    table[53] = {192, false, 0};
    table[54] = {188, false, 0};
    table[55] = {190, false, 0};
    table[56] = {191, false, 0};
    table[57] = {20, false, 0};
    // F1 to F12: 58 + 54 = 112 up to 69 + 54 = 123.
    for (int s = 58; s <= 69; ++s)
        table[s] = {s + 54, false, 0};
    table[70] = {44, true, 0};
    table[71] = {145, false, 0};
    table[72] = {19, false, 0};
    // Insert, Home, Page Up, Delete, End, Page Down and the arrows carry the extended mark, which
    // tells them from the keypad keys that can produce the same virtual keys.
    table[73] = {45, true, 0};
    table[74] = {36, true, 0};
    table[75] = {33, true, 0};
    table[76] = {46, true, 0};
    table[77] = {35, true, 0};
    table[78] = {34, true, 0};
    table[79] = {39, true, 0};
    table[80] = {37, true, 0};
    table[81] = {40, true, 0};
    table[82] = {38, true, 0};
    table[83] = {144, false, 0};
    table[84] = {111, true, 0};
    table[85] = {106, false, 0};
    table[86] = {109, false, 0};
    table[87] = {107, false, 0};
    // Keypad Enter has the same virtual key as the main Enter (scancode 40); the extended mark
    // alone separates the two.
    table[88] = {13, true, 0};
    // Keypad 1 to 9: 89 + 8 = 97 up to 105. Keypad 0 again follows 9 in SDL's order, so 98 to 96
    // is a separate row.
    for (int s = 89; s <= 97; ++s)
        table[s] = {s + 8, false, 0};
    table[98] = {96, false, 0};
    table[99] = {110, false, 0};
    table[100] = {226, false, 0};
    table[101] = {93, true, 0};
    // F13 to F24 continue where F12 ended at 123, though their scancodes do not: 104 + 20 = 124 up
    // to 135.
    for (int s = 104; s <= 115; ++s)
        table[s] = {s + 20, false, 0};
    table[116] = {43, false, 0};
    table[117] = {47, false, 0};
    table[119] = {41, false, 0};
    table[133] = {108, false, 0};
    // Scancodes 135 and 137 share virtual keys 226 and 220 with scancodes 100 and 49. Flag 1 tells
    // them apart; for 135 the raise-all-keys case expects the same flag as
    // KEY_FLAG_NON_NORMALIZED.
    table[135] = {226, false, 1};
    table[137] = {220, false, 1};
    table[144] = {28, false, 0};
    table[145] = {29, false, 0};
    table[156] = {12, false, 0};
    // Left and right modifiers keep separate virtual keys. The GUI keys, 227 and 231, have no row
    // because they are dropped while system keys are not captured.
    table[224] = {162, false, 0};
    table[225] = {160, false, 0};
    table[226] = {164, false, 0};
    table[228] = {163, true, 0};
    table[229] = {161, false, 0};
    table[230] = {165, true, 0};
    table[268] = {170, true, 0};
    table[269] = {172, true, 0};
    table[270] = {166, true, 0};
    table[271] = {167, true, 0};
    table[272] = {169, true, 0};
    table[273] = {168, true, 0};
    table[274] = {171, true, 0};
    return table;
}

// The modifiers held for the combinations: left Ctrl, Alt and Shift together.
constexpr Uint16 kComboMods = KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT;

// Presses each scancode once on a single translator and expects either exactly one core call that
// matches the row, or no call at all. Nothing is released in between, so the held keys pile up;
// clearing the recorder and the log in each round keeps the rounds apart.
TEST_F(InputTranslatorTest, EveryScancodeIsTranslatedByTheTableOrDropped) {
    start();
    const std::map<int, Expected> table = expectedTable();
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        SCOPED_TRACE(scancode);
        RecordingInputCalls::clear();
        SdlLogCapture::clear();
        // No modifier is set, so no combination can fire and the modifier argument holds nothing
        // but the extended mark.
        SDL_KeyboardEvent down = key(true, SDL_Scancode(scancode), SDLK_UNKNOWN);
        translator->handleKeyEvent(&down);
        const auto calls = RecordingInputCalls::calls();
        const auto row = table.find(scancode);
        if (row == table.end()) {
            EXPECT_TRUE(calls.empty());
            // The GUI keys are dropped silently without system-key capture (a dummy window has no focus).
            const bool gui = scancode == SDL_SCANCODE_LGUI || scancode == SDL_SCANCODE_RGUI;
            EXPECT_EQ(SdlLogCapture::count("Unhandled button event: " + std::to_string(scancode)),
                      gui ? 0 : 1);
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, "keyboard");
        // The key code travels as a signed 16-bit number with the top bit set. For A, 65 | 0x8000
        // is 32833, which becomes -32703 as int16_t; comparing with plain 32833 would fail.
        const std::vector<double> args = {double(int16_t(row->second.virtualKey | 0x8000)), KEY_ACTION_DOWN,
                                          row->second.extended ? double(MODIFIER_EXTENDED_KEY) : 0.0,
                                          double(row->second.flags)};
        EXPECT_EQ(calls[0].args, args);
    }
}

// One press and one auto-repeat go in, one call comes out: the event with repeat set to 1 is
// dropped. The right Shift and the left Ctrl map to the same side-independent bits as their
// counterparts would.
TEST_F(InputTranslatorTest, ModifierByteAndRepeats) {
    start();
    SDL_KeyboardEvent press = key(true, SDL_SCANCODE_A, SDLK_a, KMOD_RSHIFT | KMOD_LCTRL | KMOD_GUI);
    translator->handleKeyEvent(&press);
    SDL_KeyboardEvent repeat = key(true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, 1);
    translator->handleKeyEvent(&repeat);
    const auto calls = RecordingInputCalls::calls();
    ASSERT_EQ(calls.size(), 1u);
    // MODIFIER_META only under system-key capture.
    EXPECT_EQ(calls[0].args[2], MODIFIER_SHIFT | MODIFIER_CTRL);
}

TEST_F(InputTranslatorTest, QuitComboSendsNoPressButTheLaterRelease) {
    start();
    // Removes a quit event that may already be queued, so the one fetched below can only come from
    // the combination.
    SDL_FlushEvent(SDL_QUIT);
    SDL_KeyboardEvent press = key(true, SDL_SCANCODE_Q, SDLK_q, kComboMods);
    translator->handleKeyEvent(&press);
    EXPECT_TRUE(RecordingInputCalls::calls().empty());
    EXPECT_EQ(SdlLogCapture::count("Detected quit key combo"), 1);
    SDL_Event quit;
    // SDL_GETEVENT also takes the event off the queue; the result 1 proves that the press asked
    // the application to quit.
    EXPECT_EQ(SDL_PeepEvents(&quit, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 1);

    // A release is not matched against the combinations, even with the modifiers still down, so it
    // goes out as a plain key-up although the host never saw the press.
    SDL_KeyboardEvent release = key(false, SDL_SCANCODE_Q, SDLK_q, kComboMods);
    translator->handleKeyEvent(&release);
    const auto calls = RecordingInputCalls::calls("keyboard");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], double(int16_t('Q' | 0x8000)));
    EXPECT_EQ(calls[0].args[1], KEY_ACTION_UP);
}

// Each of the two presses matches the quit combination by just one of its fields, so a translator
// that looked at the key code alone, or the scancode alone, would log one detection instead of
// two.
TEST_F(InputTranslatorTest, CombosMatchByKeyCodeFirstThenByScancode) {
    start();
    // A layout that puts 'q' on the A key: the key code fires the quit combination.
    SDL_KeyboardEvent remapped = key(true, SDL_SCANCODE_A, SDLK_q, kComboMods);
    translator->handleKeyEvent(&remapped);
    // The physical Q key, giving 'a' there, fires it by scancode.
    SDL_KeyboardEvent physical = key(true, SDL_SCANCODE_Q, SDLK_a, kComboMods);
    translator->handleKeyEvent(&physical);
    EXPECT_EQ(SdlLogCapture::count("Detected quit key combo"), 2);
    EXPECT_TRUE(RecordingInputCalls::calls().empty());
}

TEST_F(InputTranslatorTest, WithoutDesktopTheDesktopCombosAreOrdinaryKeys) {
    // The variable is set only while start() builds the translator. The presses come after it is
    // unset, so the case also holds that the value is taken at construction and not at each key.
    qputenv("HAS_DESKTOP_ENVIRONMENT", "0");
    start();
    qunsetenv("HAS_DESKTOP_ENVIRONMENT");
    const std::pair<SDL_Scancode, SDL_Keycode> keys[] = {{SDL_SCANCODE_Z, SDLK_z},
                                                         {SDL_SCANCODE_X, SDLK_x},
                                                         {SDL_SCANCODE_D, SDLK_d},
                                                         {SDL_SCANCODE_K, SDLK_k}};
    // The calls are recorded in the order of this array, which is why Z is looked up at index 0
    // and K at index 3 below.
    for (const auto& [scancode, sym] : keys) {
        SDL_KeyboardEvent press = key(true, scancode, sym, kComboMods);
        translator->handleKeyEvent(&press);
    }
    const auto calls = RecordingInputCalls::calls("keyboard");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].args[0], double(int16_t('Z' | 0x8000)));
    EXPECT_EQ(calls[3].args[0], double(int16_t('K' | 0x8000)));
    // "Detected" is the common start of the combinations' log lines, so this rules out any of them
    // and not just the four tried here.
    EXPECT_FALSE(SdlLogCapture::contains("Detected"));
}

// Runs the combinations one after another on the same translator, so the order matters: the
// pointer lock needs the capture taken before it, and the mouse mode check relies on that capture
// still being active. The recorder is not cleared on the way, which lets the last expectation
// cover the whole run.
TEST_F(InputTranslatorTest, CombosAndTheirEffects) {
    start();
    // Sends a press without a release; a release would reach the host as a key-up and break the
    // check at the end that no keyboard call was made.
    auto combo = [&](SDL_Scancode scancode, SDL_Keycode sym) {
        SDL_KeyboardEvent press = key(true, scancode, sym, kComboMods);
        translator->handleKeyEvent(&press);
    };

    combo(SDL_SCANCODE_S, SDLK_s);
    EXPECT_EQ(SdlLogCapture::count("Detected stats toggle combo"), 1);
    EXPECT_TRUE(session->statusOverlays.isEnabled(Overlay::OVERLAY_STATS));
    combo(SDL_SCANCODE_S, SDLK_s);
    EXPECT_FALSE(session->statusOverlays.isEnabled(Overlay::OVERLAY_STATS));

    // Absolute mode, captured and locked: the pointer is confined to the video.
    translator->setCaptureActive(true);
    combo(SDL_SCANCODE_L, SDLK_l);
    EXPECT_EQ(SdlLogCapture::count("Detected pointer region lock toggle combo"), 1);
    // SDL returns null for a window without a confining rectangle. The expected one is the video
    // area: 800 - 720 leaves 80 rows of bars, 40 of them above the picture.
    const SDL_Rect* confined = SDL_GetWindowMouseRect(window);
    ASSERT_NE(confined, nullptr);
    EXPECT_EQ(confined->y, 40);
    EXPECT_EQ(confined->h, 720);

    // Mouse mode: inverted for the stream, the preference untouched; the capture is taken again.
    const bool absolute = preferences->absoluteMouseMode;
    combo(SDL_SCANCODE_M, SDLK_m);
    EXPECT_EQ(SdlLogCapture::count("Detected mouse mode toggle combo"), 1);
    // Writing the toggle back to the preference would change the mode of later streams too.
    EXPECT_EQ(preferences->absoluteMouseMode, absolute);
    EXPECT_TRUE(translator->isCaptureActive());

    combo(SDL_SCANCODE_C, SDLK_c);
    EXPECT_EQ(SdlLogCapture::count("Detected show mouse combo"), 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    // Holds both kinds of line end: the pair \r\n must shrink to \n, while a \r on its own passes
    // through unchanged.
    SDL_SetClipboardText("a\r\nb\rc");
    combo(SDL_SCANCODE_V, SDLK_v);
    EXPECT_EQ(SdlLogCapture::count("Detected type clipboard text combo"), 1);
    const auto text = RecordingInputCalls::calls("text");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "a\nb\rc");

    combo(SDL_SCANCODE_E, SDLK_e);
    EXPECT_EQ(SdlLogCapture::count("Detected quitAndExit key combo"), 1);
    // Compares the whole list, so the session must have been told exactly once, with true.
    EXPECT_EQ(session->quitAndExit, std::vector<bool>{true});

    combo(SDL_SCANCODE_X, SDLK_x);
    EXPECT_EQ(session->fullScreenToggles, 1);

    // The grab mode flips to always (no capture is active, the window having no focus); the preference
    // keeps its value.
    const int mode = preferences->captureSysKeysMode;
    combo(SDL_SCANCODE_K, SDLK_k);
    EXPECT_EQ(SdlLogCapture::count("Detected keyboard grab toggle combo"), 1);
    EXPECT_EQ(int(preferences->captureSysKeysMode), mode);
    // None of the combinations above may leak its letter to the host.
    EXPECT_TRUE(RecordingInputCalls::calls("keyboard").empty());
}

// With nothing to paste, the combination is still recognised but ends in a warning; no empty text
// call reaches the core.
TEST_F(InputTranslatorTest, EmptyClipboardWarns) {
    start();
    SDL_SetClipboardText("");
    SDL_KeyboardEvent press = key(true, SDL_SCANCODE_V, SDLK_v, kComboMods);
    translator->handleKeyEvent(&press);
    EXPECT_EQ(SdlLogCapture::count("No text in clipboard to paste!"), 1);
    EXPECT_TRUE(RecordingInputCalls::calls("text").empty());
}

// Three keys stay down and B is pressed and released, so a correct record of held keys has three
// entries, not four.
TEST_F(InputTranslatorTest, RaiseAllKeysReleasesExactlyTheHeldRecords) {
    start();
    SDL_KeyboardEvent a = key(true, SDL_SCANCODE_A, SDLK_a);
    SDL_KeyboardEvent enter = key(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER);
    SDL_KeyboardEvent intl = key(true, SDL_SCANCODE_INTERNATIONAL1, SDLK_UNKNOWN);
    SDL_KeyboardEvent b = key(true, SDL_SCANCODE_B, SDLK_b);
    SDL_KeyboardEvent bUp = key(false, SDL_SCANCODE_B, SDLK_b);
    for (SDL_KeyboardEvent* event : {&a, &enter, &intl, &b, &bUp}) {
        translator->handleKeyEvent(event);
    }
    // Drops the recorded presses and B's release, leaving only what raiseAllKeys() sends.
    RecordingInputCalls::clear();
    translator->raiseAllKeys();
    EXPECT_EQ(SdlLogCapture::count("Raising 3 keys"), 1);
    // The releases may come in any order, so they are compared as a sorted collection. A multiset
    // rather than a set keeps a key released twice visible.
    std::multiset<std::vector<double>> ups;
    for (const InputCall& call : RecordingInputCalls::calls("keyboard")) {
        ups.insert(call.args);
    }
    // Each release must repeat the extended mark and the flags of its press. Without them the host
    // could not tell keypad Enter from Enter, as both have virtual key 13.
    const std::multiset<std::vector<double>> expected = {
        {double(int16_t('A' | 0x8000)), KEY_ACTION_UP, 0, 0},
        {double(int16_t(13 | 0x8000)), KEY_ACTION_UP, MODIFIER_EXTENDED_KEY, 0},
        {double(int16_t(226 | 0x8000)), KEY_ACTION_UP, 0, KEY_FLAG_NON_NORMALIZED},
    };
    EXPECT_EQ(ups, expected);
    RecordingInputCalls::clear();
    // The first call has emptied the record, so a second one finds nothing to release.
    translator->raiseAllKeys();
    EXPECT_TRUE(RecordingInputCalls::calls().empty());
}

// Losing focus must both give up the mouse capture and lift held keys; a key left down would go on
// acting on the host, since its release would go to another window.
TEST_F(InputTranslatorTest, FocusLostInAWindowedRelativeStreamReleasesCaptureAndKeys) {
    preferences->absoluteMouseMode = false;
    start();
    translator->setCaptureActive(true);
    ASSERT_TRUE(translator->isCaptureActive());
    SDL_KeyboardEvent a = key(true, SDL_SCANCODE_A, SDLK_a);
    translator->handleKeyEvent(&a);
    // Forgets the press of A, so the one keyboard call counted below is its release.
    RecordingInputCalls::clear();
    translator->notifyFocusLost();
    EXPECT_FALSE(translator->isCaptureActive());
    ASSERT_EQ(RecordingInputCalls::calls("keyboard").size(), 1u);
    EXPECT_EQ(RecordingInputCalls::calls("keyboard")[0].args[1], KEY_ACTION_UP);
}

} // namespace
} // namespace twtest
