/*
 * Logs the page's calls in order; execute also latches a flag that quitRunningApp leaves alone.
 */
#include "StreamLauncherDouble.h"

#include "LauncherCallText.h"

void StreamLauncherDouble::execute(QObject* manager) {
    calls << executeCallText(manager);
    executed = true;
}

void StreamLauncherDouble::quitRunningApp() {
    calls << QStringLiteral("quitRunningApp()");
}

bool StreamLauncherDouble::isExecuted() const {
    return executed;
}
