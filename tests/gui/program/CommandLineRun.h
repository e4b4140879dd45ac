// A command-line action of the real program on a desktop: the started `tidewatch`, its probe, and its
// page (the first of the stack) read through it, with the key that closes the page's last dialog.
#pragma once

#include "ProgramDesktop.h"

#include <gtest/gtest.h>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace twtest {

class CommandLineRun {
  public:
    explicit CommandLineRun(ProgramDesktop& desktop) : desktop(desktop) {}

    // Starts `tidewatch` with `arguments` and waits until its main window is shown and active.
    testing::AssertionResult start(const QStringList& arguments);

    // An expression in the page's document.
    QJsonValue onPage(const QString& expression);
    std::string textOnPage(const QString& expression);
    // Waits until `expression` on the page is true; the failure names the page's stage text.
    testing::AssertionResult waitOnPage(const QString& expression, int timeoutMs = 60000);

    // Presses `key` and collects the program's end.
    ProgramResult pressAndFinish(const QString& key);
    // The pair action with `pin` through its completion or failure dialog, which Return closes.
    ProgramResult pair(const QString& host, const QString& pin);

    QProcess& process() { return *program; }
    ProbeClient& probe() { return *client; }

  private:
    ProgramDesktop& desktop;
    std::unique_ptr<QProcess> program;
    std::unique_ptr<ProbeClient> client;
};

} // namespace twtest
