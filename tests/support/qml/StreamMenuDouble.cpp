/*
 * Keeps the stream menu's state in memory and logs what is asked of it. Opening, closing, applying
 * a quality and changing the session all go through setMenuOpen, which holds the rule that the
 * menu opens only with a session attached. Its log entries follow that of the calling method, so
 * one action can leave two lines.
 */
#include "StreamMenuDouble.h"

namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool within(int value, int low, int high) {
    return value >= low && value <= high;
}

} // namespace

void StreamMenuDouble::setMenuOpen(bool value) {
    // Without a session toggleMenu on a closed menu logs "toggleMenu()" and then this refusal, and
    // no change signal is emitted.
    if (value && session == nullptr) {
        calls << QStringLiteral("open refused, no session");
        return;
    }
    if (open == value) {
        return;
    }
    // Set before the signal, so that a handler reading the state sees the new value.
    open = value;
    if (session != nullptr) {
        calls << QStringLiteral("session told open=") + flag(value);
    }
    emit menuOpenChanged();
}

QVariantMap StreamMenuDouble::snapshot() {
    calls << QStringLiteral("snapshot()");
    // A closed menu gets an empty map even when a snapshot is scripted.
    return open && session != nullptr ? scriptedSnapshot : QVariantMap();
}

bool StreamMenuDouble::applyQuality(int width, int height, int fps, int kbps) {
    calls << QStringLiteral("applyQuality(%1, %2, %3, %4)").arg(width).arg(height).arg(fps).arg(kbps);
    const QVariantMap& running = scriptedSnapshot;
    // Keys absent from the snapshot read as 0, which no request within the ranges below can equal.
    const bool unchanged = running.value(QStringLiteral("width")).toInt() == width &&
                           running.value(QStringLiteral("height")).toInt() == height &&
                           running.value(QStringLiteral("fpsTarget")).toInt() == fps &&
                           running.value(QStringLiteral("kbps")).toInt() == kbps;
    // All bounds are inclusive. With 1920 by 1080 at 60 fps and 20000 kbps running, the same four
    // values are refused, 30 fps is accepted, and a width of 319 is refused.
    if (!open || session == nullptr || refuseQuality ||
        running.value(QStringLiteral("diagnostic")).toBool() || !within(width, 320, 8192) ||
        !within(height, 200, 8192) || !within(fps, 1, 500) || !within(kbps, 500, 500000) || unchanged) {
        return false;
    }
    // An accepted change closes the menu; a refused one leaves it open.
    setMenuOpen(false);
    return true;
}

void StreamMenuDouble::openMenu() {
    calls << QStringLiteral("openMenu()");
    setMenuOpen(true);
}

void StreamMenuDouble::closeMenu() {
    calls << QStringLiteral("closeMenu()");
    setMenuOpen(false);
}

void StreamMenuDouble::toggleMenu() {
    calls << QStringLiteral("toggleMenu()");
    setMenuOpen(!open);
}

QString StreamMenuDouble::instanceId() const {
    // The object's address in hexadecimal, so two instances alive at the same time differ.
    return QString::number(reinterpret_cast<quintptr>(this), 16);
}

void StreamMenuDouble::quitStream() {
    calls << QStringLiteral("quitStream()");
    if (session != nullptr) {
        setMenuOpen(false);
    }
}

void StreamMenuDouble::toggleStatsOverlay() {
    calls << QStringLiteral("toggleStatsOverlay()");
    if (session != nullptr) {
        statsOverlay = !statsOverlay;
        emit statsOverlayEnabledChanged();
    }
}

void StreamMenuDouble::toggleMouseMode() {
    calls << QStringLiteral("toggleMouseMode()");
    // Works without a session, unlike toggleStatsOverlay.
    setAbsoluteMouseMode(!absoluteMouse);
}

void StreamMenuDouble::setAbsoluteMouseMode(bool absolute) {
    absoluteMouse = absolute;
    emit absoluteMouseModeChanged();
}

void StreamMenuDouble::toggleFullScreen() {
    calls << QStringLiteral("toggleFullScreen()");
}

void StreamMenuDouble::minimizeWindow() {
    calls << QStringLiteral("minimizeWindow()");
    if (session != nullptr) {
        setMenuOpen(false);
    }
}

void StreamMenuDouble::attachSession(QObject* next) {
    calls << (next != nullptr ? QStringLiteral("attachSession(session)")
                              : QStringLiteral("attachSession(null)"));
    // Closed before the pointer changes, so that the outgoing session is the one logged as told
    // "open=false".
    setMenuOpen(false);
    session = next;
    emit statsOverlayEnabledChanged();
}

void StreamMenuDouble::detachSession() {
    attachSession(nullptr);
}

void StreamMenuDouble::reset() {
    // Has to precede dropping the session, for the same reason as in attachSession.
    setMenuOpen(false);
    session = nullptr;
    scriptedSnapshot.clear();
    refuseQuality = false;
    if (statsOverlay) {
        statsOverlay = false;
        emit statsOverlayEnabledChanged();
    }
    if (absoluteMouse) {
        setAbsoluteMouseMode(false);
    }
    // Last, because closing an open menu above adds an entry of its own.
    calls.clear();
}
