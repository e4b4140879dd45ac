#include "StartupEnvironment.h"

#include <QSurfaceFormat>
#include <QtGlobal>

#include <SDL_hints.h>

namespace {

struct Hint {
    const char* name; // by name, since SDL 2.26's headers lack some of them
    const char* value;
};

constexpr Hint HINTS_BEFORE_SDL[] = {
    {"SDL_VIDEO_ALLOW_SCREENSAVER", "1"},
    {"SDL_KMSDRM_REQUIRE_DRM_MASTER", "0"},
    {"SDL_WINDOWS_USE_D3D9EX", "1"},
};

constexpr Hint HINTS_AFTER_SDL[] = {
    {"SDL_TIMER_RESOLUTION", "0"},
    {"SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS", "0"},
    {"SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0"},
    {"SDL_MOUSE_RELATIVE_SCALING", "0"},
    {"SDL_AUDIO_DEVICE_APP_NAME", "Tidewatch"},
    {"SDL_APP_NAME", "Tidewatch"},
    {"SDL_VIDEO_WAYLAND_EMULATE_MOUSE_WARP", "0"},
    {"SDL_INVALID_PARAM_CHECKS", "1"},
    {"SDL_WINDOWS_DETECT_DEVICE_HOTPLUG", "0"},
};

void setUnlessSet(const char* name, const char* value) {
    if (!qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
}

} // namespace

void setQmlDiskCachePath(const QString& cacheDirectory) {
    if (qEnvironmentVariableIsEmpty("QML_DISK_CACHE_PATH")) {
        qputenv("QML_DISK_CACHE_PATH", cacheDirectory.toUtf8());
    }
}

void applyForcedGles() {
    bool isInteger = false;
    const int value = qEnvironmentVariableIntValue("FORCE_QT_GLES", &isInteger);
    if (isInteger && value != 0) {
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setRenderableType(QSurfaceFormat::OpenGLES);
        QSurfaceFormat::setDefaultFormat(format);
    }
}

void requestAlphaSurfaces() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
}

void setEglVariables() {
    SDL_SetHint("SDL_VIDEO_X11_FORCE_EGL", "1");
    qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    qputenv("QSG_RENDER_LOOP", "basic");
}

void setHintsBeforeSdl() {
    for (const Hint& hint : HINTS_BEFORE_SDL) {
        SDL_SetHint(hint.name, hint.value);
    }
}

void setHintsAfterSdl() {
    for (const Hint& hint : HINTS_AFTER_SDL) {
        SDL_SetHint(hint.name, hint.value);
    }
    if (!qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"))) {
        SDL_SetHint("SDL_VIDEO_WAYLAND_MODE_SCALING", "aspect");
    }
}

QByteArray sdlVideoDriverFor(const QString& platformName) {
    if (platformName == QLatin1String("xcb")) {
        return QByteArrayLiteral("x11");
    }
    if (platformName.startsWith(QLatin1String("wayland"))) {
        return QByteArrayLiteral("wayland");
    }
    if (platformName == QLatin1String("eglfs") || platformName == QLatin1String("linuxfb")) {
        return QByteArrayLiteral("kmsdrm");
    }
    return QByteArray();
}

void setMaterialVariables() {
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "System");
    setUnlessSet("QT_QUICK_CONTROLS_MATERIAL_ACCENT", "Purple");
    setUnlessSet("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
    setUnlessSet("QT_QUICK_CONTROLS_MATERIAL_PRIMARY", "#3F51B5");
}

void setWindowClassVariables(const char* desktopFileName) {
    qputenv("SDL_VIDEO_WAYLAND_WMCLASS", desktopFileName);
    qputenv("SDL_VIDEO_X11_WMCLASS", desktopFileName);
}

void useHeadlessPlatformWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        setUnlessSet("QT_QPA_PLATFORM", "offscreen");
        setUnlessSet("SDL_VIDEODRIVER", "dummy");
    }
}
