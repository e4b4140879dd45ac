// The program as a child process: each test gets its own HOME, XDG folders and runtime folder, and a
// working folder that holds "portable.dat" unless the test asks for the normal mode. Children run on the
// offscreen platform with SDL's dummy drivers.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace twtest {

struct ProgramResult {
    int exitCode = -1;
    bool crashed = false; // ended by a signal (exitCode is then the signal number)
    QString standardOutput;
    QString standardError;
};

class ProgramRunner {
  public:
    explicit ProgramRunner(bool portable = true);

    QString workingFolder() const { return root_.path() + QStringLiteral("/work"); }
    QString home() const { return root_.path() + QStringLiteral("/home"); }
    QString stateHome() const { return root_.path() + QStringLiteral("/state"); }
    QProcessEnvironment& environment() { return environment_; }

    // Starts `program` with `arguments`; with `closeStandardError` the child runs with descriptor 2
    // closed (through the shell's "2>&-").
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                    bool closeStandardError = false) const;

    // Runs to the end (at most `timeoutMs`; a child still running then is killed and reported crashed).
    ProgramResult run(const QString& program, const QStringList& arguments, int timeoutMs = 120000,
                      bool closeStandardError = false) const;

    // Waits for `process` to end and collects what it wrote.
    static ProgramResult finish(QProcess& process, int timeoutMs = 120000);

    // Waits until the child's standard error (read so far into `seen`) holds `fragment`.
    static bool waitForError(QProcess& process, QString& seen, const QString& fragment,
                             int timeoutMs = 60000);

  private:
    QTemporaryDir root_;
    QProcessEnvironment environment_;
};

} // namespace twtest
