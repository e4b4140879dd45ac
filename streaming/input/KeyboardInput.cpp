// The keyboard: the scancode table, the special key combinations, the keys held on the host and the
// keyboard grab that keeps system keys for the host.
#include "InputTranslator.h"

#include "InputCoreCalls.h"
#include "InputSessionHooks.h"
#include "StreamingPreferences.h"

#include <string>

namespace {

// One run of consecutive scancodes whose virtual-key codes are consecutive too; a single key has
// first equal to last. Digits need two rows because SDL places 0 after 9, while virtual-key codes
// place it before 1.
struct KeyRow {
    int first;      // first SDL scancode of the row
    int last;       // last SDL scancode of the row
    int virtualKey; // virtual-key code of the first scancode; a range counts up from it
    bool extended;  // MODIFIER_EXTENDED_KEY
    uint8_t keyFlags;
};

// SDL scancodes (USB HID usages) to Windows virtual-key codes, the host's key values.
constexpr KeyRow kKeyTable[] = {
    {SDL_SCANCODE_A, SDL_SCANCODE_Z, 'A', false, 0},
    {SDL_SCANCODE_1, SDL_SCANCODE_9, '1', false, 0},
    {SDL_SCANCODE_0, SDL_SCANCODE_0, '0', false, 0},
    {SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, 13, false, 0},
    {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_ESCAPE, 27, false, 0},
    {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8, false, 0},
    {SDL_SCANCODE_TAB, SDL_SCANCODE_TAB, 9, false, 0},
    {SDL_SCANCODE_SPACE, SDL_SCANCODE_SPACE, 32, false, 0},
    {SDL_SCANCODE_MINUS, SDL_SCANCODE_MINUS, 189, false, 0},
    {SDL_SCANCODE_EQUALS, SDL_SCANCODE_EQUALS, 187, false, 0},
    {SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, 219, false, 0},
    {SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, 221, false, 0},
    {SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_BACKSLASH, 220, false, 0},
    {SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_SEMICOLON, 186, false, 0},
    {SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_APOSTROPHE, 222, false, 0},
    {SDL_SCANCODE_GRAVE, SDL_SCANCODE_GRAVE, 192, false, 0},
    {SDL_SCANCODE_COMMA, SDL_SCANCODE_COMMA, 188, false, 0},
    {SDL_SCANCODE_PERIOD, SDL_SCANCODE_PERIOD, 190, false, 0},
    {SDL_SCANCODE_SLASH, SDL_SCANCODE_SLASH, 191, false, 0},
    {SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 20, false, 0},
    {SDL_SCANCODE_F1, SDL_SCANCODE_F12, 112, false, 0},
    {SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, 44, true, 0},
    {SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, 145, false, 0},
    {SDL_SCANCODE_PAUSE, SDL_SCANCODE_PAUSE, 19, false, 0},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_INSERT, 45, true, 0},
    {SDL_SCANCODE_HOME, SDL_SCANCODE_HOME, 36, true, 0},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEUP, 33, true, 0},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_DELETE, 46, true, 0},
    {SDL_SCANCODE_END, SDL_SCANCODE_END, 35, true, 0},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 34, true, 0},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT, 39, true, 0},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_LEFT, 37, true, 0},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, 40, true, 0},
    {SDL_SCANCODE_UP, SDL_SCANCODE_UP, 38, true, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, 144, false, 0},
    {SDL_SCANCODE_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 111, true, 0},
    {SDL_SCANCODE_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 106, false, 0},
    {SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_KP_MINUS, 109, false, 0},
    {SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_PLUS, 107, false, 0},
    {SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13, true, 0},
    {SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_9, 97, false, 0},
    {SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_0, 96, false, 0},
    {SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 110, false, 0},
    {SDL_SCANCODE_NONUSBACKSLASH, SDL_SCANCODE_NONUSBACKSLASH, 226, false, 0},
    {SDL_SCANCODE_APPLICATION, SDL_SCANCODE_APPLICATION, 93, true, 0},
    {SDL_SCANCODE_F13, SDL_SCANCODE_F24, 124, false, 0},
    {SDL_SCANCODE_EXECUTE, SDL_SCANCODE_EXECUTE, 43, false, 0},
    {SDL_SCANCODE_HELP, SDL_SCANCODE_HELP, 47, false, 0},
    {SDL_SCANCODE_SELECT, SDL_SCANCODE_SELECT, 41, false, 0},
    {SDL_SCANCODE_KP_COMMA, SDL_SCANCODE_KP_COMMA, 108, false, 0},
    {SDL_SCANCODE_INTERNATIONAL1, SDL_SCANCODE_INTERNATIONAL1, 226, false, KEY_FLAG_NON_NORMALIZED},
    {SDL_SCANCODE_INTERNATIONAL3, SDL_SCANCODE_INTERNATIONAL3, 220, false, KEY_FLAG_NON_NORMALIZED},
    {SDL_SCANCODE_LANG1, SDL_SCANCODE_LANG1, 28, false, 0},
    {SDL_SCANCODE_LANG2, SDL_SCANCODE_LANG2, 29, false, 0},
    {SDL_SCANCODE_CLEAR, SDL_SCANCODE_CLEAR, 12, false, 0},
    {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LCTRL, 162, false, 0},
    {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LSHIFT, 160, false, 0},
    {SDL_SCANCODE_LALT, SDL_SCANCODE_LALT, 164, false, 0},
    {SDL_SCANCODE_LGUI, SDL_SCANCODE_LGUI, 91, true, 0},
    {SDL_SCANCODE_RCTRL, SDL_SCANCODE_RCTRL, 163, true, 0},
    {SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RSHIFT, 161, false, 0},
    {SDL_SCANCODE_RALT, SDL_SCANCODE_RALT, 165, true, 0},
    {SDL_SCANCODE_RGUI, SDL_SCANCODE_RGUI, 92, true, 0},
    {SDL_SCANCODE_AC_SEARCH, SDL_SCANCODE_AC_SEARCH, 170, true, 0},
    {SDL_SCANCODE_AC_HOME, SDL_SCANCODE_AC_HOME, 172, true, 0},
    {SDL_SCANCODE_AC_BACK, SDL_SCANCODE_AC_BACK, 166, true, 0},
    {SDL_SCANCODE_AC_FORWARD, SDL_SCANCODE_AC_FORWARD, 167, true, 0},
    {SDL_SCANCODE_AC_STOP, SDL_SCANCODE_AC_STOP, 169, true, 0},
    {SDL_SCANCODE_AC_REFRESH, SDL_SCANCODE_AC_REFRESH, 168, true, 0},
    {SDL_SCANCODE_AC_BOOKMARKS, SDL_SCANCODE_AC_BOOKMARKS, 171, true, 0},
};

// Returns the first row whose inclusive range holds the scancode, or null for a key without a
// mapping. The caller needs the row's first scancode to work out the offset within a range.
const KeyRow* findKey(int scancode) {
    for (const KeyRow& row : kKeyTable) {
        if (scancode >= row.first && scancode <= row.last) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

// Turns a key event into either a local key combination or one keyboard event for the host. Keys
// sent as down are remembered in keysDown until their release, so that raiseAllKeys can let go of
// them later.
void InputTranslator::handleKeyEvent(SDL_KeyboardEvent* event) {
    // Auto-repeat events are dropped, so a held key is sent to the host as down once.
    if (event->repeat != 0) {
        return;
    }
    const Uint16 mod = event->keysym.mod;
    // Combinations act on the press only. The press that triggers one returns early and is neither
    // sent to the host nor recorded as held.
    if (event->state == SDL_PRESSED && (mod & KMOD_SHIFT) != 0 && (mod & KMOD_CTRL) != 0 &&
        (mod & KMOD_ALT) != 0) {
        // All key codes are compared before any scancode, so the letter the layout produces wins
        // over the key's position. On a Dvorak layout the key at the QWERTY X position produces q
        // and quits, although its scancode belongs to the full-screen combination.
        for (const SpecialKeyCombo& combo : specialKeyCombos) {
            if (combo.enabled && combo.keyCode == event->keysym.sym) {
                handleKeyCombo(combo.keyCombo);
                return;
            }
        }
        // The position decides only when no letter matched. The Dvorak key at the QWERTY Z
        // position produces a semicolon, so it is found here by its scancode and toggles the mouse
        // capture.
        for (const SpecialKeyCombo& combo : specialKeyCombos) {
            if (combo.enabled && combo.scanCode == event->keysym.scancode) {
                handleKeyCombo(combo.keyCombo);
                return;
            }
        }
    }

    uint8_t modifiers = 0;
    if ((mod & KMOD_SHIFT) != 0) {
        modifiers |= MODIFIER_SHIFT;
    }
    if ((mod & KMOD_CTRL) != 0) {
        modifiers |= MODIFIER_CTRL;
    }
    if ((mod & KMOD_ALT) != 0) {
        modifiers |= MODIFIER_ALT;
    }
    // The GUI modifier is passed on only while system keys are captured, matching the check on the
    // GUI keys themselves below.
    if ((mod & KMOD_GUI) != 0 && isSystemKeyCaptureActive()) {
        modifiers |= MODIFIER_META;
    }

    const int scancode = event->keysym.scancode;
    const KeyRow* row = findKey(scancode);
    if (row == nullptr) {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Unhandled button event: %d", scancode);
        return;
    }
    // Without the capture these keys belong to the local system, so the host gets neither their
    // press nor their release.
    if ((scancode == SDL_SCANCODE_LGUI || scancode == SDL_SCANCODE_RGUI) && !isSystemKeyCaptureActive()) {
        return;
    }
    if (row->extended) {
        modifiers |= MODIFIER_EXTENDED_KEY;
    }
    // The offset within the row is added to the row's first code. For C that is 'A' + 2 = 67, or
    // 0x43, and with the high bit set the value sent is 0x8043.
    const auto keyCode = static_cast<uint16_t>((row->virtualKey + (scancode - row->first)) | 0x8000);
    // Packs what a later key-up needs: the key code in bits 0-15, the extended modifier from bit
    // 16 and the key flags from bit 24. Return and keypad Enter share code 13 but differ in the
    // extended part, so they are tracked separately. Shift, Ctrl, Alt and GUI state is left out;
    // otherwise a key pressed with Shift and released without it would not match its own record.
    const uint32_t record =
        keyCode | (row->extended ? uint32_t(MODIFIER_EXTENDED_KEY) << 16 : 0) | uint32_t(row->keyFlags) << 24;
    const bool down = event->state == SDL_PRESSED;
    if (down) {
        keysDown.insert(record);
    } else {
        // Removing a record that is not in the set does nothing, as when the key of a combination
        // is released. The key-up is still sent.
        keysDown.remove(record);
    }
    InputCore::calls().queueKeyboardEvent(static_cast<int16_t>(keyCode),
                                          down ? KEY_ACTION_DOWN : KEY_ACTION_UP, modifiers, row->keyFlags);
}

// Runs a combination on the local side. Ctrl, Alt and Shift are usually down on the host at this
// point, because their own presses were sent before the final key arrived; the cases that call
// raiseAllKeys release them at once.
void InputTranslator::handleKeyCombo(KeyCombo combo) {
    switch (combo) {
    case KC_QUIT:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected quit key combo");
        pushQuitEvent();
        break;
    case KC_MOUSE_CAPTURE:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected mouse capture toggle combo");
        // Reads the current state first, so the same keys both take and release the mouse.
        setCaptureActive(!isCaptureActive());
        raiseAllKeys();
        break;
    case KC_FULL_SCREEN:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected full-screen toggle combo");
        InputSession::toggleFullScreenMode();
        raiseAllKeys();
        break;
    case KC_STATS:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected stats toggle combo");
        InputSession::toggleStatsOverlay();
        break;
    case KC_MOUSE_MODE:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected mouse mode toggle combo");
        // The capture is released under the old mode and taken again under the new one, so the
        // flag must change between the two calls. The combination ends by requesting the capture
        // even if it was off before.
        setCaptureActive(false);
        absoluteMouseMode = !absoluteMouseMode;
        setCaptureActive(true);
        break;
    case KC_SHOW_CURSOR:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected show mouse combo");
        // The cursor setting is left alone in SDL's relative mode, where SDL keeps the cursor
        // hidden.
        if (SDL_GetRelativeMouseMode()) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                        "Cursor can only be shown in remote desktop mouse mode");
        } else {
            cursorShown = cursorShown != 0 ? 0 : 1;
            SDL_ShowCursor(cursorShown);
        }
        break;
    case KC_MINIMIZE:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected minimize combo");
        if (window != nullptr) {
            SDL_MinimizeWindow(window);
        }
        break;
    case KC_PASTE_TEXT: {
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected type clipboard text combo");
        // The held modifiers are released before the text is queued, so the host does not receive
        // it with Ctrl, Alt and Shift still down.
        raiseAllKeys();
        char* text = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
        if (text != nullptr && text[0] != '\0') {
            std::string cleaned;
            for (const char* p = text; *p != '\0'; ++p) {
                // Skips a carriage return only when a line feed follows, so "a\r\nb" is sent as
                // the three bytes "a\nb" and a lone carriage return stays. Reading p[1] is within
                // bounds because p[0] is not the terminator.
                if (!(p[0] == '\r' && p[1] == '\n')) {
                    cleaned.push_back(*p);
                }
            }
            InputCore::calls().queueUtf8Text(cleaned.data(), static_cast<int>(cleaned.size()));
        } else {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "No text in clipboard to paste!");
        }
        // SDL hands the clipboard text to the caller, who must free it. The pointer is null when
        // there was no text, which SDL_free accepts.
        SDL_free(text);
        break;
    }
    case KC_POINTER_REGION_LOCK:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected pointer region lock toggle combo");
        pointerRegionLock = !pointerRegionLock;
        // Marks the lock as the user's choice, so that it no longer follows the window state.
        pointerRegionLockChosen = true;
        updatePointerRegionLock();
        break;
    case KC_QUIT_AND_EXIT:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected quitAndExit key combo");
        // Set before the quit event is queued, so the session already knows of it when its loop
        // sees the event.
        InputSession::setQuitAndExit(true);
        pushQuitEvent();
        break;
    case KC_KEYBOARD_GRAB:
        SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Detected keyboard grab toggle combo");
        // Switches between off and always according to whether system keys are captured right now.
        // In a window with the full-screen setting nothing is captured, so the first use selects
        // always; the full-screen setting does not come back through this combination.
        captureSysKeysMode =
            isSystemKeyCaptureActive() ? StreamingPreferences::CSK_OFF : StreamingPreferences::CSK_ALWAYS;
        updateKeyboardGrab();
        break;
    case KC_MAX:
        break;
    }
}

// Replays each remembered key as a key-up and empties the set. System key capture is not checked
// here, so a GUI key pressed during the capture is released even after the capture has ended.
void InputTranslator::raiseAllKeys() {
    if (keysDown.isEmpty()) {
        return;
    }
    SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Raising %d keys", static_cast<int>(keysDown.size()));
    // The const view keeps Qt's implicitly shared set from detaching, which would copy it, just
    // for reading.
    for (const uint32_t record : std::as_const(keysDown)) {
        // Unpacks the record built in handleKeyEvent. The only modifier that can come back is the
        // extended one.
        InputCore::calls().queueKeyboardEvent(static_cast<int16_t>(record & 0xFFFF), KEY_ACTION_UP,
                                              static_cast<uint8_t>((record >> 16) & 0xFF),
                                              static_cast<uint8_t>(record >> 24));
    }
    keysDown.clear();
}

namespace {

// The desktop full-screen flag in SDL2 includes the SDL_WINDOW_FULLSCREEN bit, so this test covers
// both kinds of full screen.
bool isFullScreen(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool hasInputFocus(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

} // namespace

// Works out the grab anew from the suppression flag, the focus, the setting and the window state.
// It has to run again after any of them changes, as nothing here watches them.
void InputTranslator::updateKeyboardGrab() {
    if (window == nullptr) {
        return;
    }
    const bool wanted =
        !keyboardGrabSuppressed && hasInputFocus(window) &&
        (captureSysKeysMode == StreamingPreferences::CSK_ALWAYS ||
         (captureSysKeysMode == StreamingPreferences::CSK_FULLSCREEN && isFullScreen(window)));
    // Alt+F4 goes to the host while the keyboard is grabbed (the hint acts on Windows only).
    SDL_SetHint(SDL_HINT_WINDOWS_NO_CLOSE_ON_ALT_F4, wanted ? "1" : "0");
    SDL_SetWindowKeyboardGrab(window, wanted ? SDL_TRUE : SDL_FALSE);
    // Remembers what was requested, for isSystemKeyCaptureActive to consult when key events
    // arrive.
    keyboardGrabActive = wanted;
}

// Tells whether system keys go to the host at this moment. The last requested grab alone is not
// enough: focus and full-screen state are read again because they may have changed since
// updateKeyboardGrab last ran.
bool InputTranslator::isSystemKeyCaptureActive() {
    if (captureSysKeysMode == StreamingPreferences::CSK_OFF || window == nullptr || !hasInputFocus(window) ||
        !keyboardGrabActive) {
        return false;
    }
    return captureSysKeysMode != StreamingPreferences::CSK_FULLSCREEN || isFullScreen(window);
}

// The flag is kept even without a window, and setWindow applies it once there is one.
void InputTranslator::setKeyboardGrabSuppressed(bool suppressed) {
    keyboardGrabSuppressed = suppressed;
    if (window != nullptr) {
        updateKeyboardGrab();
    }
}

// Null detaches the translator from its window; the grab of the previous window is not touched in
// that case.
void InputTranslator::setWindow(SDL_Window* newWindow) {
    window = newWindow;
    if (window != nullptr) {
        updateKeyboardGrab();
    }
}

void InputTranslator::notifyFocusGained() {
    updateKeyboardGrab();
}

void InputTranslator::notifyFocusLost() {
    // Full-screen windows and the absolute mouse mode keep their capture when the focus goes.
    if (window != nullptr && !isFullScreen(window) && !absoluteMouseMode) {
        setCaptureActive(false);
    }
    updateKeyboardGrab();
    // The releases of keys held now would go to another window, so without this the host would
    // keep them down.
    raiseAllKeys();
}
