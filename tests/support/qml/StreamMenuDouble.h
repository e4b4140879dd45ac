// The StreamMenu singleton as the QML documents see it, without a Session: the same properties,
// invokables and signals by name and type, so that a contract test can hold it to the real class's
// meta-object. It keeps the real controller's order: opening is refused without an attached session,
// the session is told before menuOpenChanged, the snapshot is given only while the menu is open, an
// accepted quality change and the minimise and quit actions close the menu inside the call, and the
// toggles signal inside the call. Any object counts as a session here. Tests script the snapshot and
// the session's refusal through the plain members below and read the call log.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class StreamMenuDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuOpenChanged)
    Q_PROPERTY(bool statsOverlayEnabled READ statsOverlayEnabled NOTIFY statsOverlayEnabledChanged)
    Q_PROPERTY(bool absoluteMouseMode READ absoluteMouseMode WRITE setAbsoluteMouseMode NOTIFY
                   absoluteMouseModeChanged)

  public:
    // The scripted snapshot while open, else an empty map; each call is logged as "snapshot()".
    Q_INVOKABLE QVariantMap snapshot();
    // Refused while closed, without a session, for a diagnostic snapshot, for values outside the
    // session's bounds, for the running quality, or while refuseQuality is set; closes the menu first
    // when accepted.
    Q_INVOKABLE bool applyQuality(int width, int height, int fps, int kbps);
    Q_INVOKABLE void openMenu();
    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void toggleMenu();
    Q_INVOKABLE QString instanceId() const;
    Q_INVOKABLE void quitStream();
    Q_INVOKABLE void toggleStatsOverlay();
    Q_INVOKABLE void toggleMouseMode();
    Q_INVOKABLE void toggleFullScreen();
    Q_INVOKABLE void minimizeWindow();
    // A null object detaches. The menu closes either way.
    Q_INVOKABLE void attachSession(QObject* session);
    Q_INVOKABLE void detachSession();

    bool menuOpen() const { return open; }
    bool statsOverlayEnabled() const { return statsOverlay; }
    bool absoluteMouseMode() const { return absoluteMouse; }
    void setAbsoluteMouseMode(bool absolute);
    // Detaches, closes and clears the script, the toggles and the log.
    void reset();

    QVariantMap scriptedSnapshot;
    // Stands in for the session's own refusals (its stream window gone, the stream already ending).
    bool refuseQuality = false;
    // The calls, in order, as "name(arguments)", with "session told open=<bool>" from the setter.
    QStringList calls;

  signals:
    void menuOpenChanged();
    void statsOverlayEnabledChanged();
    void absoluteMouseModeChanged();

  private:
    void setMenuOpen(bool value);

    QPointer<QObject> session;
    bool open = false;
    bool statsOverlay = false;
    bool absoluteMouse = false;
};
