/*
 * Drives one program run at a time. start() launches the program and attaches a probe client to
 * its process, the page calls read or wait through that client, and pressAndFinish() sends the
 * closing key and collects the result. start() must come first, since the others use what it
 * creates; calling it again replaces both objects for the next run.
 */
#include "CommandLineRun.h"

namespace twtest {

namespace {

// The command-line pages are the first page of the stack.
const QString PAGE = QStringLiteral("stackView.get(0)");

} // namespace

testing::AssertionResult CommandLineRun::start(const QStringList& arguments) {
    program = desktop.start(arguments);
    client = std::make_unique<ProbeClient>(desktop.runtimeFolder(), program->processId());
    // Visible is not enough: simulated keys go to the focused window, so pressAndFinish() relies
    // on this one being active.
    if (!client->waitUntil(QStringLiteral("window.visible && window.active"))) {
        return testing::AssertionFailure() << "no active main window: " << client->error().toStdString();
    }
    return testing::AssertionSuccess();
}

QJsonValue CommandLineRun::onPage(const QString& expression) {
    return client->evaluate(expression, PAGE);
}

std::string CommandLineRun::textOnPage(const QString& expression) {
    return onPage(expression).toString().toStdString();
}

testing::AssertionResult CommandLineRun::waitOnPage(const QString& expression, int timeoutMs) {
    if (!client->waitUntil(expression, timeoutMs, PAGE)) {
        return testing::AssertionFailure()
               << "never true: " << expression.toStdString() << " (stage \""
               << textOnPage(QStringLiteral("stageLabel.text")) << "\") " << client->error().toStdString();
    }
    return testing::AssertionSuccess();
}

ProgramResult CommandLineRun::pressAndFinish(const QString& key) {
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(desktop.keys({key}));
    return ProgramRunner::finish(*program);
}

ProgramResult CommandLineRun::pair(const QString& host, const QString& pin) {
    EXPECT_TRUE(start({QStringLiteral("pair"), host, QStringLiteral("-pin"), pin}));
    // Waiting for either dialog lets a refused pairing end promptly, not at the timeout.
    EXPECT_TRUE(waitOnPage(QStringLiteral("pairCompleteDialog.opened || errorDialog.opened"), 120000));
    return pressAndFinish(QStringLiteral("Return"));
}

} // namespace twtest
