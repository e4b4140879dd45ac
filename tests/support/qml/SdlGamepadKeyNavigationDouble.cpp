/*
 * Appends one text entry per call to a public list and touches no device; the count it answers
 * with is a plain field that starts at 0.
 */
#include "SdlGamepadKeyNavigationDouble.h"

namespace {
QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

void SdlGamepadKeyNavigationDouble::enable() {
    calls << QStringLiteral("enable()");
}

void SdlGamepadKeyNavigationDouble::disable() {
    calls << QStringLiteral("disable()");
}

void SdlGamepadKeyNavigationDouble::notifyWindowFocus(bool hasFocus) {
    calls << QStringLiteral("notifyWindowFocus(%1)").arg(boolText(hasFocus));
}

void SdlGamepadKeyNavigationDouble::setUiNavMode(bool settingsMode) {
    calls << QStringLiteral("setUiNavMode(%1)").arg(boolText(settingsMode));
}

int SdlGamepadKeyNavigationDouble::getConnectedGamepads() {
    // The query is logged too, so a page that polls the count leaves a trace.
    calls << QStringLiteral("getConnectedGamepads()");
    return connectedGamepads;
}
