/*
 * Records each execute call with its manager and remembers that one came.
 */
#include "PairLauncherDouble.h"

#include "LauncherCallText.h"

void PairLauncherDouble::execute(QObject* manager) {
    calls << executeCallText(manager);
    executed = true;
}

bool PairLauncherDouble::isExecuted() const {
    return executed;
}
