// The mouse on the letterboxed window: the video is 1280 x 720 at (0, 40), the bars above and below it.
#include "InputTranslatorFixture.h"

namespace twtest {
namespace {

// Builds a press or release at a window position. mouseId 0 stands for an ordinary mouse;
// SDL_TOUCH_MOUSEID marks an event that SDL derived from touch.
SDL_MouseButtonEvent button(bool down, Uint8 which, int x, int y, Uint32 mouseId = 0) {
    SDL_MouseButtonEvent event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button = which;
    event.which = mouseId;
    event.x = x;
    event.y = y;
    return event;
}

// Returns a whole SDL_Event rather than its motion member, so the same helper serves for
// SDL_PushEvent and for a direct call of the handler.
SDL_Event motion(int x, int y, int dx, int dy, Uint32 buttons = 0, Uint32 mouseId = 0) {
    SDL_Event event{};
    event.motion.type = SDL_MOUSEMOTION;
    event.motion.which = mouseId;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    event.motion.state = buttons;
    return event;
}

// Fills in the precise amounts only and leaves the whole-step fields at 0, so the wheel cases pass
// only if the translator reads the precise ones.
SDL_MouseWheelEvent wheel(float y, float x = 0.0f) {
    SDL_MouseWheelEvent event{};
    event.type = SDL_MOUSEWHEEL;
    event.preciseX = x;
    event.preciseY = y;
    return event;
}

std::vector<double> buttonArgs(int action, int which) {
    return {double(action), double(which)};
}

// The region spans x 0 to 1280 and y 40 to 40 + 720 = 760, both ends included, even though the
// window's last pixel column is 1279. One row further out on either side is outside.
TEST_F(InputTranslatorTest, VideoRegionIncludesBothEdges) {
    start();
    EXPECT_TRUE(translator->isMouseInVideoRegion(0, 40));
    EXPECT_TRUE(translator->isMouseInVideoRegion(1280, 760));
    EXPECT_FALSE(translator->isMouseInVideoRegion(640, 39));
    EXPECT_FALSE(translator->isMouseInVideoRegion(640, 761));
    // An explicit size: 1920 x 1200 letterboxes 1920 x 1080 at y 60.
    EXPECT_FALSE(translator->isMouseInVideoRegion(10, 50, 1920, 1200));
    EXPECT_TRUE(translator->isMouseInVideoRegion(10, 60, 1920, 1200));
}

TEST_F(InputTranslatorTest, ButtonsInAbsoluteMode) {
    preferences->absoluteMouseMode = true;
    start();
    // Not captured: the first click into the video captures and is not sent.
    SDL_MouseButtonEvent press = button(true, SDL_BUTTON_LEFT, 640, 400);
    SDL_MouseButtonEvent release = button(false, SDL_BUTTON_LEFT, 640, 400);
    translator->handleMouseButtonEvent(&press);
    // The press alone does not take the capture; its release does. Neither of them may reach the
    // host.
    EXPECT_FALSE(translator->isCaptureActive());
    translator->handleMouseButtonEvent(&release);
    EXPECT_TRUE(translator->isCaptureActive());
    EXPECT_TRUE(RecordingInputCalls::calls("button").empty());

    // An event and the argument lists of the button calls it must cause; an empty list means that
    // it is dropped. The rows run in order on one translator that the click above has already
    // captured.
    struct Case {
        SDL_MouseButtonEvent event;
        std::vector<std::vector<double>> sent;
    };
    const Case cases[] = {
        // A press on the letterbox is dropped, its release is sent.
        {button(true, SDL_BUTTON_LEFT, 640, 10), {}},
        {button(false, SDL_BUTTON_LEFT, 640, 10), {buttonArgs(BUTTON_ACTION_RELEASE, BUTTON_LEFT)}},
        {button(true, SDL_BUTTON_RIGHT, 640, 400), {buttonArgs(BUTTON_ACTION_PRESS, BUTTON_RIGHT)}},
        {button(true, SDL_BUTTON_MIDDLE, 640, 400), {buttonArgs(BUTTON_ACTION_PRESS, BUTTON_MIDDLE)}},
        {button(true, SDL_BUTTON_X1, 640, 400), {buttonArgs(BUTTON_ACTION_PRESS, BUTTON_X1)}},
        {button(false, SDL_BUTTON_X2, 640, 400), {buttonArgs(BUTTON_ACTION_RELEASE, BUTTON_X2)}},
        // Synthesised from touch: never sent.
        {button(true, SDL_BUTTON_LEFT, 640, 400, SDL_TOUCH_MOUSEID), {}},
        // Button 6 is logged and dropped.
        {button(true, 6, 640, 400), {}},
    };
    for (const Case& c : cases) {
        RecordingInputCalls::clear();
        SDL_MouseButtonEvent event = c.event;
        translator->handleMouseButtonEvent(&event);
        std::vector<std::vector<double>> sent;
        for (const InputCall& call : RecordingInputCalls::calls("button")) {
            sent.push_back(call.args);
        }
        // Comparing complete lists also catches a button that is sent twice.
        EXPECT_EQ(sent, c.sent) << "button " << int(c.event.button) << " at y " << c.event.y;
    }
    EXPECT_EQ(SdlLogCapture::count("Unhandled button event: 6"), 1);
}

TEST_F(InputTranslatorTest, SwappedButtons) {
    preferences->swapMouseButtons = true;
    start();
    // Takes the capture directly, or the first press would be spent on capturing instead of being
    // sent.
    translator->setCaptureActive(true);
    SDL_MouseButtonEvent left = button(true, SDL_BUTTON_LEFT, 640, 400);
    SDL_MouseButtonEvent right = button(true, SDL_BUTTON_RIGHT, 640, 400);
    translator->handleMouseButtonEvent(&left);
    translator->handleMouseButtonEvent(&right);
    const auto calls = RecordingInputCalls::calls("button");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, buttonArgs(BUTTON_ACTION_PRESS, BUTTON_RIGHT));
    EXPECT_EQ(calls[1].args, buttonArgs(BUTTON_ACTION_PRESS, BUTTON_LEFT));
}

// Handling one motion event also collects those waiting in the queue, which keeps a burst of small
// moves from becoming a burst of calls.
TEST_F(InputTranslatorTest, QueuedRelativeMotionIsSentAsOneSum) {
    preferences->absoluteMouseMode = false;
    start();
    translator->setCaptureActive(true);
    // Motion left over from taking the capture would be added to the sum.
    SDL_FlushEvent(SDL_MOUSEMOTION);
    SDL_Event second = motion(0, 0, 5, -2);
    SDL_Event touch = motion(0, 0, 100, 100, 0, SDL_TOUCH_MOUSEID);
    SDL_Event third = motion(0, 0, -1, 7);
    SDL_PushEvent(&second);
    SDL_PushEvent(&touch);
    SDL_PushEvent(&third);
    // This event is handed over directly, as if just taken from the queue, while the other three
    // wait there. The sum is 3 + 5 - 1 = 7 across and 4 - 2 + 7 = 9 down; the touch event's 100
    // must not count.
    SDL_Event first = motion(0, 0, 3, 4);
    RecordingInputCalls::clear();
    translator->handleMouseMotionEvent(&first.motion);
    const auto calls = RecordingInputCalls::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "move");
    EXPECT_EQ(calls[0].args, (std::vector<double>{7, 9}));
    // With a null buffer SDL only counts the matching events. Zero means that the touch event was
    // taken out too, though it added nothing.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION), 0);
}

TEST_F(InputTranslatorTest, AbsoluteMotionLeavingTheVideo) {
    preferences->absoluteMouseMode = true;
    start();
    translator->setCaptureActive(true);
    RecordingInputCalls::clear();
    // Delivers one motion to an otherwise empty motion queue and returns the positions it caused.
    // Clearing afterwards keeps each step's result separate.
    auto moveTo = [&](int x, int y, Uint32 buttons) {
        SDL_FlushEvent(SDL_MOUSEMOTION);
        SDL_Event event = motion(x, y, 0, 0, buttons);
        translator->handleMouseMotionEvent(&event.motion);
        const auto calls = RecordingInputCalls::calls("position");
        RecordingInputCalls::clear();
        return calls;
    };
    // Window point (640, 400) lies 400 - 40 = 360 rows into the video. The last two numbers are
    // the video's size in the window, against which the host scales the position.
    const std::vector<double> inside = {640, 360, 1280, 720};
    auto sent = moveTo(640, 400, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, inside);
    // SDL_QUERY reads the cursor state without changing it. Inside the video the local cursor is
    // hidden.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    // Out onto the top bar: one clamped edge position, the cursor shown, then nothing.
    sent = moveTo(300, 5, 0);
    ASSERT_EQ(sent.size(), 1u);
    // Row 5 would be 5 - 40 = -35 in the video and is clamped to 0. This last position puts the
    // host's pointer at the edge instead of leaving it where it was last seen inside.
    EXPECT_EQ(sent[0].args, (std::vector<double>{300, 0, 1280, 720}));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_TRUE(moveTo(310, 5, 0).empty());

    // Back in, then out with a button held: clamped positions go on until the release.
    moveTo(640, 400, 0);
    EXPECT_EQ(moveTo(640, 790, SDL_BUTTON_LMASK).size(), 1u);
    sent = moveTo(650, 795, SDL_BUTTON_LMASK);
    ASSERT_EQ(sent.size(), 1u);
    // Row 795 gives 795 - 40 = 755, clamped to the video's height of 720, so a drag goes on along
    // the edge.
    EXPECT_EQ(sent[0].args, (std::vector<double>{650, 720, 1280, 720}));
    EXPECT_EQ(moveTo(660, 798, SDL_BUTTON_LMASK).size(), 1u);
    // The button is no longer held, so the pointer counts as having left and sends nothing.
    EXPECT_TRUE(moveTo(670, 798, 0).empty());
}

// One wheel step is 120 units. The vertical and horizontal amounts go out through different core
// calls, and an amount of zero on an axis causes no call for it.
TEST_F(InputTranslatorTest, Wheel) {
    preferences->absoluteMouseMode = false;
    start();
    translator->setCaptureActive(true);
    auto scroll = [&](SDL_MouseWheelEvent event) {
        RecordingInputCalls::clear();
        translator->handleMouseWheelEvent(&event);
        return RecordingInputCalls::calls();
    };
    auto sent = scroll(wheel(1.0f));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "highResScroll");
    EXPECT_EQ(sent[0].args[0], 120);
    // 0.005 x 120 = 0.6 is cut to 0, and a scroll of zero is not sent.
    EXPECT_TRUE(scroll(wheel(0.005f)).empty());
    sent = scroll(wheel(0.0f, -0.5f));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "highResHScroll");
    EXPECT_EQ(sent[0].args[0], -60);
    // Truncated, not rounded.
    EXPECT_EQ(scroll(wheel(0.999f))[0].args[0], 119);
}

TEST_F(InputTranslatorTest, ReversedWheel) {
    preferences->absoluteMouseMode = false;
    preferences->reverseScrollDirection = true;
    start();
    translator->setCaptureActive(true);
    SDL_MouseWheelEvent event = wheel(1.0f);
    translator->handleMouseWheelEvent(&event);
    const auto sent = RecordingInputCalls::calls("highResScroll");
    ASSERT_EQ(sent.size(), 1u);
    // The same step as in the previous case with its sign turned: 1.0 gives -120.
    EXPECT_EQ(sent[0].args[0], -120);
}

TEST_F(InputTranslatorTest, RegionLockFollowsTheWindowUntilToggled) {
    preferences->absoluteMouseMode = true;
    start();
    translator->setCaptureActive(true);
    // Windowed: no lock.
    EXPECT_EQ(SDL_GetWindowMouseRect(window), nullptr);
    ASSERT_EQ(SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
    // No window events are handled here, so the translator has to be told to look at the window's
    // new state.
    translator->updatePointerRegionLock();
    // The lock is expected for a single display, so the number is confirmed before the rectangle
    // is checked.
    ASSERT_EQ(SDL_GetNumVideoDisplays(), 1);
    EXPECT_NE(SDL_GetWindowMouseRect(window), nullptr);

    // The user turns it off: it stays off whatever the window does.
    SDL_KeyboardEvent toggle = key(true, SDL_SCANCODE_L, SDLK_l, KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT);
    // The lock is on at this point, so the combination turns it off; in a window, where it starts
    // off, the same keys turn it on.
    translator->handleKeyEvent(&toggle);
    EXPECT_EQ(SDL_GetWindowMouseRect(window), nullptr);
    // The window is still full screen, which would bring the lock back if the user's choice did
    // not take precedence.
    translator->updatePointerRegionLock();
    EXPECT_EQ(SDL_GetWindowMouseRect(window), nullptr);
}

} // namespace
} // namespace twtest
