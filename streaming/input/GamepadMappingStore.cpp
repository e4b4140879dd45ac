#include "GamepadMappingStore.h"

#include "AppPaths.h"
#include "MappingFetcher.h"

#include <QSettings>
#include <QStringList>

#include <SDL.h>

namespace {

constexpr char MAPPINGS_KEY[] = "gcmapping";
constexpr char GUID_KEY[] = "guid";
constexpr char MAPPING_KEY[] = "mapping";
constexpr char DATABASE_FILE[] = "gamecontrollerdb.txt";

MappingFetcher* s_mappingFetcher = nullptr;

} // namespace

GamepadMappingStore::GamepadMappingStore() {
    if (s_mappingFetcher == nullptr) {
        s_mappingFetcher = new MappingFetcher(nullptr);
        s_mappingFetcher->start();
    }

    QSettings settings;
    const int count = settings.beginReadArray(MAPPINGS_KEY);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString guid = settings.value(GUID_KEY).toString();
        mappings_.insert(guid, GamepadMapping{guid, settings.value(MAPPING_KEY).toString()});
    }
    settings.endArray();

    const QString hinted = QString::fromLocal8Bit(SDL_GetHint(SDL_HINT_GAMECONTROLLERCONFIG));
    for (const QString& line : hinted.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString guid = line.section(QLatin1Char(','), 0, 0);
        mappings_.insert(guid, GamepadMapping{guid, line.mid(guid.size() + 1)});
    }

    save();
}

void GamepadMappingStore::applyMappings() {
    const QByteArray database = AppPaths::readDataFile(DATABASE_FILE);
    if (database.isEmpty()) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Unable to load gamepad mapping file");
    } else {
        const int added = SDL_GameControllerAddMappingsFromRW(
            SDL_RWFromConstMem(database.constData(), int(database.size())), 1);
        if (added > 0) {
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Loaded %d new gamepad mappings", added);
        } else {
            if (added < 0) {
                SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Error loading gamepad mappings: %s",
                             SDL_GetError());
            } else {
                SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                            "0 new mappings found in gamecontrollerdb.txt. Is it corrupt?");
            }
            // The next load then falls back to the next copy, in the end the built-in one.
            AppPaths::deleteCacheFile(DATABASE_FILE);
        }
    }

    for (const GamepadMapping& entry : std::as_const(mappings_)) {
        QString line;
        if (!entry.guid.isEmpty() && !entry.mapping.isEmpty()) {
            line = entry.guid + QLatin1Char(',') + entry.mapping;
        }
        const QByteArray text = line.toLocal8Bit();
        const int result = SDL_GameControllerAddMapping(text.constData());
        if (result < 0) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Unable to add mapping: %s", text.constData());
        } else if (result == 1) {
            SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "Loaded saved user mapping: %s", text.constData());
        }
    }
}

QList<GamepadMapping> GamepadMappingStore::mappings() const {
    return mappings_.values();
}

void GamepadMappingStore::save() const {
    QSettings settings;
    settings.remove(MAPPINGS_KEY);
    settings.beginWriteArray(MAPPINGS_KEY, int(mappings_.size()));
    int index = 0;
    for (const GamepadMapping& entry : mappings_) {
        settings.setArrayIndex(index++);
        settings.setValue(GUID_KEY, entry.guid);
        settings.setValue(MAPPING_KEY, entry.mapping);
    }
    settings.endArray();
}

MappingFetcher* GamepadMappingStore::mappingFetcherInstance() {
    return s_mappingFetcher;
}
