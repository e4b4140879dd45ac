// The StreamMenu singleton as the main window sees it: the open flag and closeMenu, by the real class's
// names. Tests open the menu through the plain member and read the calls, in order, as "name()".
#pragma once

#include <QObject>
#include <QStringList>

class StreamMenuDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuOpenChanged)

  public:
    bool menuOpen() const { return open; }
    // Sets the flag and signals a change.
    void setOpen(bool value);

    // Recorded; closes the menu.
    Q_INVOKABLE void closeMenu();

    QStringList calls;

  signals:
    void menuOpenChanged();

  private:
    bool open = false;
};
