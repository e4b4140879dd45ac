// The SdlGamepadKeyNavigation singleton as the QML documents see it, without SDL: the same invokables
// by name, argument types and result, so that a contract test can hold it to the real class's
// meta-object. It records each call in order and answers getConnectedGamepads with a count the test sets.
#pragma once

#include <QObject>
#include <QStringList>

class SdlGamepadKeyNavigationDouble : public QObject {
    Q_OBJECT

  public:
    Q_INVOKABLE void enable();
    Q_INVOKABLE void disable();
    Q_INVOKABLE void notifyWindowFocus(bool hasFocus);
    Q_INVOKABLE void setUiNavMode(bool settingsMode);
    Q_INVOKABLE int getConnectedGamepads();

    // The calls, in order, as "name(arguments)", e.g. "setUiNavMode(false)".
    QStringList calls;
    int connectedGamepads = 0;
};
