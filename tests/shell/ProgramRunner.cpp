/*
 * Gives child processes an environment of throwaway folders and gathers how they ended. The
 * constructor overrides the system's variables once; start copies the result into each child, so a
 * change made through environment() reaches only children started after it. run is start followed
 * by finish, while a test that needs a live child calls start, waitForError and then finish
 * itself. waitForError and finish both drain standard error, so text already read into `seen` is
 * absent from the final result.
 */
#include "ProgramRunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace twtest {

ProgramRunner::ProgramRunner(bool portable) : environment_(QProcessEnvironment::systemEnvironment()) {
    const char* folders[][2] = {{"HOME", "home"},
                                {"XDG_CONFIG_HOME", "config"},
                                {"XDG_DATA_HOME", "data"},
                                {"XDG_STATE_HOME", "state"},
                                {"XDG_CACHE_HOME", "cache"},
                                {"XDG_RUNTIME_DIR", "run"}};
    for (const auto& [variable, name] : folders) {
        const QString path = root_.path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        environment_.insert(QLatin1String(variable), path);
    }
    // The XDG rules want the runtime folder open to its owner only, and Qt warns on standard error
    // about looser modes, which would upset tests that expect no output.
    QFile::setPermissions(root_.path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(workingFolder());
    if (portable) {
        QFile marker(workingFolder() + QStringLiteral("/portable.dat"));
        marker.open(QIODevice::WriteOnly);
    }
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment_.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("dummy"));
    environment_.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    // The programs' texts are checked in English, whatever the machine's language.
    environment_.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // LANGUAGE is a preference list of its own that LC_ALL does not replace, so it has to go as
    // well.
    environment_.remove(QStringLiteral("LANGUAGE"));
    environment_.remove(QStringLiteral("QML_DISK_CACHE_PATH"));
    environment_.remove(QStringLiteral("PEBBLECAST_UI_PREVIEW"));
}

std::unique_ptr<QProcess> ProgramRunner::start(const QString& program, const QStringList& arguments,
                                               bool closeStandardError) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment_);
    process->setWorkingDirectory(workingFolder());
    if (closeStandardError) {
        // exec replaces the shell with the program, so processId() is the program's own and
        // signals sent to it arrive there. "$0" and "$@" are quoted to keep arguments with spaces
        // whole.
        process->start(QStringLiteral("/bin/sh"),
                       QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 2>&-"), program} +
                           arguments);
    } else {
        process->start(program, arguments);
    }
    process->waitForStarted();
    return process;
}

ProgramResult ProgramRunner::run(const QString& program, const QStringList& arguments, int timeoutMs,
                                 bool closeStandardError) const {
    auto process = start(program, arguments, closeStandardError);
    return finish(*process, timeoutMs);
}

ProgramResult ProgramRunner::finish(QProcess& process, int timeoutMs) {
    ProgramResult result;
    // waitForFinished is false for a process that has ended already.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) {
        // After a timeout the second wait reaps the killed child, so that its exit status and last
        // output can be read below.
        process.kill();
        process.waitForFinished();
        result.crashed = true;
    }
    result.crashed = result.crashed || process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool ProgramRunner::waitForError(QProcess& process, QString& seen, const QString& fragment, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // waitForReadyRead watches the current read channel only, which is standard output by default.
    process.setReadChannel(QProcess::StandardError);
    while (!seen.contains(fragment)) {
        // A child that has ended, or a deadline that has passed, still gets one last read, since
        // the fragment may be among the final bytes.
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) {
            seen += QString::fromUtf8(process.readAllStandardError());
            return seen.contains(fragment);
        }
        // Short waits of 200 ms let the loop look at the deadline and the child's state again even
        // when nothing is written.
        process.waitForReadyRead(200);
        seen += QString::fromUtf8(process.readAllStandardError());
    }
    return true;
}

} // namespace twtest
