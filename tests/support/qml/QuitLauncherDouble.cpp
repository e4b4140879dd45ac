/*
 * Logs the page's execute call and latches a flag that nothing here resets.
 */
#include "QuitLauncherDouble.h"

#include "LauncherCallText.h"

void QuitLauncherDouble::execute(QObject* manager) {
    calls << executeCallText(manager);
    executed = true;
}

bool QuitLauncherDouble::isExecuted() const {
    return executed;
}
