// A Session as the main window and the device list hold it: the calls they make, by the real class's
// names, recorded in order as "name(arguments)".
#pragma once

#include <QObject>
#include <QStringList>

class SessionDouble : public QObject {
    Q_OBJECT

  public:
    Q_INVOKABLE void setMenuOpen(bool open);
    Q_INVOKABLE void disconnectForSwitch();

    QStringList calls;
};
