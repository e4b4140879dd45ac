// SystemProperties on a private Xvfb screen of 1600 x 900 (SDL's x11 driver) with this machine's real
// decoder probe; the refresh table through display-mode lists of the test's own.
#include "SystemProperties.h"
#include "KeepDriversLoaded.h"
#include "SdlLogCapture.h"
#include "SystemPropertiesDouble.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>

#include <cstdlib>
#include <memory>

namespace {

using twtest::SdlLogCapture;

SDL_DisplayMode mode(int w, int h, int rate) {
    SDL_DisplayMode m{};
    m.format = SDL_PIXELFORMAT_RGB888;
    m.w = w;
    m.h = h;
    m.refresh_rate = rate;
    return m;
}

class SystemPropertiesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The decoder probe opens Vulkan and GL; their drivers stay mapped so that their leaks stay theirs.
        twtest::keepVulkanDriverLoaded();
        twtest::keepGlDriverLoaded();
        display = new twtest::XvfbDisplay("1600x900x24");
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(display->running()) << display->error();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SdlLogCapture::install();
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override {
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
            SDL_JoystickDetachVirtual(i);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // A joystick of no known type that looks like a game controller: six axes, ten buttons, a hat.
    static void attachOddStick() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 6;
        desc.nbuttons = 10;
        desc.nhats = 1;
        desc.vendor_id = 0x1209;
        desc.product_id = 0x7457;
        desc.name = "Odd Stick";
        ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    }

    static twtest::XvfbDisplay* display;
};

twtest::XvfbDisplay* SystemPropertiesTest::display = nullptr;

TEST_F(SystemPropertiesTest, ConstantsFollowTheDesktopSwitchAndTheMachine) {
    const struct {
        const char* value;
        bool desktop;
    } rows[] = {{"0", false}, {nullptr, true}, {"abc", true}, {"1", true}};
    for (const auto& row : rows) {
        if (row.value != nullptr) {
            setenv("HAS_DESKTOP_ENVIRONMENT", row.value, 1);
        } else {
            unsetenv("HAS_DESKTOP_ENVIRONMENT");
        }
        SystemProperties properties;
        const char* shown = row.value != nullptr ? row.value : "unset";
        EXPECT_EQ(properties.property("hasDesktopEnvironment").toBool(), row.desktop) << shown;
        EXPECT_EQ(properties.property("hasBrowser").toBool(), row.desktop) << shown;
    }
    unsetenv("HAS_DESKTOP_ENVIRONMENT");

    SystemProperties properties;
    EXPECT_EQ(properties.property("versionString").toString(), QStringLiteral("2.3.7"));
    // Qt 6.4 here: the older theme.
    EXPECT_FALSE(properties.property("usesMaterial3Theme").toBool());
    EXPECT_TRUE(properties.property("hasDiscordIntegration").toBool());
    EXPECT_FALSE(properties.property("isDarwin").toBool());
    // A core application has no Qt platform.
    EXPECT_FALSE(properties.property("isRunningWayland").toBool());
    EXPECT_FALSE(properties.property("isRunningXWayland").toBool());
    // An x86_64 build on an x86_64 machine.
    EXPECT_FALSE(properties.property("isWow64").toBool());
    EXPECT_EQ(properties.property("friendlyNativeArchName").toString(), QStringLiteral("x64"));
    // The probed values before any probe.
    EXPECT_TRUE(properties.hasHardwareAcceleration());
    EXPECT_TRUE(properties.supportsHdr());
    EXPECT_FALSE(properties.rendererAlwaysFullScreen());
    EXPECT_EQ(properties.maximumResolution(), QSize(0, 0));
    EXPECT_TRUE(properties.unmappedGamepads().isEmpty());
}

TEST_F(SystemPropertiesTest, ArchitectureAndPlatformNames) {
    EXPECT_EQ(SystemProperties::friendlyArchName(QStringLiteral("i386")), QStringLiteral("x86"));
    EXPECT_EQ(SystemProperties::friendlyArchName(QStringLiteral("x86_64")), QStringLiteral("x64"));
    EXPECT_EQ(SystemProperties::friendlyArchName(QStringLiteral("arm64")), QStringLiteral("ARM64"));

    const struct {
        const char* platform;
        const char* waylandDisplay;
        bool wayland;
        bool xwayland;
    } rows[] = {{"wayland", "wayland-0", true, false},
                {"xcb", "wayland-0", false, true},
                {"xcb", "", false, false},
                {"offscreen", "wayland-0", false, false},
                {"", "", false, false}};
    for (const auto& row : rows) {
        const QString platform = QString::fromLatin1(row.platform);
        EXPECT_EQ(SystemProperties::runningWayland(platform), row.wayland) << row.platform;
        EXPECT_EQ(SystemProperties::runningXWayland(platform, row.waylandDisplay), row.xwayland)
            << row.platform << " " << row.waylandDisplay;
    }
}

// One display per row; the one whose desktop mode cannot be read is left out of every list, and the
// one over 8K keeps only its rate.
TEST_F(SystemPropertiesTest, RefreshTableFromTheDisplayModes) {
    const struct {
        SDL_DisplayMode desktop;
        QList<SDL_DisplayMode> modes;
        bool readable;
    } displays[] = {
        {mode(1920, 1080, 59), {mode(1920, 1080, 144), mode(2560, 1440, 165), mode(1920, 1080, 59)}, true},
        {mode(2560, 1440, 59), {}, true},
        {mode(1280, 720, 29), {mode(1280, 720, 29)}, true},
        {mode(1024, 768, 0), {mode(1024, 768, 0)}, true},
        {mode(640, 480, 75), {}, false},
        {mode(10240, 4320, 120), {mode(10240, 4320, 120)}, true},
        {mode(3840, 2160, 120), {mode(3840, 2160, 24)}, true},
    };
    SystemProperties::DisplayModes table;
    table.displayCount = [&] { return int(std::size(displays)); };
    table.desktopMode = [&](int index, SDL_DisplayMode* desktop) {
        *desktop = displays[index].desktop;
        return displays[index].readable;
    };
    table.modes = [&](int index) { return displays[index].modes; };

    SystemProperties properties;
    properties.setDisplayModes(&table);
    properties.refreshDisplays();

    const QList<QRect> sizes = {QRect(0, 0, 1920, 1080), QRect(0, 0, 2560, 1440), QRect(0, 0, 1280, 720),
                                QRect(0, 0, 1024, 768), QRect(0, 0, 3840, 2160)};
    const QList<int> rates = {144, 60, 30, 60, 120, 120};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(properties.getNativeResolution(i), sizes.value(i)) << i;
        EXPECT_EQ(properties.getSafeAreaResolution(i), sizes.value(i)) << i;
        EXPECT_EQ(properties.getRefreshRate(i), rates.value(i, 0)) << i;
    }
    EXPECT_EQ(SdlLogCapture::count("Skipping resolution over 8K: 10240x4320"), 1);
    EXPECT_EQ(properties.getNativeResolution(-1), QRect());
    EXPECT_EQ(properties.getNativeResolution(-1).width(), 0);
    EXPECT_EQ(properties.getRefreshRate(-1), 0);
}

// SDL's own lists on the Xvfb screen, whose rate the server does not know.
TEST_F(SystemPropertiesTest, RealDisplayOfTheXServer) {
    SystemProperties properties;
    EXPECT_EQ(properties.getNativeResolution(0), QRect());
    properties.refreshDisplays();
    EXPECT_EQ(properties.getNativeResolution(0), QRect(0, 0, 1600, 900));
    EXPECT_EQ(properties.getSafeAreaResolution(0), QRect(0, 0, 1600, 900));
    EXPECT_EQ(properties.getRefreshRate(0), 60);
    EXPECT_EQ(properties.getNativeResolution(1), QRect());
    EXPECT_EQ(properties.getSafeAreaResolution(1), QRect());
    EXPECT_EQ(properties.getRefreshRate(1), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// The whole load: the unmapped pad signalled inside the call, the displays, and the probe of this
// machine (software decoding only, no size limit) applied through the queued slot.
TEST_F(SystemPropertiesTest, AsyncLoadRunsOnceAndAppliesTheProbe) {
    attachOddStick();
    SystemProperties properties;
    QSignalSpy unmapped(&properties, &SystemProperties::unmappedGamepadsChanged);
    QSignalSpy hardware(&properties, &SystemProperties::hasHardwareAccelerationChanged);
    QSignalSpy fullScreen(&properties, &SystemProperties::rendererAlwaysFullScreenChanged);
    QSignalSpy maximum(&properties, &SystemProperties::maximumResolutionChanged);
    QSignalSpy hdr(&properties, &SystemProperties::supportsHdrChanged);

    properties.startAsyncLoad();
    EXPECT_EQ(unmapped.count(), 1);
    EXPECT_EQ(properties.unmappedGamepads(), QStringLiteral("Odd Stick"));
    EXPECT_EQ(properties.getNativeResolution(0), QRect(0, 0, 1600, 900));
    const auto threads = properties.findChildren<QThread*>();
    ASSERT_EQ(threads.size(), 1);
    EXPECT_EQ(threads.front()->objectName(), QStringLiteral("System Properties Async Query Thread"));

    properties.waitForAsyncLoad();
    EXPECT_TRUE(threads.front()->isFinished());
    // Only the event loop applies the results.
    EXPECT_TRUE(properties.hasHardwareAcceleration());
    EXPECT_EQ(hardware.count(), 0);
    QCoreApplication::processEvents();

    EXPECT_FALSE(properties.hasHardwareAcceleration());
    EXPECT_EQ(properties.maximumResolution(), QSize(0, 0));
    EXPECT_EQ(hardware.count(), 1);
    EXPECT_EQ(fullScreen.count(), properties.rendererAlwaysFullScreen() ? 1 : 0);
    EXPECT_EQ(maximum.count(), 0);
    EXPECT_EQ(hdr.count(), properties.supportsHdr() ? 0 : 1);
    // The test window and the video subsystem were given back.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

    // A second load does nothing, not even the joystick check.
    SDL_JoystickDetachVirtual(0);
    properties.startAsyncLoad();
    EXPECT_EQ(properties.unmappedGamepads(), QStringLiteral("Odd Stick"));
    EXPECT_EQ(unmapped.count(), 1);
    EXPECT_EQ(properties.findChildren<QThread*>().size(), 1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// No unmapped pad: no signal. An object destroyed before its results arrive still gives the test window
// and the video subsystem back.
TEST_F(SystemPropertiesTest, NothingUnmappedAndEndBeforeTheResults) {
    auto properties = std::make_unique<SystemProperties>();
    QSignalSpy unmapped(properties.get(), &SystemProperties::unmappedGamepadsChanged);
    properties->startAsyncLoad();
    EXPECT_EQ(unmapped.count(), 0);
    EXPECT_TRUE(properties->unmappedGamepads().isEmpty());
    ASSERT_EQ(properties->findChildren<QThread*>().size(), 1);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    properties.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// Without SDL video the load leaves no thread and the defaults; the next call tries again.
TEST_F(SystemPropertiesTest, FailedVideoStartIsRetried) {
    SystemProperties properties;
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    properties.startAsyncLoad();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    EXPECT_TRUE(SdlLogCapture::contains("SDL_InitSubSystem(SDL_INIT_VIDEO) failed: "));
    EXPECT_TRUE(properties.findChildren<QThread*>().isEmpty());
    properties.waitForAsyncLoad();
    EXPECT_TRUE(properties.hasHardwareAcceleration());

    properties.startAsyncLoad();
    ASSERT_EQ(properties.findChildren<QThread*>().size(), 1);
    properties.waitForAsyncLoad();
    QCoreApplication::processEvents();
    EXPECT_FALSE(properties.hasHardwareAcceleration());
}

// A write from QML stores the value and signals only a change.
TEST_F(SystemPropertiesTest, NotifyingPropertiesSignalOnlyChanges) {
    SystemProperties properties;
    QSignalSpy hardware(&properties, &SystemProperties::hasHardwareAccelerationChanged);
    QSignalSpy maximum(&properties, &SystemProperties::maximumResolutionChanged);
    QSignalSpy unmapped(&properties, &SystemProperties::unmappedGamepadsChanged);
    properties.setProperty("hasHardwareAcceleration", true);
    properties.setProperty("maximumResolution", QSize(0, 0));
    properties.setProperty("unmappedGamepads", QString());
    EXPECT_EQ(hardware.count() + maximum.count() + unmapped.count(), 0);
    properties.setProperty("hasHardwareAcceleration", false);
    properties.setProperty("maximumResolution", QSize(3840, 2160));
    properties.setProperty("unmappedGamepads", QStringLiteral("Pad"));
    properties.setProperty("maximumResolution", QSize(3840, 2160));
    EXPECT_EQ(hardware.count(), 1);
    EXPECT_EQ(maximum.count(), 1);
    EXPECT_EQ(unmapped.count(), 1);
    EXPECT_EQ(properties.maximumResolution(), QSize(3840, 2160));
}

// The QML tests' double has the real object's properties, invokables and signals, in the same order.
TEST_F(SystemPropertiesTest, QmlDoubleMatchesTheMetaObject) {
    const QMetaObject& real = SystemProperties::staticMetaObject;
    const QMetaObject& stand = SystemPropertiesDouble::staticMetaObject;
    ASSERT_EQ(real.propertyCount() - real.propertyOffset(), stand.propertyCount() - stand.propertyOffset());
    for (int i = 0; i < real.propertyCount() - real.propertyOffset(); ++i) {
        const QMetaProperty a = real.property(real.propertyOffset() + i);
        const QMetaProperty b = stand.property(stand.propertyOffset() + i);
        EXPECT_STREQ(a.name(), b.name());
        EXPECT_EQ(a.metaType(), b.metaType()) << a.name();
        EXPECT_EQ(a.isConstant(), b.isConstant()) << a.name();
        EXPECT_EQ(a.isWritable(), b.isWritable()) << a.name();
        EXPECT_EQ(a.hasNotifySignal(), b.hasNotifySignal()) << a.name();
    }
    const auto publicMethods = [](const QMetaObject& meta) {
        QStringList methods;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.access() != QMetaMethod::Private) {
                methods << QString::fromLatin1(method.typeName()) + QLatin1Char(' ') +
                               QString::fromLatin1(method.methodSignature());
            }
        }
        return methods;
    };
    EXPECT_EQ(publicMethods(real), publicMethods(stand));
}

} // namespace
