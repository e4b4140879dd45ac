// The stream window's rectangle on a private Xvfb screen of 1920 x 1040 (SDL's x11 driver), with the Qt
// window on the offscreen platform's two screens: "Left" at the origin, where SDL's display starts, and
// "Right" beside it, where no SDL display starts.
#include "NvComputer.h"
#include "SdlLogCapture.h"
#include "Session.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <memory>

namespace {

using twtest::SdlLogCapture;

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name) {
            return screen;
        }
    }
    return nullptr;
}

class SessionWindowRectTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { display = new twtest::XvfbDisplay("1920x1040x24"); }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(display->running()) << display->error();
        SdlLogCapture::install();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    static twtest::XvfbDisplay* display;
};

twtest::XvfbDisplay* SessionWindowRectTest::display = nullptr;

// A stream larger than the usable area gets 80 % of it with even sizes; one that fits keeps its size.
// Either way the window is centred on the display found.
TEST_F(SessionWindowRectTest, FitsTheUsableAreaOfTheQtWindowsDisplay) {
    ASSERT_NE(screenNamed(QStringLiteral("Left")), nullptr) << "the offscreen screens are not configured";
    enum class Placement { NoQtWindow, QtWindowLeft, QtWindowRight, SdlWindow };
    struct Case {
        Placement placement;
        int width;
        int height;
        int expectedWidth;
        int expectedHeight;
        const char* screenLine; // logged when the Qt window's screen is looked up
        bool matched;
    };
    const Case cases[] = {
        {Placement::NoQtWindow, 2560, 1440, 1480, 832, nullptr, false},
        {Placement::NoQtWindow, 1920, 1040, 1920, 1040, nullptr, false},
        {Placement::QtWindowLeft, 2560, 1440, 1480, 832, "Qt UI screen is at (0,0)", true},
        {Placement::QtWindowLeft, 1280, 720, 1280, 720, "Qt UI screen is at (0,0)", true},
        {Placement::QtWindowRight, 2560, 1440, 1480, 832, "Qt UI screen is at (1920,0)", false},
        {Placement::SdlWindow, 2560, 1600, 1332, 832, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        NvComputer computer;
        Session session(&computer, NvApp());
        session.streamSettings.width = c.width;
        session.streamSettings.height = c.height;
        std::unique_ptr<QQuickWindow> qtWindow;
        if (c.placement == Placement::QtWindowLeft || c.placement == Placement::QtWindowRight) {
            qtWindow = std::make_unique<QQuickWindow>();
            qtWindow->setScreen(screenNamed(
                c.placement == Placement::QtWindowLeft ? QStringLiteral("Left") : QStringLiteral("Right")));
            session.qtWindow = qtWindow.get();
        }
        if (c.placement == Placement::SdlWindow) {
            session.window = SDL_CreateWindow("stream", 0, 0, 640, 360, SDL_WINDOW_HIDDEN);
            ASSERT_NE(session.window, nullptr) << SDL_GetError();
        }

        SdlLogCapture::clear();
        int x = 0, y = 0, width = 0, height = 0;
        session.windowRectForDisplay(&x, &y, &width, &height);
        if (session.window != nullptr) {
            SDL_DestroyWindow(session.window);
            session.window = nullptr;
        }

        EXPECT_EQ(width, c.expectedWidth);
        EXPECT_EQ(height, c.expectedHeight);
        EXPECT_EQ(x, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)));
        EXPECT_EQ(y, x);
        EXPECT_EQ(SdlLogCapture::count(c.screenLine ? c.screenLine : "Qt UI screen is at (0,0)"),
                  c.screenLine ? 1 : 0)
            << SdlLogCapture::dump();
        EXPECT_EQ(SdlLogCapture::count("SDL found matching display 0"), c.matched ? 1 : 0)
            << SdlLogCapture::dump();
    }
}

} // namespace
