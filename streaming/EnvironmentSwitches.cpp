#include "EnvironmentSwitches.h"

#include <QtGlobal>

bool detectDesktopEnvironment() {
    bool isInteger = false;
    const int value = qEnvironmentVariableIntValue("HAS_DESKTOP_ENVIRONMENT", &isInteger);
    return !isInteger || value != 0;
}

bool isGlSlow() {
    bool isInteger = false;
    const int value = qEnvironmentVariableIntValue("GL_IS_SLOW", &isInteger);
    return isInteger && value != 0;
}
