// The mapping store against SDL itself: the dummy video driver and a virtual joystick of unknown type,
// which SDL takes for a game controller only once a mapping for its GUID has been applied.
#include "GamepadMappingStore.h"

#include "AppPaths.h"
#include "MappingFetcher.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Filled by captureSdlLog and searched by logged and the cases. SetUp empties it for every case,
// and a case empties it again where only later messages may count.
std::vector<std::string> sdlLog;

// SDL's message buffer is only good during the call, so the text is copied. Category and priority
// are dropped, which is why the cases compare bare message text.
void captureSdlLog(void*, int, SDL_LogPriority, const char* message) {
    sdlLog.emplace_back(message);
}

// Matches a whole message, not a part of one, so expected text must be exact to the last
// character.
bool logged(const std::string& line) {
    for (const std::string& entry : sdlLog) {
        if (entry == line) {
            return true;
        }
    }
    return false;
}

// Holds no GUID: SDL assigns that on attaching, so the case that uses this joins the two as GUID,
// comma, mapping.
constexpr char PAD_MAPPING[] =
    "Tidewatch Virtual Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,rightx:a2,righty:a3";

// Every case starts SDL's game controllers afresh, so that mappings of an earlier case are gone.
class GamepadMappingStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Saved settings, cached database and environment variable all feed mappings in, so all
        // three are emptied. This has to come before SDL_Init, since SDL reads
        // SDL_GAMECONTROLLERCONFIG itself when game controllers start.
        QSettings().clear();
        AppPaths::deleteCacheFile("gamecontrollerdb.txt");
        qunsetenv("SDL_GAMECONTROLLERCONFIG");
        sdlLog.clear();
        // Hooked in ahead of SDL_Init so that messages from SDL's own start are caught too.
        SDL_LogSetOutputFunction(captureSdlLog, nullptr);
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_Quit();
        SDL_LogSetOutputFunction(nullptr, nullptr);
    }

    // A virtual joystick of unknown type: its device index and GUID text.
    static int attachUnknownJoystick(std::string& guid) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        // For a virtual joystick typed as a game controller SDL supplies a mapping by itself, and
        // the case would then prove nothing about the saved one.
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 6;
        desc.nbuttons = 10;
        desc.nhats = 1;
        desc.vendor_id = 0x1209;
        desc.product_id = 0x7457;
        desc.name = "Tidewatch Virtual Pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        // On failure guid is left untouched and the negative index goes back to the caller, which
        // must check it before using either.
        if (index >= 0) {
            // A GUID prints as 32 hex digits, plus the terminating zero.
            char text[33];
            SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
            guid = text;
        }
        return index;
    }

    // Writes the array layout the cases read back, in the order given. The local QSettings ends
    // with the function, and other QSettings objects in the process see its values.
    static void saveMappings(const std::vector<std::pair<QString, QString>>& entries) {
        QSettings settings;
        settings.beginWriteArray("gcmapping");
        for (int i = 0; i < int(entries.size()); ++i) {
            settings.setArrayIndex(i);
            settings.setValue("guid", entries[size_t(i)].first);
            settings.setValue("mapping", entries[size_t(i)].second);
        }
        settings.endArray();
    }
};

TEST_F(GamepadMappingStoreTest, LaterEnvironmentLineWinsAndStaysSaved) {
    const QString guid = QStringLiteral("03000000aa5500000101000000000000");
    saveMappings({{QStringLiteral("03000000ffff00000000000000000000"), QStringLiteral("Saved Pad,a:b0")},
                  {guid, QStringLiteral("Old Pad,a:b0")}});
    // Two lines for one GUID with a blank line between and a newline at the end. The size of 2
    // checked below shows that the blank parts add no entry and the repeated GUID adds just one.
    qputenv("SDL_GAMECONTROLLERCONFIG",
            (guid + ",First Pad,a:b0\n\n" + guid + ",Second Pad,a:b1,b:b0\n").toLocal8Bit());
    {
        // The block ends this store before the settings are read back.
        GamepadMappingStore store;
        const QList<GamepadMapping> mappings = store.mappings();
        ASSERT_EQ(mappings.size(), 2);
        // The ffff entry was saved first but is expected second: aa55 sorts ahead of ffff, so the
        // saved order is not what counts.
        EXPECT_EQ(mappings[0].guid, guid);
        EXPECT_EQ(mappings[0].mapping, QStringLiteral("Second Pad,a:b1,b:b0"));
        EXPECT_EQ(mappings[1].mapping, QStringLiteral("Saved Pad,a:b0"));
    }
    // With the variable gone, the later store can get Second Pad from nowhere but the settings.
    qunsetenv("SDL_GAMECONTROLLERCONFIG");

    QSettings settings;
    ASSERT_EQ(settings.beginReadArray("gcmapping"), 2);
    settings.setArrayIndex(0);
    EXPECT_EQ(settings.value("guid").toString(), guid);
    EXPECT_EQ(settings.value("mapping").toString(), QStringLiteral("Second Pad,a:b1,b:b0"));
    settings.endArray();

    GamepadMappingStore later;
    ASSERT_EQ(later.mappings().size(), 2);
    EXPECT_EQ(later.mappings()[0].mapping, QStringLiteral("Second Pad,a:b1,b:b0"));
}

TEST_F(GamepadMappingStoreTest, SavedMappingMakesTheVirtualJoystickAGameController) {
    std::string guid;
    const int index = attachUnknownJoystick(guid);
    ASSERT_GE(index, 0) << SDL_GetError();
    // Precondition: were the joystick already a controller, the check after applyMappings would
    // pass without any mapping being applied.
    ASSERT_FALSE(SDL_IsGameController(index));

    saveMappings({{QString::fromStdString(guid), QLatin1String(PAD_MAPPING)}});
    GamepadMappingStore store;
    store.applyMappings();

    EXPECT_TRUE(SDL_IsGameController(index));
    EXPECT_TRUE(logged("Loaded saved user mapping: " + guid + "," + PAD_MAPPING));
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    ASSERT_NE(controller, nullptr) << SDL_GetError();
    EXPECT_STREQ(SDL_GameControllerName(controller), "Tidewatch Virtual Pad");
    SDL_GameControllerClose(controller);
    SDL_JoystickDetachVirtual(index);
}

TEST_F(GamepadMappingStoreTest, EntriesWithAnEmptyPartAreRefusedWithAnEmptyLine) {
    saveMappings({{QString(), QStringLiteral("No Guid Pad,a:b0")},
                  {QStringLiteral("03000000aa5500000202000000000000"), QString()}});
    GamepadMappingStore store;
    // Drops whatever was logged while the store was built, so the count covers applyMappings
    // alone.
    sdlLog.clear();
    store.applyMappings();
    int refused = 0;
    for (const std::string& entry : sdlLog) {
        // The message ends right after the space, where a mapping would follow. An entry that
        // lacks only its mapping must give the same empty line, not its GUID.
        refused += entry == "Unable to add mapping: " ? 1 : 0;
    }
    EXPECT_EQ(refused, 2);
    // They stay saved.
    EXPECT_EQ(QSettings().beginReadArray("gcmapping"), 2);
}

TEST_F(GamepadMappingStoreTest, UnusableCachedDatabaseIsDeletedAndTheBuiltInCopyServesNext) {
    AppPaths::writeCacheFile("gamecontrollerdb.txt", "# a database without mappings\nnot a mapping\n");
    // Makes sure the file was there, or its absence after applyMappings would say nothing.
    ASSERT_TRUE(AppPaths::getCacheFileInfo("gamecontrollerdb.txt").exists());

    GamepadMappingStore store;
    store.applyMappings();
    EXPECT_TRUE(logged("0 new mappings found in gamecontrollerdb.txt. Is it corrupt?"));
    EXPECT_FALSE(AppPaths::getCacheFileInfo("gamecontrollerdb.txt").exists());

    sdlLog.clear();
    // The same store runs again, now without a cached file to read.
    store.applyMappings();
    bool loadedBuiltIn = false;
    for (const std::string& entry : sdlLog) {
        int count = 0;
        // sscanf returns 1 once the number is read, so "Loaded 0 new gamepad mappings" is ruled
        // out by count alone. Text after the number is not compared.
        loadedBuiltIn |=
            std::sscanf(entry.c_str(), "Loaded %d new gamepad mappings", &count) == 1 && count >= 1;
    }
    EXPECT_TRUE(loadedBuiltIn);
    EXPECT_TRUE(QFile::exists(":/data/gamecontrollerdb.txt"));
}

TEST_F(GamepadMappingStoreTest, EveryStoreSharesTheOneFetcher) {
    GamepadMappingStore first;
    MappingFetcher* fetcher = GamepadMappingStore::mappingFetcherInstance();
    ASSERT_NE(fetcher, nullptr);
    // Building a second store must neither replace the fetcher nor make another, so the pointer
    // taken before has to match.
    GamepadMappingStore second;
    EXPECT_EQ(GamepadMappingStore::mappingFetcherInstance(), fetcher);
}

} // namespace
