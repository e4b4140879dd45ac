// Gamepad navigation with SDL's virtual game controllers on the dummy video driver, sending key events to
// a shown and activated window on Qt's offscreen platform. The polls are driven by the test, with the
// stick repeat's clock replaced.
#include "SdlGamepadKeyNavigation.h"
#include "RecordingWindow.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <memory>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <SDL.h>

namespace twtest {
namespace {

Uint32 fakeTicks = 0;
Uint32 fakeTickSource() {
    return fakeTicks;
}

struct PadModel {
    Uint16 vendor;
    Uint16 product;
};
constexpr PadModel kPs5 = {0x054C, 0x0CE6};
constexpr PadModel kXbox360 = {0x045E, 0x028E};

class NavigationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        holdsSdl = true;
        preferences = StreamingPreferences::instance();
        preferences->swapFaceButtons = false;
        SdlGamepadKeyNavigation::setTickSource(fakeTickSource);
        fakeTicks = 1000;
        window = std::make_unique<RecordingWindow>();
        window->resize(320, 240);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        navigation = std::make_unique<SdlGamepadKeyNavigation>(preferences);
    }

    void TearDown() override {
        navigation.reset();
        for (SDL_Joystick* joystick : joysticks) {
            SDL_JoystickClose(joystick);
        }
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
            SDL_JoystickDetachVirtual(i);
        }
        releaseSdl();
        SdlGamepadKeyNavigation::setTickSource(nullptr);
        preferences->swapFaceButtons = false;
    }

    void releaseSdl() {
        if (holdsSdl) {
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
            holdsSdl = false;
        }
    }

    SDL_Joystick* attach(const PadModel& model) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = 15;
        desc.vendor_id = model.vendor;
        desc.product_id = model.product;
        desc.name = "Virtual Pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        joysticks.push_back(joystick);
        return joystick;
    }

    // Enabled and focused, with the first poll (which drops earlier buttons) done.
    void startPolling() {
        navigation->enable();
        navigation->notifyWindowFocus(true);
        poll();
    }

    void poll() { QMetaObject::invokeMethod(navigation.get(), "onPollingTimerFired", Qt::DirectConnection); }

    void press(SDL_Joystick* joystick, int button, bool down) {
        SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
        poll();
    }

    void click(SDL_Joystick* joystick, int button) {
        press(joystick, button, true);
        press(joystick, button, false);
    }

    // The keys received since the last call, as (type, key, modifiers); every one must have an empty
    // text, no auto-repeat and a count of 1.
    std::vector<std::tuple<QEvent::Type, int, Qt::KeyboardModifiers>> takeKeys() {
        std::vector<std::tuple<QEvent::Type, int, Qt::KeyboardModifiers>> result;
        for (const RecordedKey& key : window->keys) {
            EXPECT_TRUE(key.text.isEmpty());
            EXPECT_FALSE(key.autoRepeat);
            EXPECT_EQ(key.count, 1);
            result.emplace_back(key.type, key.key, key.modifiers);
        }
        window->keys.clear();
        return result;
    }

    static std::vector<std::tuple<QEvent::Type, int, Qt::KeyboardModifiers>>
    pressAndRelease(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return {{QEvent::KeyPress, key, modifiers}, {QEvent::KeyRelease, key, modifiers}};
    }

    bool holdsSdl = false;
    StreamingPreferences* preferences = nullptr;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<SdlGamepadKeyNavigation> navigation;
    std::vector<SDL_Joystick*> joysticks;
};

struct ButtonCase {
    int button;
    bool swap;
    bool settings;
    int key; // 0: nothing
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

TEST_F(NavigationTest, ButtonsGiveTheTableKeys) {
    const ButtonCase cases[] = {
        {SDL_CONTROLLER_BUTTON_A, false, false, Qt::Key_Return},
        {SDL_CONTROLLER_BUTTON_A, false, true, Qt::Key_Space},
        {SDL_CONTROLLER_BUTTON_A, true, false, Qt::Key_Escape},
        {SDL_CONTROLLER_BUTTON_B, false, false, Qt::Key_Escape},
        {SDL_CONTROLLER_BUTTON_B, false, true, Qt::Key_Escape},
        {SDL_CONTROLLER_BUTTON_B, true, false, Qt::Key_Return},
        {SDL_CONTROLLER_BUTTON_B, true, true, Qt::Key_Space},
        {SDL_CONTROLLER_BUTTON_X, false, false, Qt::Key_Menu},
        {SDL_CONTROLLER_BUTTON_X, true, false, Qt::Key_Hangup},
        {SDL_CONTROLLER_BUTTON_Y, false, false, Qt::Key_Hangup},
        {SDL_CONTROLLER_BUTTON_Y, true, true, Qt::Key_Menu},
        {SDL_CONTROLLER_BUTTON_START, false, false, Qt::Key_Hangup},
        {SDL_CONTROLLER_BUTTON_START, true, true, Qt::Key_Hangup},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, false, false, Qt::Key_Up},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, false, true, Qt::Key_Tab, Qt::ShiftModifier},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, false, false, Qt::Key_Down},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, true, true, Qt::Key_Tab},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, false, false, Qt::Key_Left},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, false, true, Qt::Key_Left},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false, false, Qt::Key_Right},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false, true, Qt::Key_Right},
        {SDL_CONTROLLER_BUTTON_BACK, false, false, 0},
        {SDL_CONTROLLER_BUTTON_GUIDE, false, true, 0},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false, false, 0},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true, true, 0},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, false, false, 0},
    };
    SDL_Joystick* pad = attach(kPs5);
    startPolling();
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << SDL_GameControllerGetStringForButton(SDL_GameControllerButton(c.button)) << " swap "
                     << c.swap << " settings " << c.settings);
        preferences->swapFaceButtons = c.swap;
        navigation->setUiNavMode(c.settings);
        click(pad, c.button);
        if (c.key == 0) {
            EXPECT_TRUE(takeKeys().empty());
        } else {
            EXPECT_EQ(takeKeys(), pressAndRelease(c.key, c.modifiers));
        }
    }
}

TEST_F(NavigationTest, XboxPadNavigatesToo) {
    SDL_Joystick* pad = attach(kXbox360);
    startPolling();
    click(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(takeKeys(), pressAndRelease(Qt::Key_Return));
}

TEST_F(NavigationTest, ChangedPreferenceAppliesFromTheNextButton) {
    SDL_Joystick* pad = attach(kPs5);
    startPolling();
    press(pad, SDL_CONTROLLER_BUTTON_A, true);
    preferences->swapFaceButtons = true;
    poll();
    EXPECT_EQ(takeKeys(), (std::vector<std::tuple<QEvent::Type, int, Qt::KeyboardModifiers>>{
                              {QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier}}));
    press(pad, SDL_CONTROLLER_BUTTON_A, false);
    click(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(takeKeys(), (std::vector<std::tuple<QEvent::Type, int, Qt::KeyboardModifiers>>{
                              {QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier},
                              {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier},
                              {QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier}}));
}

TEST_F(NavigationTest, ButtonHeldWhilePollingWasOffGivesNoKey) {
    SDL_Joystick* pad = attach(kPs5);
    startPolling();
    navigation->notifyWindowFocus(false);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    navigation->notifyWindowFocus(true);
    poll();
    poll();
    EXPECT_TRUE(takeKeys().empty());
    click(pad, SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(takeKeys(), pressAndRelease(Qt::Key_Escape));
}

TEST_F(NavigationTest, HeldStickRepeatsEvery150MillisecondsFromTheFirstPad) {
    SDL_Joystick* first = attach(kPs5);
    SDL_Joystick* second = attach(kXbox360);
    startPolling();
    takeKeys();
    SDL_JoystickSetVirtualAxis(first, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    const struct {
        Uint32 ticks;
        bool key;
    } polls[] = {{1000, true}, {1100, false}, {1149, false}, {1150, true}, {1250, false}, {1300, true}};
    for (const auto& p : polls) {
        SCOPED_TRACE(p.ticks);
        fakeTicks = p.ticks;
        poll();
        if (p.key) {
            EXPECT_EQ(takeKeys(), pressAndRelease(Qt::Key_Up));
        } else {
            EXPECT_TRUE(takeKeys().empty());
        }
    }

    // Below the threshold the second pad's push is the one that counts.
    SDL_JoystickSetVirtualAxis(first, SDL_CONTROLLER_AXIS_LEFTY, -30000);
    navigation->setUiNavMode(true);
    fakeTicks = 1500;
    poll();
    EXPECT_EQ(takeKeys(), pressAndRelease(Qt::Key_Tab));
    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    fakeTicks = 1700;
    poll();
    EXPECT_EQ(takeKeys(), pressAndRelease(Qt::Key_Left));
}

TEST_F(NavigationTest, PadAttachedWhilePollingIsOpenedOnce) {
    attach(kPs5);
    startPolling();
    SDL_Joystick* added = attach(kXbox360);
    const SDL_JoystickID addedId = SDL_JoystickInstanceID(added);
    // SDL queued the arrival when the pad was attached; a second arrival event must not open it twice.
    SDL_Event arrival{};
    arrival.type = SDL_CONTROLLERDEVICEADDED;
    arrival.cdevice.which = 1;
    ASSERT_EQ(SDL_PushEvent(&arrival), 1) << SDL_GetError();
    poll();
    ASSERT_NE(SDL_GameControllerFromInstanceID(addedId), nullptr);

    click(added, SDL_CONTROLLER_BUTTON_X);
    EXPECT_EQ(takeKeys(), pressAndRelease(Qt::Key_Menu));

    navigation->disable();
    EXPECT_EQ(SDL_GameControllerFromInstanceID(addedId), nullptr);
    EXPECT_EQ(SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(joysticks[0])), nullptr);
}

TEST_F(NavigationTest, CountsPadsWhileDisabledAndReleasesSdlOnDisable) {
    attach(kPs5);
    attach(kXbox360);
    EXPECT_EQ(navigation->getConnectedGamepads(), 2);
    navigation->enable();
    EXPECT_EQ(navigation->getConnectedGamepads(), 2);
    for (SDL_Joystick* joystick : joysticks) {
        SDL_JoystickClose(joystick);
    }
    joysticks.clear();
    releaseSdl();
    EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
    navigation->disable();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
}

TEST_F(NavigationTest, WithoutAFocusWindowKeysAreDropped) {
    SDL_Joystick* pad = attach(kPs5);
    startPolling();
    window.reset();
    QCoreApplication::processEvents();
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    click(pad, SDL_CONTROLLER_BUTTON_A);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    poll();
    // Still alive and polling: a window that comes back gets keys again.
    window = std::make_unique<RecordingWindow>();
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    click(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(takeKeys(), pressAndRelease(Qt::Key_Return));
}

TEST_F(NavigationTest, SdlQuitEndsTheEventLoop) {
    attach(kPs5);
    navigation->enable();
    navigation->notifyWindowFocus(true);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1) << SDL_GetError();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

} // namespace
} // namespace twtest
