#pragma once

// The user's gamepad mappings: those saved in the settings ("gcmapping") merged with the lines of
// "SDL_GAMECONTROLLERCONFIG", and their loading into SDL after the mapping database. GUI thread only.
#include <QList>
#include <QMap>
#include <QString>

class MappingFetcher;

struct GamepadMapping {
    QString guid;
    QString mapping; // the controller name and its bindings, without the GUID and its comma
};

class GamepadMappingStore {
  public:
    // Reads the saved mappings, adds those of "SDL_GAMECONTROLLERCONFIG" (a later line replaces an entry
    // with the same GUID) and saves the result. The first store of the process also starts the download
    // of a newer mapping database.
    GamepadMappingStore();

    // Loads "gamecontrollerdb.txt" (a cached download first, else the built-in copy) and then every saved
    // mapping into SDL; a cached copy SDL refuses is deleted. SDL's joystick or game-controller
    // subsystem must be initialised.
    void applyMappings();

    // The mappings in GUID order.
    QList<GamepadMapping> mappings() const;

    // Rewrites the settings array "gcmapping" in GUID order.
    void save() const;

    // The process-wide fetcher, created by the first store; null before.
    static MappingFetcher* mappingFetcherInstance();

  private:
    QMap<QString, GamepadMapping> mappings_;
};
