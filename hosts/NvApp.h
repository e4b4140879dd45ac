#pragma once
// One application a host offers for streaming. The host fills the first four fields through its app
// list; `hidden` and `directLaunch` are the user's marks.

#include <QMetaType>
#include <QSettings>
#include <QString>

class NvApp {
  public:
    NvApp() = default;
    // Reads the six keys of the settings' current array entry; an absent key gives "", 0 or false.
    explicit NvApp(QSettings& settings);

    // Writes the six keys into the settings' current array entry.
    void serialize(QSettings& settings) const;

    bool operator==(const NvApp& other) const {
        return id == other.id && name == other.name && hdrSupported == other.hdrSupported &&
               isAppCollectorGame == other.isAppCollectorGame && hidden == other.hidden &&
               directLaunch == other.directLaunch;
    }
    bool operator!=(const NvApp& other) const { return !(*this == other); }

    int id = 0;
    QString name;
    bool hdrSupported = false;
    bool isAppCollectorGame = false;
    bool hidden = false;
    bool directLaunch = false;
};

Q_DECLARE_METATYPE(NvApp)
