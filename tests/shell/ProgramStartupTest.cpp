// The real program as a child process: the start-up paths and their exit codes, where
// logs and settings go, the single-instance hand-over between two processes, interrupt signals and a
// crash.
#include "InvitationLink.h"
#include "ProgramDesktop.h"
#include "ProgramRunner.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace twtest {
namespace {

const QString PROGRAM = QStringLiteral(TW_PROGRAM);

// Packs `json` into a link as URL-safe Base64 without padding, so the payload holds no '+', '/' or
// '='. The bytes FB FF, for example, give "-_8" where plain Base64 gives "+/8=".
QString linkOf(const QByteArray& json) {
    return QLatin1String(InvitationLink::PREFIX) +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const QString VALID_LINK =
    linkOf(R"({"v":1,"mode":"lan","ip":"192.168.1.20","tcp":47000,"udp":47001,"key":"startup-key"})");

// Bare file names without their folder, sorted by name. A folder that does not exist gives an
// empty list, so callers can use this to check that nothing was written.
QStringList filesIn(const QString& directory, const QString& pattern) {
    return QDir(directory).entryList({pattern}, QDir::Files, QDir::Name);
}

// The permission bits alone: a regular file's 0100600 becomes 0600. When stat fails the zeroed
// struct gives 0, which equals none of the modes the tests expect.
mode_t modeOf(const QString& path) {
    struct stat info = {};
    stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// The regular files below `directory`.
QStringList regularFilesBelow(const QString& directory) {
    // Hidden files count too, while folders are not listed, so the empty folders the runner
    // creates do not show up here.
    QStringList files;
    QDirIterator it(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    return files;
}

// The three cases are a missing link, one link too many and a link whose payload cannot be read.
// Each gets a fresh runner, so nothing left by one case can affect the next.
TEST(ProgramStartupTest, InvalidInvitationStartsEndWithTwoAndShowNothing) {
    const QStringList cases[] = {
        {QStringLiteral("--open-link")},
        {QStringLiteral("--open-link"), VALID_LINK, VALID_LINK},
        {QStringLiteral("--open-link"), QStringLiteral("pebblecast://connect/#garbage")},
    };
    for (const QStringList& arguments : cases) {
        ProgramRunner runner;
        const ProgramResult result = runner.run(PROGRAM, arguments);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.standardOutput, QString());
        EXPECT_EQ(result.standardError, QString()) << arguments.join(' ').toStdString();
        // QDir::System adds sockets to the listing, which QDir::Files alone would leave out, so a
        // socket left in the runtime folder would fail this.
        EXPECT_EQ(QDir(runner.environment().value("XDG_RUNTIME_DIR")).entryList(QDir::System | QDir::Files),
                  QStringList());
    }
}

// The graphical start loads the real main window and runs until it is ended; an action's start shows
// its page, which executes the action's launcher.
TEST(ProgramStartupTest, MainWindowLoadsAndRunsUntilSigterm) {
    const struct {
        QStringList arguments;
        QString expected;
    } cases[] = {
        {{}, QStringLiteral("Pebblecast: 关闭窗口将最小化到托盘")},
        // The action's page executed its launcher, whose search adds the address by hand.
        {{QStringLiteral("quit"), QStringLiteral("127.0.0.9")},
         QStringLiteral("Processing new PC at 127.0.0.9:47989 from user")},
        {{QStringLiteral("pair"), QStringLiteral("127.0.0.9")},
         QStringLiteral("Processing new PC at 127.0.0.9:47989 from user")},
        {{QStringLiteral("stream"), QStringLiteral("127.0.0.9"), QStringLiteral("Desktop")},
         QStringLiteral("Processing new PC at 127.0.0.9:47989 from user")},
    };
    for (const auto& run : cases) {
        ProgramRunner runner;
        auto process = runner.start(PROGRAM, run.arguments);
        QString seen;
        EXPECT_TRUE(ProgramRunner::waitForError(*process, seen, run.expected))
            << run.arguments.join(' ').toStdString() << ": " << seen.toStdString();
        // The two lines may come in either order. The first wait may already have read this one
        // into `seen`, and it would not arrive a second time, so the text collected so far is
        // searched before waiting again.
        EXPECT_TRUE(
            seen.contains(QStringLiteral("Pebblecast: 关闭窗口将最小化到托盘")) ||
            ProgramRunner::waitForError(*process, seen, QStringLiteral("Pebblecast: 关闭窗口将最小化到托盘")))
            << seen.toStdString();
        EXPECT_FALSE(seen.contains(QStringLiteral("No such file"))) << seen.toStdString();
        process->terminate();
        // 143 is 128 + 15 (SIGTERM) as an ordinary exit code. A child killed outright by the
        // signal would report 15 and a crash.
        EXPECT_EQ(ProgramRunner::finish(*process).exitCode, 143) << run.arguments.join(' ').toStdString();
    }
}

// Help is asked for both globally and for a single action; the stream action's text must list that
// action's own options, such as -fps.
TEST(ProgramStartupTest, HelpGoesToStandardOutputWithZero) {
    ProgramRunner runner;
    const ProgramResult global = runner.run(PROGRAM, {QStringLiteral("-help")});
    EXPECT_EQ(global.exitCode, 0);
    EXPECT_TRUE(global.standardOutput.contains(QStringLiteral("Available actions:")));
    const ProgramResult stream = runner.run(PROGRAM, {QStringLiteral("stream"), QStringLiteral("-help")});
    EXPECT_EQ(stream.exitCode, 0);
    EXPECT_TRUE(stream.standardOutput.contains(QStringLiteral("-fps")))
        << stream.standardOutput.toStdString();
}

// What start-up hands the real main window, read through the probe on a desktop of its own.
TEST(ProgramStartupTest, GraphicalStartHandsTheWindowItsPropertiesAndSigtermEndsItWith143) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto process = desktop.start({});
    ProbeClient probe = desktop.probe(*process);
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("window.visible"))) << probe.error().toStdString();
    const struct {
        // Expressions are shaped to give plain JSON values: '' + turns the URL into a string and
        // !== null turns an object into a boolean. typeof gives "undefined" for a name that does
        // not exist, where reading the name itself would throw.
        const char* expression;
        QJsonValue expected;
    } properties[] = {
        {"'' + initialView", QStringLiteral("qrc:/gui/PcView.qml")},
        {"runConfigChecks", true},
        {"invitationStartup", false},
        {"trayAvailable", true},
        {"reduceUiMotion", false},
        {"releaseChecker !== null", true},
        {"typeof launcher", QStringLiteral("undefined")},
        // The interface's font family as start-up resolves it.
        {"Qt.createQmlObject('import QtQuick; Text { font.family: \"Microsoft YaHei UI\"; text: \"青帆\" }', "
         "window).fontInfo.family",
         QStringLiteral("Noto Sans CJK SC")},
    };
    for (const auto& property : properties) {
        EXPECT_EQ(probe.evaluate(QLatin1String(property.expression)), property.expected)
            << property.expression << " " << probe.error().toStdString();
    }
    process->terminate();
    const ProgramResult result = ProgramRunner::finish(*process);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 143);
}

// A second plain start hands over to the first and ends with 0: the first's window comes to the front.
TEST(ProgramStartupTest, SecondPlainStartBringsTheFirstWindowToTheFront) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto first = desktop.start({});
    ProbeClient probe = desktop.probe(*first);
    // The window must be active before it is minimised. Otherwise the wait for !window.active
    // below could pass at once, and the final check would not show that the second start changed
    // anything.
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("window.visible && window.active")))
        << probe.error().toStdString();
    ASSERT_TRUE(desktop.minimise(probe.windowId()));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("!window.active"))) << probe.error().toStdString();

    // This returns only when the second process has ended, so its exit code and whole output are
    // known before the first window is checked.
    const ProgramResult plain = desktop.run({});
    EXPECT_EQ(plain.exitCode, 0) << plain.standardError.toStdString();
    // The second start's output must not mention main.qml, the main window's file, as it is meant
    // to leave the window to the first process.
    EXPECT_FALSE(plain.standardError.contains(QStringLiteral("main.qml")));
    EXPECT_TRUE(probe.waitUntil(QStringLiteral("window.active && window.visibility !== Window.Minimized")))
        << probe.error().toStdString();

    first->terminate();
    EXPECT_EQ(ProgramRunner::finish(*first).exitCode, 143);
}

// Both runs use the normal mode, where logs belong in the state folder instead of the working
// folder. The same fragment, "tarnet.ini", is looked for in the file and then in standard error to
// tell where the lines went.
TEST(ProgramStartupTest, ClosedStandardErrorLogsToAPrivateFileAndARedirectedOneGetsTheLines) {
    ProgramRunner runner(false);
    const ProgramResult closed =
        runner.run(PROGRAM, {QStringLiteral("list"), QStringLiteral("127.0.0.9")}, 120000, true);
    // The list action ends with 255 because it reaches no host at this address. That is expected
    // here, as the run serves only to produce log lines.
    EXPECT_EQ(closed.exitCode, 255);
    const QString logDirectory = runner.stateHome() + QStringLiteral("/Tidewatch");
    EXPECT_EQ(modeOf(logDirectory), mode_t(0700));
    const QStringList logs = filesIn(logDirectory, QStringLiteral("Tidewatch-*.log"));
    ASSERT_EQ(logs.size(), 1);
    // The file pattern above accepts any text after the dash; this narrows it to digits only.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Tidewatch-\\d+\\.log$")).match(logs.first()).hasMatch());
    const QString logPath = logDirectory + QLatin1Char('/') + logs.first();
    EXPECT_EQ(modeOf(logPath), mode_t(0600));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("tarnet.ini"));

    // A second runner has folders of its own, so the log written by the first run cannot be
    // counted here.
    ProgramRunner redirected(false);
    const ProgramResult toFile =
        redirected.run(PROGRAM, {QStringLiteral("list"), QStringLiteral("127.0.0.9")});
    EXPECT_EQ(filesIn(redirected.stateHome() + QStringLiteral("/Tidewatch"), QStringLiteral("*.log")),
              QStringList());
    EXPECT_TRUE(toFile.standardError.contains(QStringLiteral("tarnet.ini")));
}

TEST(ProgramStartupTest, ListLogsQuietlyAfterItsModeIsKnown) {
    ProgramRunner runner;
    const ProgramResult result = runner.run(PROGRAM, {QStringLiteral("list"), QStringLiteral("127.0.0.9")});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("Qt Info: [Pebblecast]")))
        << result.standardError.toStdString();
    // These lines must be missing from a list run. The graphical start below has to print
    // "Compiled with SDL", which shows that the text still exists and is held back for list only.
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("Compiled with SDL")));
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("unique ID")));
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("main.qml")));
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("Failed to connect to 127.0.0.9")));

    // This start takes no arguments, so it opens the window and keeps running; it is watched
    // through waitForError and then ended, where the list run above ends by itself.
    ProgramRunner gui;
    auto full = gui.start(PROGRAM, {});
    QString seen;
    EXPECT_TRUE(
        ProgramRunner::waitForError(*full, seen, QStringLiteral("SDL Info (0): Compiled with SDL 2.")))
        << seen.toStdString();
    full->terminate();
    EXPECT_EQ(ProgramRunner::finish(*full).exitCode, 143);
}

// Eleven old logs and the run's own make twelve.
TEST(ProgramStartupTest, TwelveLogsLoseTheTwoOldest) {
    ProgramRunner runner;
    // The planted logs are dated a minute apart from 30 days ago: i = 0 gives Tidewatch-1000.log,
    // the oldest, and i = 10 gives Tidewatch-1010.log. All of them are older than the log the run
    // writes.
    const QDateTime base = QDateTime::currentDateTime().addDays(-30);
    for (int i = 0; i < 11; i++) {
        QFile file(runner.workingFolder() + QStringLiteral("/Tidewatch-%1.log").arg(1000 + i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // setFileTime needs the file open. Nothing is written to it afterwards, so the date set
        // here stays.
        file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime);
    }
    // With standard error closed the run writes a log file of its own, and in portable mode that
    // file lands in the working folder beside the planted ones.
    const ProgramResult result =
        runner.run(PROGRAM, {QStringLiteral("list"), QStringLiteral("127.0.0.9")}, 120000, true);
    EXPECT_EQ(result.exitCode, 255);
    const QStringList logs = filesIn(runner.workingFolder(), QStringLiteral("Tidewatch-*.log"));
    // Ten logs are kept: of the twelve, 1000 and 1001 go, while 1002 to 1010 and the run's own log
    // stay.
    EXPECT_EQ(logs.size(), 10);
    EXPECT_FALSE(logs.contains(QStringLiteral("Tidewatch-1000.log")));
    EXPECT_FALSE(logs.contains(QStringLiteral("Tidewatch-1001.log")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Tidewatch-1002.log")));
    QString current;
    // The planted names have four digits and 18 characters in all. The run's own log has a longer
    // number, so the longer name picks it out.
    for (const QString& name : logs) {
        if (name.size() > QStringLiteral("Tidewatch-1000.log").size()) {
            current = name;
        }
    }
    QFile log(runner.workingFolder() + QLatin1Char('/') + current);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << current.toStdString();
    const QString text = QString::fromUtf8(log.readAll());
    // The run notes each removal in its own log, so exactly two notes show that no other file was
    // removed.
    EXPECT_EQ(text.count(QStringLiteral("Removing old log file:")), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Tidewatch-1000.log")));
    EXPECT_TRUE(text.contains(QStringLiteral("Tidewatch-1001.log")));
}

// The working folder holds portable.dat, so settings, log and box art must appear there. The
// runner puts only empty folders under home, config and state, so any file found in them would
// come from the program.
TEST(ProgramStartupTest, PortableRunKeepsSettingsLogsAndCachesInTheWorkingFolder) {
    ProgramRunner runner;
    const ProgramResult result =
        runner.run(PROGRAM, {QStringLiteral("list"), QStringLiteral("127.0.0.9")}, 120000, true);
    EXPECT_EQ(result.exitCode, 255);
    const QString work = runner.workingFolder();
    EXPECT_TRUE(QFile::exists(work + QStringLiteral("/Tidewatch Game Streaming Project/Tidewatch.ini")));
    EXPECT_EQ(filesIn(work, QStringLiteral("Tidewatch-*.log")).size(), 1);
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/boxart")).isDir());
    EXPECT_EQ(regularFilesBelow(runner.home()), QStringList());
    EXPECT_EQ(regularFilesBelow(runner.environment().value("XDG_CONFIG_HOME")), QStringList());
    EXPECT_EQ(regularFilesBelow(runner.stateHome()), QStringList());
}

TEST(ProgramStartupTest, SigintDuringAHostSearchEndsPromptlyWith130) {
    ProgramRunner runner;
    auto process = runner.start(PROGRAM, {QStringLiteral("list"), QStringLiteral("127.0.0.9")});
    QString seen;
    // The search has begun once the start-up's last line before the loop is out; the seeker waits 30 s.
    ASSERT_TRUE(ProgramRunner::waitForError(*process, seen, QStringLiteral("[Pebblecast]")));
    QThread::msleep(500);
    ASSERT_EQ(process->state(), QProcess::Running);
    // terminate() sends SIGTERM, so SIGINT has to be sent by process id.
    kill(pid_t(process->processId()), SIGINT);
    // The limit of 20 s is shorter than the 30 s search. A program that merely waited for the
    // search to end would be killed here and reported as crashed.
    const ProgramResult result = ProgramRunner::finish(*process, 20000);
    EXPECT_FALSE(result.crashed);
    // 130 is 128 + 2 (SIGINT), returned as an ordinary exit code.
    EXPECT_EQ(result.exitCode, 130);
    // waitForError has already taken the early lines out of the process, so both parts are joined
    // to search the whole output.
    EXPECT_FALSE((seen + result.standardError).contains(QStringLiteral("Failed to connect")));
}

TEST(ProgramStartupTest, SigsegvToARunningListWritesAReportAndEndsBySegv) {
    ProgramRunner runner;
    QProcessEnvironment& environment = runner.environment();
    const QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // In a build with AddressSanitizer its own handlers would catch the signal and end the process
    // their way; these options leave the signals to the program. They are appended after a colon
    // to keep any options already set: "a=1" becomes "a=1:handle_segv=0:" and so on.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asanOptions + (asanOptions.isEmpty() ? "" : ":") +
                           QStringLiteral("handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:"
                                          "handle_abort=0"));
    auto process = runner.start(PROGRAM, {QStringLiteral("list"), QStringLiteral("127.0.0.9")}, true);
    const QString work = runner.workingFolder();
    // Polls for at most 600 × 50 ms = 30 s until the log file appears, the only sign of progress
    // while standard error is closed.
    for (int i = 0; i < 600 && filesIn(work, QStringLiteral("Tidewatch-*.log")).isEmpty(); i++) {
        QThread::msleep(50);
    }
    // The log file appears early in the start-up, so another second lets the program get further
    // before the signal is sent.
    QThread::msleep(1000);
    ASSERT_EQ(process->state(), QProcess::Running);
    kill(pid_t(process->processId()), SIGSEGV);
    const ProgramResult result = ProgramRunner::finish(*process, 30000);
    EXPECT_TRUE(result.crashed);
    // The process must really die by the signal, so the code is the bare signal number, 11 on
    // Linux, and not 128 + 11 as a program that exits by itself would return.
    EXPECT_EQ(result.exitCode, SIGSEGV);
    const QStringList reports = filesIn(work, QStringLiteral("Tidewatch-*.dmp"));
    ASSERT_EQ(reports.size(), 1);
    // The report must be readable and writable by its owner only, like the log files.
    EXPECT_EQ(modeOf(work + QLatin1Char('/') + reports.first()), mode_t(0600));
    QFile log(work + QLatin1Char('/') + filesIn(work, QStringLiteral("Tidewatch-*.log")).first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Critical")) << "critical line in the log";
}

} // namespace
} // namespace twtest
