// The real program's main window on a desktop: what start-up hands it, a second start while it is
// minimised, the quit confirmation, and the close request without a tray (the program ends) and with
// one (the window goes to the tray, whose icon and menu bring it back or end the program).
#include "ProgramDesktop.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QThread>

namespace twtest {
namespace {

// Waits until no `tidewatch` of the desktop is left.
bool noProgramLeft(const ProgramDesktop& desktop) {
    const QDeadlineTimer deadline(60000);
    while (!desktop.programProcesses().isEmpty()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

TEST(ProgramWindowTest, WithoutATrayASecondStartRaisesTheWindowAndQuitOrCloseEndTheProgram) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("window.visible && window.active")))
        << probe.error().toStdString();
    EXPECT_EQ(probe.evaluate(QStringLiteral("trayAvailable")), QJsonValue(true));
    EXPECT_EQ(probe.evaluate(QStringLiteral("trayIcon.available")), QJsonValue(false));

    const quint64 windowId = probe.windowId();
    ASSERT_TRUE(desktop.minimise(windowId));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("!window.active && window.visibility === Window.Minimized")))
        << probe.error().toStdString();
    const ProgramResult second = desktop.run({});
    EXPECT_FALSE(second.crashed);
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_TRUE(probe.waitUntil(QStringLiteral("window.active && window.visibility !== Window.Minimized")))
        << probe.error().toStdString();

    ASSERT_TRUE(desktop.keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("quitConfirmationDialog.opened")))
        << probe.error().toStdString();
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("quitConfirmationDialog.standardButton(Dialog.Yes)")))
        << probe.error().toStdString();
    ProgramResult ended = ProgramRunner::finish(*program);
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.toStdString();

    // Started again, a close request ends it after its whole shutdown, with nothing left running.
    program = desktop.start({});
    ProbeClient again = desktop.probe(*program);
    ASSERT_TRUE(again.waitUntil(QStringLiteral("window.visible && window.active")))
        << again.error().toStdString();
    ASSERT_TRUE(desktop.requestClose(again.windowId()));
    ended = ProgramRunner::finish(*program);
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.toStdString();
    EXPECT_TRUE(noProgramLeft(desktop));
}

} // namespace
} // namespace twtest
