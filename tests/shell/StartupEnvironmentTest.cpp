// The start-up steps that only set the environment, the surface format or SDL hints, in this process;
// and SDL's video subsystem started again for the driver of Qt's platform.
#include "startup/StartupEnvironment.h"
#include "startup/StartupSdl.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>
#include <QSurfaceFormat>

#include <SDL.h>

#include <optional>

namespace {

// Sets (or, for nullopt, unsets) a variable for one case.
void setVariable(const char* name, std::optional<const char*> value) {
    // Unset and empty are different inputs: nullopt removes the variable, while "" leaves it
    // present with no text.
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

// Unset and empty both take the given path, while /mine survives.
TEST(StartupEnvironmentTest, QmlCachePathReplacesOnlyAnEmptyValue) {
    const struct {
        std::optional<const char*> before;
        const char* after;
    } cases[] = {{std::nullopt, "/cache/qml"}, {"", "/cache/qml"}, {"/mine", "/mine"}};
    for (const auto& row : cases) {
        setVariable("QML_DISK_CACHE_PATH", row.before);
        setQmlDiskCachePath(QStringLiteral("/cache/qml"));
        EXPECT_EQ(qgetenv("QML_DISK_CACHE_PATH"), QByteArray(row.after));
    }
}

TEST(StartupEnvironmentTest, ForcedGlesNeedsAnIntegerOtherThanZero) {
    const struct {
        std::optional<const char*> value;
        bool gles;
    } cases[] = {{std::nullopt, false}, {"0", false}, {"abc", false}, {"1", true}};
    for (const auto& row : cases) {
        // The default format is process-wide, so it is reset for each row; otherwise a row after
        // one that chose OpenGL ES would still see it.
        QSurfaceFormat::setDefaultFormat(QSurfaceFormat());
        setVariable("FORCE_QT_GLES", row.value);
        applyForcedGles();
        // abc is no integer and counts like an unset variable, so only the row with 1 gives OpenGL
        // ES.
        EXPECT_EQ(QSurfaceFormat::defaultFormat().renderableType() == QSurfaceFormat::OpenGLES, row.gles)
            << row.value.value_or("unset");
    }
    qunsetenv("FORCE_QT_GLES");
    QSurfaceFormat::setDefaultFormat(QSurfaceFormat());
}

TEST(StartupEnvironmentTest, EglVariablesAndHints) {
    setEglVariables();
    EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("xcb_egl"));
    EXPECT_EQ(qgetenv("QSG_RENDER_LOOP"), QByteArray("basic"));
    // SDL hints can be set and read before SDL is initialised, so this case never starts it.
    EXPECT_STREQ(SDL_GetHint("SDL_VIDEO_X11_FORCE_EGL"), "1");
    setHintsBeforeSdl();
    EXPECT_STREQ(SDL_GetHint("SDL_KMSDRM_REQUIRE_DRM_MASTER"), "0");
    EXPECT_STREQ(SDL_GetHint("SDL_VIDEO_ALLOW_SCREENSAVER"), "1");
    EXPECT_STREQ(SDL_GetHint("SDL_WINDOWS_USE_D3D9EX"), "1");
}

TEST(StartupEnvironmentTest, WaylandScalingHintUnlessKde) {
    const struct {
        const char* desktop;
        const char* scaling;
    } cases[] = {{"GNOME", "aspect"}, {"KDE", nullptr}, {"ubuntu:KDE", nullptr}};
    for (const auto& row : cases) {
        // Without the reset, "aspect" from the GNOME row would still be set in the KDE rows, which
        // expect no hint.
        SDL_ResetHint("SDL_VIDEO_WAYLAND_MODE_SCALING");
        // The variable is a colon-separated list, so KDE has to be found in ubuntu:KDE as well.
        qputenv("XDG_CURRENT_DESKTOP", row.desktop);
        setHintsAfterSdl();
        const char* scaling = SDL_GetHint("SDL_VIDEO_WAYLAND_MODE_SCALING");
        // A std::string cannot be built from a null pointer, so a missing hint is compared as the
        // word unset.
        EXPECT_EQ(scaling == nullptr ? std::string("unset") : std::string(scaling),
                  row.scaling == nullptr ? std::string("unset") : std::string(row.scaling))
            << row.desktop;
        EXPECT_STREQ(SDL_GetHint("SDL_APP_NAME"), "Tidewatch");
        EXPECT_STREQ(SDL_GetHint("SDL_INVALID_PARAM_CHECKS"), "1");
    }
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// An empty result means no driver for that platform. The match is case-sensitive: xcb gives x11,
// Xcb gives nothing.
TEST(StartupEnvironmentTest, VideoDriverByQtPlatformName) {
    const struct {
        const char* platform;
        const char* driver;
    } cases[] = {{"xcb", "x11"},
                 {"wayland-egl", "wayland"},
                 {"wayland", "wayland"},
                 {"eglfs", "kmsdrm"},
                 {"linuxfb", "kmsdrm"},
                 {"offscreen", ""},
                 {"Xcb", ""},
                 {"windows", ""}};
    for (const auto& row : cases) {
        EXPECT_EQ(sdlVideoDriverFor(QLatin1String(row.platform)), QByteArray(row.driver)) << row.platform;
    }
}

TEST(StartupEnvironmentTest, MaterialVariablesKeepTheUsersOwn) {
    qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", "Teal");
    qunsetenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT");
    qunsetenv("QT_QUICK_CONTROLS_MATERIAL_PRIMARY");
    // The theme is the exception: a value already present is overwritten, so Dark becomes System,
    // while the accent Teal is kept and the two unset variables are filled in.
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    setMaterialVariables();
    EXPECT_EQ(qgetenv("QT_QUICK_CONTROLS_MATERIAL_THEME"), QByteArray("System"));
    EXPECT_EQ(qgetenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT"), QByteArray("Teal"));
    EXPECT_EQ(qgetenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT"), QByteArray("Dense"));
    EXPECT_EQ(qgetenv("QT_QUICK_CONTROLS_MATERIAL_PRIMARY"), QByteArray("#3F51B5"));
}

// Step 17 found the dummy driver; Qt runs on xcb, so step 26 restarts SDL's video on x11. A driver that
// cannot start (wayland without a compositor) leaves SDL on the driver it had.
TEST(StartupEnvironmentTest, VideoSubsystemFollowsTheChosenDriverOrKeepsItsOwn) {
    twtest::XvfbDisplay display;
    ASSERT_TRUE(display.running()) << display.error();
    // With this variable gone and the runtime folder pointed at a missing path further down, the
    // wayland driver has no compositor to connect to.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(startSdl(), 0);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");

    selectSdlVideoDriver(QStringLiteral("xcb"));
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    // The variable moves together with the driver, so a later start of SDL's video picks the same
    // one.
    EXPECT_EQ(qgetenv("SDL_VIDEODRIVER"), QByteArray("x11"));

    qputenv("XDG_RUNTIME_DIR", "/nonexistent-runtime");
    selectSdlVideoDriver(QStringLiteral("wayland-egl"));
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    // After the failed switch the variable has to name x11 again, not the wayland driver that was
    // tried.
    EXPECT_EQ(qgetenv("SDL_VIDEODRIVER"), QByteArray("x11"));

    // offscreen maps to no driver, so the running one stays untouched.
    selectSdlVideoDriver(QStringLiteral("offscreen"));
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    // Video stops before display goes out of scope, while the X server that the x11 driver is
    // connected to still runs.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
}

} // namespace
