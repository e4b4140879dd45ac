// Program tests on a desktop: the unmodified `tidewatch` as a child process on a private X display,
// read through the probe and driven only as a user drives it.
//
// clang-format off
//   #include "ProgramDesktop.h"
//
//   TEST(MyProgramTest, CloseRequestWithoutATrayEndsTheProgram) {
//       // {.tray = true} adds an XEmbed tray, {.dark = true} the dark GTK theme.
//       twtest::ProgramDesktop desktop;
//       ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
//       // The whole test host (tw_testhost_demo --api) on an address of its own.
//       twtest::HostProcess& host = desktop.startHost(QStringLiteral("127.0.0.31"));
//       ASSERT_TRUE(host.waitUntilReady()) << host.log().toStdString();
//       // tidewatch with the probe loaded, and the probe's connection to it.
//       auto program = desktop.start({});
//       twtest::ProbeClient probe = desktop.probe(*program);
//       ASSERT_TRUE(probe.waitUntil("window.visible && window.active")) << probe.error().toStdString();
//       // Ids of main.qml, and of a page's document.
//       EXPECT_EQ(probe.evaluate("stackView.depth"), QJsonValue(1));
//       EXPECT_TRUE(probe.evaluate("count", "stackView.currentItem").isDouble());
//       // Keys (xdotool) into the focused window, a click on an item, a title bar's close (wmctrl).
//       ASSERT_TRUE(desktop.keys({"Down", "Return"}));
//       ASSERT_TRUE(desktop.clickItem(probe, "quitConfirmationDialog.standardButton(Dialog.Yes)"));
//       ASSERT_TRUE(desktop.requestClose(probe.windowId()));
//       EXPECT_EQ(twtest::ProgramRunner::finish(*program).exitCode, 0);
//   }
// clang-format on
//
// Link tw_test_program_desktop and run the test with the launcher of tw_add_test (a network namespace
// of its own, so that every 127.0.0.x is free). The display (Xvfb with -displayfd, 1600 x 1000, and
// openbox as its window manager) is one per test program, started with the first ProgramDesktop;
// everything else is one per ProgramDesktop: the working folder with "portable.dat", HOME, the XDG
// folders and the runtime folder (ProgramRunner), trayer for a tray, the hosts, and the environment
// of the program: xcb, Qt's GTK platform theme with GTK_THEME Adwaita or Adwaita:dark, no session bus,
// and QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS for the probe (tests/gui/probe/). Declare the
// ProgramDesktop before the programs: a started program's QProcess kills it when it goes.
#pragma once

#include "HostProcess.h"
#include "ProbeClient.h"
#include "ProgramRunner.h"

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <list>
#include <memory>

namespace twtest {

struct DesktopOptions {
    bool tray = false; // trayer, an XEmbed tray, at the screen's top edge
    bool dark = false; // GTK_THEME=Adwaita:dark in place of Adwaita
    // The decoder preference set to software in the program's settings, so that no start-up dialog
    // about missing hardware decoding (which Xvfb never has) takes the focus.
    bool softwareDecoding = true;
};

class ProgramDesktop {
  public:
    explicit ProgramDesktop(DesktopOptions options = {});
    ~ProgramDesktop();
    ProgramDesktop(const ProgramDesktop&) = delete;
    ProgramDesktop& operator=(const ProgramDesktop&) = delete;

    // False when the display, its window manager or the tray did not start; error() says why.
    bool ready() const { return failure.isEmpty(); }
    const QString& error() const { return failure; }
    // The folders and the programs' environment (change it before start()).
    ProgramRunner& runner() { return programRunner; }
    // The program's settings file in the working folder.
    QString settingsFile() const;
    const QString& runtimeFolder() const { return runtime; }

    // Starts `tidewatch` with `arguments` in the working folder.
    std::unique_ptr<QProcess> start(const QStringList& arguments);
    // Runs `tidewatch` with `arguments` to its end.
    ProgramResult run(const QStringList& arguments, int timeoutMs = 120000);
    // The probe of a started program, not yet connected (its calls connect).
    ProbeClient probe(const QProcess& program) const;
    // Starts the whole test host on `address` (held until this object goes).
    HostProcess& startHost(const QString& address, const QStringList& options = {});

    // The keys (xdotool's names: "Down", "Return", "Escape", "alt+y") pressed and released in turn,
    // into the window that has the input focus.
    bool keys(const QStringList& names);
    // A click of `button` (1 left, 3 right) at a point of the screen.
    bool click(const QPoint& point, int button = 1);
    // A click at the centre of the item that `expression` gives (see ProbeClient), once the pointer
    // rests on it and a control that tracks hovering says so.
    bool clickItem(ProbeClient& probe, const QString& expression, const QString& scope = {}, int button = 1);
    // The close request that a title bar's close button sends, to the X window `windowId`.
    bool requestClose(quint64 windowId);
    // Minimises the X window `windowId`, as its title bar's button does.
    bool minimise(quint64 windowId);
    // The process ids of `tidewatch` processes that run with this desktop's runtime folder.
    QList<qint64> programProcesses() const;

    // Runs a desktop tool to its end; true when it ended with 0. Its output goes to `output`.
    static bool tool(const QString& program, const QStringList& arguments, QString* output = nullptr);

  private:
    bool startTray();

    QString failure;
    ProgramRunner programRunner;
    QString runtime;
    QProcess tray;
    std::list<HostProcess> hosts;
};

} // namespace twtest
