#pragma once
// The environment variables and SDL hints that start-up sets before the libraries that read them start,
// one function per step so that each can be run on its own.

#include <QByteArray>
#include <QString>

// Step 4: QML_DISK_CACHE_PATH becomes `cacheDirectory` (UTF-8) when it is unset or empty.
void setQmlDiskCachePath(const QString& cacheDirectory);

// Step 12: OpenGL ES becomes the default surface format's renderable type when FORCE_QT_GLES holds an
// integer other than 0.
void applyForcedGles();

// Every window's surface gets an alpha channel, so that the in-stream menu's transparent window and
// the opaque ones share EGL configurations: on Mesa's EGL, Qt Quick's contexts cannot be made current
// on a surface of another configuration (EGL_BAD_MATCH), and the menu would never be drawn.
void requestAlphaSurfaces();

// Step 13: the SDL hint SDL_VIDEO_X11_FORCE_EGL, QT_XCB_GL_INTEGRATION "xcb_egl" and QSG_RENDER_LOOP
// "basic".
void setEglVariables();

// Step 16: the hints that must precede SDL's initialisation.
void setHintsBeforeSdl();

// Step 17, after SDL started: the hints that follow initialisation, and SDL_VIDEO_WAYLAND_MODE_SCALING
// "aspect" unless XDG_CURRENT_DESKTOP contains "KDE".
void setHintsAfterSdl();

// Step 26's choice: SDL's video driver for the Qt platform `platformName` ("xcb" x11, "wayland*"
// wayland, "eglfs" and "linuxfb" kmsdrm); empty for any other platform, which leaves SDL_VIDEODRIVER
// alone.
QByteArray sdlVideoDriverFor(const QString& platformName);

// Step 30: QT_QUICK_CONTROLS_MATERIAL_THEME "System", and the accent, variant and primary colour when
// they are unset.
void setMaterialVariables();

// Step 27: SDL_VIDEO_WAYLAND_WMCLASS and SDL_VIDEO_X11_WMCLASS, the desktop file name.
void setWindowClassVariables(const char* desktopFileName);

// For the list action without a display (neither DISPLAY nor WAYLAND_DISPLAY): QT_QPA_PLATFORM
// "offscreen" and SDL_VIDEODRIVER "dummy", each unless it is set, so that the action runs over ssh.
void useHeadlessPlatformWithoutDisplay();
