// The preferences object: its property table, the migrations of older stores, save, the change
// signals, the default bitrate, the language codes and the process-wide instance.
#include "PreferencesFixture.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QLocale>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QThread>

#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <vector>

namespace {

using twtest::PreferencesFixture;
using Prefs = StreamingPreferences;

// Checks the preferences object from three sides: its Qt property table, its plain members and the
// QSettings store it loads from. Many tests put keys into the store, call reloaded() for an object
// built from them and compare its properties; the save tests go the other way and then reload.
// readAs brings a property to the type of the expected value, and otherValue supplies a differing
// value for any property, which lets two tests walk the whole table without naming its entries.
// The last two tests cover the process-wide instance, created on first use and again after its
// deletion.
struct Expected {
    const char* property;
    QVariant value;
};

// The value of a property as the type of `expected` (enumerations as their integers).
QVariant readAs(const QObject* object, const char* property, const QVariant& expected) {
    QVariant actual = object->property(property);
    // QObject::property returns an invalid value for an unknown name, so a misspelt row is
    // reported here and not as a puzzling comparison.
    EXPECT_TRUE(actual.isValid()) << property;
    // An enumeration property carries its own type, and a plain int in the table would not compare
    // equal to it without this conversion.
    actual.convert(expected.metaType());
    return actual;
}

class StreamingPreferencesTest : public PreferencesFixture {};

TEST_F(StreamingPreferencesTest, PropertiesInDeclarationOrderWithTheirEnumerations) {
    const QMetaObject& meta = Prefs::staticMetaObject;
    // The offset leaves out the properties inherited from QObject, such as objectName.
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 41);
    // A sample of positions spread from the first to the last. A property inserted, removed or
    // moved shifts the names after it and fails one of these.
    const std::map<int, const char*> names = {{0, "width"},
                                              {3, "bitrateKbps"},
                                              {13, "menuShortcut"},
                                              {22, "detectNetworkBlocking"},
                                              {30, "windowMode"},
                                              {31, "recommendedFullScreenMode"},
                                              {33, "swapMouseButtons"},
                                              {40, "language"}};
    for (const auto& [index, name] : names) {
        EXPECT_STREQ(meta.property(meta.propertyOffset() + index).name(), name);
    }
    // This property has no setter. That makes it the single one skipped by the tests that write
    // the table, which leaves 40 of 41.
    const QMetaProperty constant = meta.property(meta.propertyOffset() + 31);
    EXPECT_TRUE(constant.isConstant());
    EXPECT_FALSE(constant.isWritable());
    EXPECT_EQ(Prefs::instance()->property("recommendedFullScreenMode").toInt(), 1);

    EXPECT_EQ(meta.enumeratorCount() - meta.enumeratorOffset(), 8);
    const std::vector<std::pair<const char*, int>> enumerators = {
        {"AC_71_SURROUND", 2}, {"VCC_FORCE_AV1", 4}, {"VDS_FORCE_SOFTWARE", 2}, {"RS_PROBE_ONLY", -1},
        {"RS_AVSBDL", 3},      {"WM_WINDOWED", 2},   {"UI_FULLSCREEN", 2},      {"CSK_ALWAYS", 2},
        {"LANG_PT_BR", 19},    {"LANG_TA", 31}};
    for (const auto& [key, value] : enumerators) {
        // The rows do not say which enumeration a key belongs to, so the object's own enumerations
        // are tried in turn until one gives the expected value.
        bool found = false;
        for (int i = meta.enumeratorOffset(); i < meta.enumeratorCount() && !found; ++i) {
            found = meta.enumerator(i).keyToValue(key) == value;
        }
        EXPECT_TRUE(found) << key;
    }
    EXPECT_GE(meta.indexOfSignal("unsupportedFpsChanged()"), 0);
}

TEST_F(StreamingPreferencesTest, EmptyStoreGivesEveryDefault) {
    const std::vector<Expected> defaults = {
        {"width", 1920},
        {"height", 1080},
        {"fps", 60},
        {"bitrateKbps", 25000},
        {"unlockBitrate", false},
        {"autoAdjustBitrate", false},
        {"enableVsync", true},
        {"gameOptimizations", true},
        {"playAudioOnHost", false},
        {"multiController", true},
        {"enableMdns", false},
        {"quitAppAfter", false},
        {"absoluteMouseMode", true},
        {"menuShortcut", QStringLiteral("F12")},
        {"showMenuTab", true},
        {"streamingMenuEnabled", true},
        {"absoluteTouchMode", true},
        {"framePacing", false},
        {"connectionWarnings", true},
        {"configurationWarnings", true},
        {"richPresence", false},
        {"gamepadMouse", true},
        {"detectNetworkBlocking", false},
        {"showPerformanceOverlay", true},
        {"audioConfig", 0},
        {"videoCodecConfig", 0},
        {"enableHdr", false},
        {"enableYUV444", false},
        {"videoDecoderSelection", 0},
        {"rendererSelection", 0},
        {"windowMode", 1},
        {"recommendedFullScreenMode", 1},
        {"uiDisplayMode", 0},
        {"swapMouseButtons", false},
        {"muteOnFocusLoss", false},
        {"backgroundGamepad", false},
        {"reverseScrollDirection", false},
        {"swapFaceButtons", false},
        {"keepAwake", true},
        {"captureSysKeysMode", 2},
        {"language", 0},
    };
    // The same 41 as the property count above, so a property added to the class needs a default
    // here too.
    ASSERT_EQ(defaults.size(), 41u);
    Prefs* preferences = Prefs::instance();
    for (const Expected& row : defaults) {
        EXPECT_EQ(readAs(preferences, row.property, row.value), row.value) << row.property;
    }
    // The packet size is a plain member outside the property table, so it is read directly.
    EXPECT_EQ(preferences->packetSize, 0);
}

TEST_F(StreamingPreferencesTest, OlderStoresMigrate) {
    struct Case {
        std::map<QString, QVariant> stored;
        const char* property;
        int expected;
    };
    // A newer key wins over the older one: "fullscreen" false alone gives window mode 2, but with
    // "windowmode" 0 beside it the result is 0. The keyboard routing key is taken when it holds 0
    // and passed over at -1, 3 and 7; the load then falls back to "capturesyskeys", or to 2
    // without it. Text that is no number reads as 0, as for the width "wide".
    const std::vector<Case> cases = {
        {{{"fullscreen", false}}, "windowMode", 2},
        {{{"fullscreen", true}}, "windowMode", 1},
        {{{"fullscreen", false}, {"windowmode", 0}}, "windowMode", 0},
        {{{"startwindowed", false}}, "uiDisplayMode", 1},
        {{{"startwindowed", true}}, "uiDisplayMode", 0},
        {{{"startwindowed", false}, {"uidisplaymode", 2}}, "uiDisplayMode", 2},
        {{{"capturesyskeys", 1}}, "captureSysKeysMode", 1},
        {{{"capturesyskeys", 0}}, "captureSysKeysMode", 2},
        {{}, "captureSysKeysMode", 2},
        {{{"capturesyskeys", 1}, {"pebblecast/windowsKeyboardRouting", 0}}, "captureSysKeysMode", 0},
        {{{"capturesyskeys", 1}, {"pebblecast/windowsKeyboardRouting", 7}}, "captureSysKeysMode", 1},
        {{{"capturesyskeys", 1}, {"pebblecast/windowsKeyboardRouting", -1}}, "captureSysKeysMode", 1},
        {{{"pebblecast/windowsKeyboardRouting", 3}}, "captureSysKeysMode", 2},
        // No other value is checked: an enumeration key may hold any integer.
        {{{"audiocfg", 9}}, "audioConfig", 9},
        {{{"width", QStringLiteral("wide")}}, "width", 0},
    };
    for (const Case& c : cases) {
        QSettings settings;
        // Each case needs an empty store. A "capturesyskeys" of 1 left from an earlier case, for
        // example, would turn the expected 2 of the lone routing key 3 into 1.
        settings.clear();
        for (const auto& [key, value] : c.stored) {
            settings.setValue(key, value);
        }
        settings.sync();
        EXPECT_EQ(reloaded()->property(c.property).toInt(), c.expected) << c.property;
    }
}

TEST_F(StreamingPreferencesTest, DeprecatedHdrCodecLoadsAsAutomaticWithHdrAndSavesSo) {
    QSettings().setValue("videocfg", 3);
    Prefs* preferences = reloaded();
    EXPECT_EQ(preferences->videoCodecConfig, Prefs::VCC_AUTO);
    EXPECT_TRUE(preferences->enableHdr);
    preferences->save();
    QSettings settings;
    // Saving writes the translated pair, 0 and HDR on, so the old codec value 3 is gone from the
    // store and the next load has nothing to translate.
    EXPECT_EQ(settings.value("videocfg").toInt(), 0);
    EXPECT_TRUE(settings.value("hdr").toBool());
}

TEST_F(StreamingPreferencesTest, StoredFrameRateBelowOneLoadsAsSixtyWithAWarning) {
    for (int stored : {0, -30}) {
        QSettings().setValue("fps", stored);
        // Cleared for each stored value, so that 0 and -30 must both produce a warning of their
        // own.
        twtest::QtLogCapture::clear();
        EXPECT_EQ(reloaded()->fps, 60) << stored;
        EXPECT_TRUE(twtest::QtLogCapture::contains(QStringLiteral("Stored frame rate"))) << stored;
    }
    // The lowest rate that is kept as stored, which puts the boundary between 0 and 1.
    QSettings().setValue("fps", 1);
    EXPECT_EQ(reloaded()->fps, 1);
}

// Another value of the property's type: a flipped bool, a moved integer or enumeration, a new text.
QVariant otherValue(const QVariant& value) {
    // Bools and texts are told apart by their exact type first. What remains is an integer or an
    // enumeration, and both convert to int.
    if (value.metaType() == QMetaType::fromType<bool>()) {
        return !value.toBool();
    }
    if (value.metaType() == QMetaType::fromType<QString>()) {
        return value.toString() + QStringLiteral("+Ctrl");
    }
    // For an enumeration the sum may lie beyond the last enumerator. The property system takes the
    // int all the same, and nearly all enumeration keys are loaded unchecked.
    return value.toInt() + 1;
}

TEST_F(StreamingPreferencesTest, EveryPropertySavedLoadsBackEqualAndOlderKeysStay) {
    QSettings legacy;
    // The older keys are set to values that the newer ones will contradict after the save, which
    // shows that saving leaves them alone.
    legacy.setValue("fullscreen", false);
    legacy.setValue("startwindowed", false);
    // This makes the capture mode load as 1, so otherValue moves it to 2, which loads back. From
    // the default 2 it would become 3, a value the loader passes over, and the round trip would
    // fail.
    legacy.setValue("capturesyskeys", 1);
    legacy.sync();

    Prefs* preferences = reloaded();
    const QMetaObject& meta = Prefs::staticMetaObject;
    std::map<QString, int> written;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!property.isWritable()) {
            continue;
        }
        const QVariant changed = otherValue(property.read(preferences));
        ASSERT_TRUE(property.write(preferences, changed)) << property.name();
        // Just the names matter here; the number stored with each is not read.
        written[property.name()] = 0;
    }
    // Not in the property table, so the loop above did not reach it.
    preferences->packetSize = 1392;
    preferences->save();

    // The values are copied out before reloaded() supplies another object, so the comparison does
    // not depend on the first one any more.
    std::map<QString, QVariant> before;
    for (const auto& [name, unused] : written) {
        before[name] = preferences->property(name.toUtf8().constData());
    }
    Prefs* fresh = reloaded();
    for (const auto& [name, value] : before) {
        EXPECT_EQ(readAs(fresh, name.toUtf8().constData(), value), value) << name.toStdString();
    }
    EXPECT_EQ(fresh->packetSize, 1392);

    QSettings settings;
    EXPECT_EQ(settings.value("defaultver").toInt(), 2);
    EXPECT_EQ(settings.value("packetsize").toInt(), 1392);
    // A missing key would read as false too. That this key and the next are really still stored
    // follows from the key count at the end.
    EXPECT_FALSE(settings.value("fullscreen").toBool());
    EXPECT_FALSE(settings.value("startwindowed").toBool());
    EXPECT_EQ(settings.value("capturesyskeys").toInt(), 1);
    // 40 stored properties, "packetsize", "defaultver" and the three older keys.
    EXPECT_EQ(settings.allKeys().size(), 45);
}

TEST_F(StreamingPreferencesTest, MetaObjectWritesSignalChangesOnlyAndNativeWritesNothing) {
    Prefs* preferences = Prefs::instance();
    const std::map<QString, const char*> shared = {
        {"width", "displayModeChanged"},   {"height", "displayModeChanged"},
        {"fps", "displayModeChanged"},     {"swapMouseButtons", "mouseButtonsChanged"},
        {"bitrateKbps", "bitrateChanged"}, {"language", "languageChanged"}};
    const QMetaObject& meta = Prefs::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!property.isWritable()) {
            continue;
        }
        // Every writable property must announce its changes, or a QML binding on it would go
        // stale.
        ASSERT_TRUE(property.hasNotifySignal()) << property.name();
        // Names are checked for the listed properties: width, height and frame rate share one
        // signal, since together they form the display mode. For the others the presence of a
        // signal is enough.
        const auto named = shared.find(property.name());
        if (named != shared.end()) {
            EXPECT_EQ(property.notifySignal().name(), QByteArray(named->second));
        }
        // A new spy for each property, so that a signal shared by width, height and frame rate is
        // counted from zero every time.
        QSignalSpy spy(preferences, property.notifySignal());
        const QVariant current = property.read(preferences);
        // Writing back the current value must stay silent. Otherwise two bindings that feed each
        // other could keep triggering one another.
        property.write(preferences, current);
        EXPECT_EQ(spy.count(), 0) << property.name();
        property.write(preferences, otherValue(current));
        EXPECT_EQ(spy.count(), 1) << property.name();
    }

    QSignalSpy displayMode(preferences, &Prefs::displayModeChanged);
    QSignalSpy overlay(preferences, &Prefs::showPerformanceOverlayChanged);
    // Assigning the member bypasses the property's setter, so no signal is sent. C++ code that
    // changes a value this way has to tell listeners itself.
    preferences->width = 1234;
    preferences->showPerformanceOverlay = !preferences->showPerformanceOverlay;
    EXPECT_EQ(displayMode.count(), 0);
    EXPECT_EQ(overlay.count(), 0);
    // Property and member share one storage, so the silent write is still visible to a later
    // property read.
    EXPECT_EQ(preferences->property("width").toInt(), 1234);
}

TEST_F(StreamingPreferencesTest, DefaultBitrate) {
    struct Case {
        int width, height, fps;
        bool yuv444;
        int kbps;
    };
    // Doubling the rate at 1920x1080 from 60 to 120 gives 28000 and not 40000, so the bitrate
    // grows more slowly than the frame rate there. Sizes between two known ones are interpolated
    // by pixel count: 1600x900 lies 45 percent of the way from 1280x720 to 1920x1080, which makes
    // 14500, rounded to 15000. The 800x60033333 case has about 48 billion pixels, far beyond an
    // int, and must end at the same 80000 as 7680x4320.
    const std::vector<Case> cases = {
        {1280, 720, 60, false, 10000},  {1920, 1080, 60, false, 20000}, {1920, 1080, 120, false, 28000},
        {1600, 900, 60, false, 15000},  {640, 480, 30, false, 1000},    {3840, 2160, 60, true, 160000},
        {7680, 4320, 60, false, 80000}, {320, 240, 60, false, 2000},    {854, 480, 30, false, 2000},
        // Sides whose product is beyond an int, and a frame rate at the int's end, stay in range.
        {800, 60033333, 60, false, 80000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Prefs::getDefaultBitrate(c.width, c.height, c.fps, c.yuv444), c.kbps)
            << c.width << "x" << c.height << "@" << c.fps;
    }
    // No exact figure is expected at the largest int. An overflow would show as a negative result
    // or one that is not a whole number of thousands.
    const int fastest = Prefs::getDefaultBitrate(7680, 4320, std::numeric_limits<int>::max(), true);
    EXPECT_GT(fastest, 0);
    EXPECT_EQ(fastest % 1000, 0);
    int result = 0;
    // The function is static, but a call by name through the meta-object, as QML makes it, needs
    // an object and a registered signature.
    ASSERT_TRUE(QMetaObject::invokeMethod(Prefs::instance(), "getDefaultBitrate", Q_RETURN_ARG(int, result),
                                          Q_ARG(int, 1920), Q_ARG(int, 1080), Q_ARG(int, 60),
                                          Q_ARG(bool, false)));
    EXPECT_EQ(result, 20000);
}

TEST_F(StreamingPreferencesTest, LanguageCodes) {
    // Taken from the running machine, so the expected fallback is right whatever its locale is.
    const QString system = QLocale::system().name();
    // Value 0 means the system's language. 40 and -1 lie outside the enumeration, whose last
    // tested entry is 31, and fall back to the system's as well instead of giving an empty code.
    const std::vector<std::pair<int, QString>> cases = {
        {0, system},   {1, "en"},   {3, "zh_CN"}, {4, "de"},    {5, "nb_NO"}, {17, "zh_TW"},
        {19, "pt_BR"}, {26, "ckb"}, {31, "ta"},   {40, system}, {-1, system}};
    for (const auto& [value, code] : cases) {
        EXPECT_EQ(Prefs::languageCode(static_cast<Prefs::Language>(value)), code) << value;
    }
}

TEST_F(StreamingPreferencesTest, ConcurrentFirstCallsCreateOneObject) {
    // Stored before any thread starts and different from the default false, so the check at the
    // end shows that the object made during the race was loaded from the store.
    QSettings().setValue("detectnetblocking", true);
    std::array<Prefs*, 8> seen{};
    std::array<std::unique_ptr<QThread>, 8> threads;
    std::atomic<int> ready{0};
    for (size_t i = 0; i < threads.size(); ++i) {
        // The index is captured by value because the loop variable moves on while the thread runs.
        // Each thread writes its own slot of the array, so the slots need no lock.
        threads[i].reset(QThread::create([&seen, &ready, i] {
            ready.fetch_add(1);
            // A barrier: no thread goes on until all eight have arrived, which makes their calls
            // of instance() fall close together. Without it the first thread could finish before
            // the last one starts. Yielding lets the others run on a machine with few cores.
            while (ready.load() < int(seen.size())) {
                QThread::yieldCurrentThread();
            }
            seen[i] = Prefs::instance();
        }));
        threads[i]->start();
    }
    for (auto& thread : threads) {
        // Waiting for the threads also makes their writes to the array visible here, so it may be
        // read only after this loop.
        thread->wait();
    }
    Prefs* preferences = Prefs::instance();
    for (Prefs* other : seen) {
        EXPECT_EQ(other, preferences);
    }
    EXPECT_TRUE(preferences->detectNetworkBlocking);
}

TEST_F(StreamingPreferencesTest, DestroyedObjectIsReplacedByOneLoadedFromTheStore) {
    Prefs* first = Prefs::instance();
    first->width = 1280;
    first->save();
    // The instance is deleted from outside, so instance() must notice that and not hand out the
    // old pointer.
    delete first;

    // Written after the save and past the first object, which never held this height. Finding 720
    // shows that the second object read the store anew, while the width of 1280 shows that the
    // save reached it.
    QSettings().setValue("height", 720);
    Prefs* second = Prefs::instance();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width, 1280);
    EXPECT_EQ(second->height, 720);
    // The replacement is kept as the new instance and not built again on each call.
    EXPECT_EQ(Prefs::instance(), second);
}

} // namespace
