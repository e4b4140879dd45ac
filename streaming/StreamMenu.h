#pragma once

// The controller behind the in-stream menu: one process-wide object that the QML stream page attaches
// the running session to and detaches it from when the session is ready for deletion. It keeps the
// menu's open state, refuses to open without a session, and forwards the menu's actions to the
// attached session. GUI thread only; the session's end signals arrive queued from its clean-up task.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class Session;

class StreamMenu : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuOpenChanged)
    Q_PROPERTY(bool statsOverlayEnabled READ statsOverlayEnabled NOTIFY statsOverlayEnabledChanged)
    Q_PROPERTY(bool absoluteMouseMode READ absoluteMouseMode WRITE setAbsoluteMouseMode NOTIFY
                   absoluteMouseModeChanged)

  public:
    // Every construction becomes the process-wide instance (also one that Qt's type system makes).
    explicit StreamMenu(QObject* parent = nullptr);
    ~StreamMenu() override;

    // The process-wide object, created without parent on first use; never deleted by QML.
    static StreamMenu* instance();

    // The session's snapshot while the menu is open over an attached session; else empty.
    Q_INVOKABLE QVariantMap snapshot() const;
    // Asks the attached session for the change and closes the menu when it is accepted. False while the
    // menu is closed, without a session, or when the session refuses.
    Q_INVOKABLE bool applyQuality(int width, int height, int fps, int kbps);
    Q_INVOKABLE void openMenu();
    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void toggleMenu();
    // The object's address in lowercase hexadecimal, as a diagnostic identity.
    Q_INVOKABLE QString instanceId() const;
    // The forwarders: nothing without a session.
    Q_INVOKABLE void quitStream();
    Q_INVOKABLE void toggleStatsOverlay();
    Q_INVOKABLE void toggleMouseMode();
    Q_INVOKABLE void toggleFullScreen();
    Q_INVOKABLE void minimizeWindow();
    // Anything that is not a Session attaches nothing. The menu closes; the old session's connections go.
    Q_INVOKABLE void attachSession(QObject* session);
    Q_INVOKABLE void detachSession();

    bool menuOpen() const { return open; }
    // The session's statistics overlay, else the preference.
    bool statsOverlayEnabled() const;
    // The preference; writing it also switches the session's mouse mode.
    bool absoluteMouseMode() const;
    void setAbsoluteMouseMode(bool absolute);
    // The only writer of menuOpen; opening without a session is refused with a log line.
    void setMenuOpen(bool open);

  signals:
    void menuOpenChanged();
    void statsOverlayEnabledChanged();
    void absoluteMouseModeChanged();

  private slots:
    // The session's menu shortcut or menu tab.
    void onMenuRequested();

  private:
    QPointer<Session> session;
    bool open = false;
};
