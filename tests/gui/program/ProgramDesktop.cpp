/*
 * Builds the private desktop that a program test runs on and drives the program there with outside
 * tools. The X display and its window manager are one static object for the whole test program,
 * while the environment, the tray and the test hosts belong to one ProgramDesktop. The constructor
 * puts everything into the runner's environment, from which the program, the tray and the hosts
 * are then started, so changes to it have to come before those starts. A start-up problem is kept
 * as text in `failure`, which ready() reads. Input goes through `tool`, and the probe supplies the
 * positions and the states to wait for before a click.
 */
#include "ProgramDesktop.h"

#include "XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace twtest {

namespace {

// Also bounds the waits for a hovered item and for a popup entry.
constexpr int START_TIMEOUT_MS = 60000;
constexpr int TOOL_TIMEOUT_MS = 60000;
// StreamingPreferences::VDS_FORCE_SOFTWARE as stored.
constexpr int SOFTWARE_DECODING = 2;

// Polls `condition` on the display every 50 ms until it holds or `timeoutMs` pass.
template <typename Condition> bool pollDisplay(const char* name, Condition condition, int timeoutMs) {
    // The connection is tried once, without a retry, so the X server has to accept clients before
    // this is called.
    Display* connection = XOpenDisplay(name);
    if (!connection) {
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    // Tested once before the deadline is looked at, so a condition that already holds succeeds
    // even with a timeout of 0.
    bool holds = condition(connection);
    while (!holds && !deadline.hasExpired()) {
        QThread::msleep(50);
        holds = condition(connection);
    }
    XCloseDisplay(connection);
    return holds;
}

// A window manager that follows EWMH sets this property on the root window once it is up.
// XGetWindowProperty also returns Success when the property is missing, so the item count of 1 is
// what decides.
bool windowManagerRuns(Display* connection) {
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
                       items == 1;
    if (data) {
        XFree(data);
    }
    return found;
}

// By the system tray protocol, the tray of screen 0 is whoever owns this selection; no owner means
// no tray.
bool trayOwned(Display* connection) {
    return XGetSelectionOwner(connection, XInternAtom(connection, "_NET_SYSTEM_TRAY_S0", False)) != None;
}

// The display of the test program: Xvfb at 1600 x 1000 with openbox, from the first use to the
// program's end (both die with it).
struct SharedDisplay {
    // Declared first and so destroyed last: the destructor's body ends the window manager while
    // its display still exists.
    XvfbDisplay xvfb{"1600x1000x24"};
    pid_t windowManager = -1;
    QString failure;

    SharedDisplay() {
        if (!xvfb.running()) {
            failure = QStringLiteral("Xvfb did not start: ") + QString::fromStdString(xvfb.error());
            return;
        }
        // Read before the fork, so that the child can tell whether its parent is still the same
        // process.
        const pid_t parent = getpid();
        windowManager = fork();
        if (windowManager == 0) {
            const int null = open("/dev/null", O_RDWR);
            // The death signal is requested first and the parent compared afterwards. A parent
            // that ended between fork and prctl would send no signal any more, and the changed
            // getppid() catches that case.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || null < 0 ||
                dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) {
                _exit(126);
            }
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            // Reached only when exec failed. _exit leaves out the exit handlers and buffered
            // output that the child copied from the test program.
            _exit(127);
        }
        if (windowManager < 0 || !pollDisplay(xvfb.display().c_str(), windowManagerRuns, START_TIMEOUT_MS)) {
            failure = QStringLiteral("openbox did not start");
        }
    }

    // The check for a positive id matters: after a failed start the value is still -1, and kill
    // with -1 signals every process the user may signal.
    ~SharedDisplay() {
        if (windowManager > 0) {
            kill(windowManager, SIGTERM);
            waitpid(windowManager, nullptr, 0);
        }
    }
};

// Built at the first call and kept until exit. A failed start is not tried again, so each later
// ProgramDesktop reports the same failure.
SharedDisplay& sharedDisplay() {
    static SharedDisplay display;
    return display;
}

} // namespace

ProgramDesktop::ProgramDesktop(DesktopOptions options) : programRunner(options.portable) {
    const SharedDisplay& display = sharedDisplay();
    failure = display.failure;
    QProcessEnvironment& environment = programRunner.environment();
    runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.xvfb.display()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("SDL_VIDEODRIVER"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    environment.insert(QStringLiteral("GTK_THEME"),
                       options.dark ? QStringLiteral("Adwaita:dark") : QStringLiteral("Adwaita"));
    // No session bus: no StatusNotifier host, and nothing of the machine's own desktop.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    // Qt loads the named generic plugin when the GUI application starts, which brings the probe
    // into the program without a change to it.
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TW_PROBE_PLUGINS));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("twprobe"));
#ifdef TW_PROGRAM_PRELOAD
    // The preloaded library comes before the sanitizer's runtime, which is then not first.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TW_PROGRAM_PRELOAD));
    // No leak scan at the program's exit: LeakSanitizer's own tracer dies now and then there on a
    // stale thread-local block of the desktop's libraries ("Tracer caught signal 11"), which would
    // fail a test for nothing the program did. Memory errors are still caught as they happen, and
    // leaks of our code are checked by the in-process tests.
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already there are kept and joined with a colon: "abort_on_error=1" becomes
    // "abort_on_error=1:verify_asan_link_order=0:detect_leaks=0".
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asanOptions + (asanOptions.isEmpty() ? "" : ":") +
                           QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
    // Nor the tests' own leak options: their slow unwinding on every allocation makes the whole
    // program too slow to answer.
    environment.remove(QStringLiteral("LSAN_OPTIONS"));
#endif
    // Written only for a portable runner, whose settings lie in the working folder. The QSettings
    // object goes at the end of the block and writes the file then, before a program can start.
    if (options.softwareDecoding && options.portable) {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("videodec"), SOFTWARE_DECODING);
    }
    // Comes last because the tray gets a copy of the environment as it is now; skipped when the
    // display has already failed.
    if (ready() && options.tray && !startTray()) {
        failure = QStringLiteral("trayer did not take the system tray: ") +
                  QString::fromUtf8(tray.readAllStandardError());
    }
}

ProgramDesktop::~ProgramDesktop() {
    hosts.clear();
    if (tray.state() != QProcess::NotRunning) {
        tray.kill();
        tray.waitForFinished();
    }
}

QString ProgramDesktop::settingsFile() const {
    return programRunner.workingFolder() + QStringLiteral("/Tidewatch Game Streaming Project/Tidewatch.ini");
}

bool ProgramDesktop::startTray() {
    tray.setProcessEnvironment(programRunner.environment());
    tray.start(QStringLiteral("trayer"),
               {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                QStringLiteral("true")});
    // waitForStarted only says that the process runs; the tray is usable once it owns the
    // selection.
    return tray.waitForStarted() &&
           pollDisplay(qPrintable(programRunner.environment().value(QStringLiteral("DISPLAY"))), trayOwned,
                       START_TIMEOUT_MS);
}

std::unique_ptr<QProcess> ProgramDesktop::start(const QStringList& arguments) {
    return programRunner.start(QStringLiteral(TW_PROGRAM), arguments);
}

ProgramResult ProgramDesktop::run(const QStringList& arguments, int timeoutMs) {
    ProgramResult result = programRunner.run(QStringLiteral(TW_PROGRAM), arguments, timeoutMs);
    if (result.crashed) {
        // A crash that a test sees only now and then names itself here: its standard error and the
        // crash reports the program wrote into its working folder.
        std::cerr << "tidewatch " << arguments.join(QLatin1Char(' ')).toStdString() << " crashed:\n"
                  << result.standardError.toStdString();
        const QDir working(programRunner.workingFolder());
        for (const QString& name : working.entryList({QStringLiteral("Tidewatch-*.dmp")}, QDir::Files)) {
            QFile report(working.filePath(name));
            if (report.open(QIODevice::ReadOnly)) {
                std::cerr << name.toStdString() << ":\n" << report.readAll().toStdString() << "\n";
            }
        }
    }
    return result;
}

// Needs a running program: QProcess gives 0 as the process id before the start and after the end.
ProbeClient ProgramDesktop::probe(const QProcess& program) const {
    return ProbeClient(runtimeFolder(), program.processId());
}

// The list keeps its elements in place, so a returned reference stays valid when further hosts are
// started.
HostProcess& ProgramDesktop::startHost(const QString& address, const QStringList& options) {
    return hosts.emplace_back(address, options, programRunner.environment());
}

bool ProgramDesktop::keys(const QStringList& names) {
    return tool(QStringLiteral("xdotool"),
                QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + names);
}

namespace {

// Moves the pointer to `point` and waits until it is there. xdotool's --sync waits for a motion, which
// never comes when the pointer rests there already (it gives up after seconds).
bool movePointer(const QPoint& point) {
    QString location;
    // The line break is part of the match, so that a wanted X=80 is not found in "X=800".
    if (ProgramDesktop::tool(QStringLiteral("xdotool"),
                             {QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &location) &&
        location.contains(QStringLiteral("X=%1\n").arg(point.x())) &&
        location.contains(QStringLiteral("Y=%1\n").arg(point.y()))) {
        return true;
    }
    return ProgramDesktop::tool(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                 QString::number(point.x()), QString::number(point.y())});
}

bool clickHere(int button) {
    return ProgramDesktop::tool(QStringLiteral("xdotool"),
                                {QStringLiteral("click"), QString::number(button)});
}

} // namespace

bool ProgramDesktop::click(const QPoint& point, int button) {
    return movePointer(point) && clickHere(button);
}

// The steps depend on their order: the item can report hovering only after the pointer has moved,
// and the click goes wherever the pointer rests. An item without a hoverEnabled property passes
// the wait at once, since undefined counts as false. An empty rectangle from the probe ends the
// call before anything moves.
bool ProgramDesktop::clickItem(ProbeClient& probe, const QString& expression, const QString& scope,
                               int button) {
    const QRect rect = probe.rect(expression, scope);
    if (rect.isNull()) {
        return false;
    }
    return movePointer(rect.center()) &&
           probe.waitUntil(
               QStringLiteral("(function (item) { return !item.hoverEnabled || item.hovered })(%1)")
                   .arg(expression),
               START_TIMEOUT_MS, scope) &&
           clickHere(button);
}

bool ProgramDesktop::clickPopupEntry(ProbeClient& probe, const QString& text) {
    // One deadline covers both waits, for the entry to appear and for it to become active.
    const QDeadlineTimer deadline(START_TIMEOUT_MS);
    QJsonObject entry = probe.popupEntry(text);
    while (entry.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(50);
        entry = probe.popupEntry(text);
    }
    if (entry.isEmpty()) {
        return false;
    }
    const QRect rect(entry.value(QStringLiteral("x")).toInt(), entry.value(QStringLiteral("y")).toInt(),
                     entry.value(QStringLiteral("width")).toInt(),
                     entry.value(QStringLiteral("height")).toInt());
    if (!movePointer(rect.center())) {
        return false;
    }
    // Asked afresh each time. An entry that has vanished gives an empty object, which reads as not
    // active, so the loop then runs to the deadline.
    while (!probe.popupEntry(text).value(QStringLiteral("active")).toBool()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    return clickHere(1);
}

// wmctrl takes the id in hexadecimal, so 4194310 is passed as 0x400006. An id of 0 is refused
// without starting the tool.
bool ProgramDesktop::requestClose(quint64 windowId) {
    return windowId != 0 && tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"),
                                                            QStringLiteral("0x%1").arg(windowId, 0, 16)});
}

bool ProgramDesktop::minimise(quint64 windowId) {
    return windowId != 0 &&
           tool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(windowId)});
}

// Matches on two things: the executable behind the process, and the runtime folder in its
// environment, which tells this desktop's processes from those of other tests running the same
// program.
QList<qint64> ProgramDesktop::programProcesses() const {
    const QString program = QFileInfo(QStringLiteral(TW_PROGRAM)).canonicalFilePath();
    const QByteArray marker = "XDG_RUNTIME_DIR=" + QFile::encodeName(runtimeFolder());
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Skips names such as "self" that are not numbers, and processes whose executable link
        // cannot be resolved.
        if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != program) {
            continue;
        }
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // The entries are separated by null bytes and compared whole, so a folder whose name
        // merely starts the same does not match. A process that ended meanwhile fails to open and
        // is left out.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker)) {
            found << pid;
        }
    }
    return found;
}

// The tool inherits the test process's own environment, not the runner's. Standard error is merged
// into the output, which is filled in on failure too. A tool still running at the timeout is
// killed when the QProcess goes out of scope.
bool ProgramDesktop::tool(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForStarted() && process.waitForFinished(TOOL_TIMEOUT_MS);
    if (output) {
        *output = QString::fromUtf8(process.readAll());
    }
    // The exit code means something only after a normal exit, so the exit status is checked before
    // it.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace twtest
