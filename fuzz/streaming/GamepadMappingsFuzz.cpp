// Feeds arbitrary bytes to the gamepad mapping store: the bytes before the first zero byte are the cached
// mapping database, the rest is the "SDL_GAMECONTROLLERCONFIG" text. Each input builds a store and
// applies its mappings to freshly started game controllers; a crash, a hang or a leak is a failure.
#include "AppPaths.h"
#include "GamepadMappingStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>

namespace {

void silentQtHandler(QtMsgType, const QMessageLogContext&, const QString&) {}
void silentSdlLog(void*, int, SDL_LogPriority, const char*) {}

// The application, its settings and cache in a folder of the run's own, and quiet logs.
void prepareProcess() {
    static int argc = 1;
    static char name[] = "tw_fuzz_gamepad_mappings";
    static char* argv[] = {name, nullptr};
    static QTemporaryDir root;
    static bool prepared = [] {
        qInstallMessageHandler(silentQtHandler);
        SDL_LogSetOutputFunction(silentSdlLog, nullptr);
        qputenv("SDL_VIDEODRIVER", "dummy");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           root.filePath(QStringLiteral("settings")));
        new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tw_fuzz_gamepad_mappings"));
        AppPaths::initialize(false);
        return true;
    }();
    (void)prepared;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepareProcess();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArray database = split < 0 ? input : input.left(split);
    const QByteArray hint = split < 0 ? QByteArray() : input.mid(split + 1);

    if (database.isEmpty()) {
        AppPaths::deleteCacheFile(QStringLiteral("gamecontrollerdb.txt"));
    } else {
        AppPaths::writeCacheFile(QStringLiteral("gamecontrollerdb.txt"), database);
    }
    QSettings().remove(QStringLiteral("gcmapping"));
    SDL_SetHint(SDL_HINT_GAMECONTROLLERCONFIG, hint.constData());

    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        std::abort();
    }
    GamepadMappingStore store;
    store.applyMappings();
    SDL_Quit();
    return 0;
}
