#include "StreamMenu.h"

#include "Session.h"
#include "StreamingPreferences.h"

#include <QDebug>

namespace {

StreamMenu* theInstance = nullptr;

} // namespace

StreamMenu::StreamMenu(QObject* parent) : QObject(parent) {
    theInstance = this;
}

StreamMenu::~StreamMenu() {
    if (theInstance == this) {
        theInstance = nullptr;
    }
}

StreamMenu* StreamMenu::instance() {
    if (theInstance == nullptr) {
        new StreamMenu();
    }
    return theInstance;
}

void StreamMenu::attachSession(QObject* object) {
    Session* next = qobject_cast<Session*>(object);
    qInfo() << "Pebblecast: StreamMenu::attachSession" << object << "->" << next;
    if (next == session) {
        return;
    }
    if (session != nullptr) {
        disconnect(session, nullptr, this, nullptr);
    }
    session = next;
    if (session != nullptr) {
        connect(session, &Session::menuRequested, this, &StreamMenu::onMenuRequested);
        connect(session, &Session::quitStarting, this, &StreamMenu::closeMenu);
        connect(session, &Session::sessionFinished, this, &StreamMenu::closeMenu);
    }
    setMenuOpen(false);
    emit statsOverlayEnabledChanged();
}

void StreamMenu::detachSession() {
    attachSession(nullptr);
}

void StreamMenu::setMenuOpen(bool value) {
    if (value && session == nullptr) {
        qInfo() << "Pebblecast: setMenuOpen(true) rejected, no session";
        return;
    }
    if (open == value) {
        return;
    }
    open = value;
    qInfo() << "Pebblecast: menuOpen ->" << value << "singleton=" << qUtf8Printable(instanceId());
    if (session != nullptr) {
        session->setMenuOpen(value);
    }
    if (value) {
        // The stream loop sets the overlay from the preferences, and the keyboard toggles it, without
        // a word to the controller: the menu reads the overlay afresh as it opens.
        emit statsOverlayEnabledChanged();
    }
    emit menuOpenChanged();
}

void StreamMenu::openMenu() {
    setMenuOpen(true);
}

void StreamMenu::closeMenu() {
    setMenuOpen(false);
}

void StreamMenu::toggleMenu() {
    setMenuOpen(!open);
}

void StreamMenu::onMenuRequested() {
    qInfo() << "Pebblecast: StreamMenu::onMenuRequested, session =" << session.data();
    if (StreamingPreferences::instance()->streamingMenuEnabled) {
        toggleMenu();
    } else {
        qInfo() << "Pebblecast: stream menu disabled in preferences";
    }
}

QVariantMap StreamMenu::snapshot() const {
    if (session == nullptr || !open) {
        return QVariantMap();
    }
    return session->streamMenuSnapshot();
}

bool StreamMenu::applyQuality(int width, int height, int fps, int kbps) {
    if (!open || session == nullptr) {
        return false;
    }
    if (!session->requestQualityChange(width, height, fps, kbps)) {
        return false;
    }
    closeMenu();
    return true;
}

void StreamMenu::quitStream() {
    if (session != nullptr) {
        closeMenu();
        session->quitStream();
    }
}

void StreamMenu::minimizeWindow() {
    if (session != nullptr) {
        closeMenu();
        session->minimizeStreamWindow();
    }
}

void StreamMenu::toggleFullScreen() {
    if (session != nullptr) {
        session->toggleFullScreenMode();
    }
}

void StreamMenu::toggleStatsOverlay() {
    if (session != nullptr) {
        session->toggleStatsOverlay();
        emit statsOverlayEnabledChanged();
    }
}

void StreamMenu::setAbsoluteMouseMode(bool absolute) {
    StreamingPreferences::instance()->absoluteMouseMode = absolute;
    if (session != nullptr) {
        session->setAbsoluteMouseMode(absolute);
    }
    emit absoluteMouseModeChanged();
}

void StreamMenu::toggleMouseMode() {
    setAbsoluteMouseMode(!absoluteMouseMode());
}

QString StreamMenu::instanceId() const {
    return QString::number(reinterpret_cast<quintptr>(this), 16);
}

bool StreamMenu::statsOverlayEnabled() const {
    if (session != nullptr) {
        return session->overlays.isEnabled(Overlay::OVERLAY_STATS);
    }
    return StreamingPreferences::instance()->showPerformanceOverlay;
}

bool StreamMenu::absoluteMouseMode() const {
    return StreamingPreferences::instance()->absoluteMouseMode;
}
