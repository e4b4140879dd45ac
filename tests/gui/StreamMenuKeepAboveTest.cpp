// The in-stream menu window over a full-screen stream window under a real window manager: a private
// Xvfb with openbox, the panel on Qt's xcb platform, the stream window on SDL's x11 driver, the real
// StreamMenu and a session without a connection. The window manager's view is read with xprop and
// xdotool, as a user's desktop would see it.
#include "QmlRegistration.h"
#include "Session.h"
#include "StreamMenu.h"
#include "WindowedSession.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>

#include <SDL.h>
#include <SDL_syswm.h>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The output of a command of the X utilities, trimmed; empty when it fails.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Serves Qt's and SDL's events until the condition holds or 30 s have passed.
template <typename Condition> bool serveUntil(Condition condition) {
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        SDL_PumpEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

unsigned long x11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) ? static_cast<unsigned long>(info.info.x11.window) : 0;
}

unsigned long focusedWindow() {
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).toULong();
}

// The client windows of _NET_CLIENT_LIST_STACKING, bottom first.
QList<unsigned long> stacking() {
    const QString line =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<unsigned long> windows;
    const int start = line.indexOf(QLatin1Char('#'));
    if (start < 0) {
        return windows;
    }
    for (const QString& id : line.mid(start + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        windows << id.trimmed().toULong(nullptr, 16);
    }
    return windows;
}

pid_t windowManager = -1;

TEST(StreamMenuKeepAboveTest, PanelStaysAboveTheFullScreenStreamAndHandsTheFocusBack) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    std::unique_ptr<Session> session(twtest::windowedSession(QStringLiteral("192.0.2.10")));
    ASSERT_NE(session->window, nullptr);
    SDL_SetWindowFullscreen(session->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowWindow(session->window);
    SDL_RaiseWindow(session->window);
    const unsigned long stream = x11Window(session->window);
    ASSERT_NE(stream, 0UL) << SDL_GetError();
    ASSERT_TRUE(serveUntil([&] { return stacking().contains(stream); }))
        << "openbox manages the stream window";

    registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/gui/StreamMenuWindow.qml")));
    std::unique_ptr<QObject> made(component.create());
    ASSERT_NE(made, nullptr) << qPrintable(component.errorString());
    auto* panel = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_NE(panel, nullptr);

    StreamMenu* menu = StreamMenu::instance();
    menu->attachSession(session.get());
    menu->openMenu();
    ASSERT_TRUE(menu->menuOpen());
    const unsigned long panelWindow = panel->winId();
    ASSERT_TRUE(serveUntil([&] { return panel->isExposed() && focusedWindow() == panelWindow; }))
        << "the panel takes the input focus; focused " << focusedWindow();

    const QString state = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(panelWindow),
                                                        QStringLiteral("_NET_WM_STATE")});
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << qPrintable(state);
    const QList<unsigned long> order = stacking();
    ASSERT_TRUE(order.contains(panelWindow));
    EXPECT_GT(order.indexOf(panelWindow), order.indexOf(stream)) << "the panel stands above the stream";

    menu->closeMenu();
    EXPECT_TRUE(serveUntil([&] { return focusedWindow() == stream; }))
        << "the stream window has the focus again; focused " << focusedWindow();
    EXPECT_FALSE(panel->isVisible());

    menu->detachSession();
    made.reset();
    session.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace

// A private display with openbox on it, before Qt's xcb platform and SDL's x11 driver connect to it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    twtest::XvfbDisplay display("1280x720x24");
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", display.error().c_str());
        return 2;
    }
    windowManager = fork();
    if (windowManager == 0) {
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QGuiApplication application(argc, argv);
        if (!serveUntil([] {
                return !run(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                            .contains(QStringLiteral("not found"));
            })) {
            std::fprintf(stderr, "openbox did not start\n");
            result = 2;
        } else {
            result = RUN_ALL_TESTS();
        }
    }
    kill(windowManager, SIGTERM);
    waitpid(windowManager, nullptr, 0);
    return result;
}
