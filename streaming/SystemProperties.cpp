/*
 * Collects what the interface needs to know about the machine and publishes it through Qt
 * properties. Construction settles the facts that need no SDL; startAsyncLoad then creates a test
 * window, fills the display lists and starts the probe thread. That thread touches none of the
 * object's fields: it posts its results as a queued call, which runs on the object's own thread,
 * stores them and releases the window. The window pointer also stands for the SDL video reference
 * taken with it, so both are given up together, there or in the destructor.
 */
#include "SystemProperties.h"

#include "DisplayGeometry.h"
#include "EnvironmentSwitches.h"
#include "InputTranslator.h"
#include "Session.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QSysInfo>
#include <QVersionNumber>

namespace {

// Each side is checked by itself: 7680x4320 and a side of exactly 8192 pass, 10240x4320 does not.
constexpr int kMaxResolutionSide = 8192;

SystemProperties::DisplayModes sdlDisplayModes() {
    SystemProperties::DisplayModes modes;
    modes.displayCount = [] { return SDL_GetNumVideoDisplays(); };
    modes.desktopMode = [](int displayIndex, SDL_DisplayMode* mode) {
        SDL_Rect bounds;
        return DisplayGeometry::nativeDesktopMode(displayIndex, mode, &bounds);
    };
    modes.modes = [](int displayIndex) {
        QList<SDL_DisplayMode> list;
        const int count = SDL_GetNumDisplayModes(displayIndex);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode;
            // A mode SDL cannot read is left out, so the list may be shorter than count.
            if (SDL_GetDisplayMode(displayIndex, i, &mode) == 0) {
                list.append(mode);
            }
        }
        return list;
    };
    return modes;
}

} // namespace

// As a child of properties the thread object is deleted by the QObject base destructor, which runs
// after ~SystemProperties has waited; Qt aborts when a QThread is destroyed while it still runs.
SystemPropertyQueryThread::SystemPropertyQueryThread(SystemProperties* properties, SDL_Window* testWindow)
    : QThread(properties), properties(properties), testWindow(testWindow) {
    setObjectName(QStringLiteral("System Properties Async Query Thread"));
}

void SystemPropertyQueryThread::run() {
    // These starting values are what gets posted for a result the probe leaves unwritten.
    bool hasHardwareAcceleration = true;
    bool rendererAlwaysFullScreen = false;
    bool supportsHdr = true;
    QSize maximumResolution(0, 0);
    Session::probeDecoderCapabilities(testWindow, &hasHardwareAcceleration, &rendererAlwaysFullScreen,
                                      &supportsHdr, &maximumResolution);
    // The slot is looked up by name at run time, so the name and the argument types in their order
    // (bool, bool, QSize, bool) must match its declaration; the compiler does not check this.
    // Queued delivery keeps the fields and signals on the object's thread.
    QMetaObject::invokeMethod(properties, "updateDecoderProperties", Qt::QueuedConnection,
                              Q_ARG(bool, hasHardwareAcceleration), Q_ARG(bool, rendererAlwaysFullScreen),
                              Q_ARG(QSize, maximumResolution), Q_ARG(bool, supportsHdr));
}

SystemProperties::SystemProperties() : displayModes(sdlDisplayModes()) {
    versionString = QStringLiteral("2.3.7");
    hasDesktopEnvironment = detectDesktopEnvironment();
    isRunningWayland = runningWayland(QGuiApplication::platformName());
    isRunningXWayland = runningXWayland(QGuiApplication::platformName(), qgetenv("WAYLAND_DISPLAY"));
    usesMaterial3Theme = QLibraryInfo::version() >= QVersionNumber(6, 5, 0);
    // Qt reports the kernel's machine here, which is the native architecture also under a 32-bit build.
    const QString nativeArch = QSysInfo::currentCpuArchitecture();
    // An i386 build on an x86_64 kernel gives true; equal names give false.
    isWow64 = QSysInfo::buildCpuArchitecture() != nativeArch;
    friendlyNativeArchName = friendlyArchName(nativeArch);
    hasBrowser = hasDesktopEnvironment;
}

// The wait comes first because the probe may still be using the test window, which is destroyed
// below.
SystemProperties::~SystemProperties() {
    if (queryThread != nullptr) {
        queryThread->wait();
    }
    // The probe's results were never applied: the window and the video reference go here instead.
    releaseTestWindow();
}

QString SystemProperties::friendlyArchName(const QString& nativeArch) {
    if (nativeArch == QLatin1String("i386")) {
        return QStringLiteral("x86");
    }
    if (nativeArch == QLatin1String("x86_64")) {
        return QStringLiteral("x64");
    }
    return nativeArch.toUpper();
}

bool SystemProperties::runningWayland(const QString& platformName) {
    return platformName == QLatin1String("wayland");
}

bool SystemProperties::runningXWayland(const QString& platformName, const QByteArray& waylandDisplay) {
    // The xcb platform also fits a plain X11 session; the non-empty WAYLAND_DISPLAY tells the two
    // apart.
    return platformName == QLatin1String("xcb") && !waylandDisplay.isEmpty();
}

QRect SystemProperties::getNativeResolution(int displayIndex) {
    return nativeResolutions.value(displayIndex);
}

QRect SystemProperties::getSafeAreaResolution(int displayIndex) {
    return safeAreaResolutions.value(displayIndex);
}

int SystemProperties::getRefreshRate(int displayIndex) {
    return refreshRates.value(displayIndex, 0);
}

// queryThread doubles as the mark that loading has started: it is not reset, so later calls return
// at once even after the thread has finished.
void SystemProperties::startAsyncLoad() {
    if (queryThread != nullptr) {
        return;
    }
    setUnmappedGamepads(InputTranslator::unmappedGamepadsText());

    // On success this video reference outlives the function: the test window needs it, and
    // releaseTestWindow gives it back.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_VIDEO) failed: %s",
                     SDL_GetError());
        return;
    }
    testWindow = DisplayGeometry::createTestWindow();
    if (testWindow == nullptr) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Failed to create window for hardware decode test: %s",
                     SDL_GetError());
        // Without a window, releaseTestWindow would do nothing, so the reference is given back
        // here.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    refreshDisplays();

    queryThread = new SystemPropertyQueryThread(this, testWindow);
    queryThread->start();
}

void SystemProperties::waitForAsyncLoad() {
    if (queryThread != nullptr) {
        queryThread->wait();
    }
}

void SystemProperties::refreshDisplays() {
    // A reference of its own lets this run whether or not the test window exists. The lists are
    // cleared only after it succeeds, so a failure keeps the previous ones.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "SDL_InitSubSystem(SDL_INIT_VIDEO) failed: %s",
                     SDL_GetError());
        return;
    }
    nativeResolutions.clear();
    safeAreaResolutions.clear();
    refreshRates.clear();

    const int displays = displayModes.displayCount();
    for (int displayIndex = 0; displayIndex < displays; ++displayIndex) {
        SDL_DisplayMode desktop;
        if (!displayModes.desktopMode(displayIndex, &desktop)) {
            continue;
        }
        if (desktop.w > kMaxResolutionSide || desktop.h > kMaxResolutionSide) {
            SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Skipping resolution over 8K: %dx%d", desktop.w,
                        desktop.h);
        } else {
            nativeResolutions.append(QRect(0, 0, desktop.w, desktop.h));
            safeAreaResolutions.append(QRect(0, 0, desktop.w, desktop.h));
        }
        refreshRates.append(displayRefreshRate(desktop, displayModes.modes(displayIndex)));
    }

    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A 1920x1080 desktop at 60 Hz with a 144 Hz mode of the same size gives 144; a 165 Hz mode at
// 1280x720 is ignored. A lone 59 gives 60.
int SystemProperties::displayRefreshRate(const SDL_DisplayMode& desktop,
                                         const QList<SDL_DisplayMode>& modes) {
    int rate = desktop.refresh_rate;
    for (const SDL_DisplayMode& mode : modes) {
        if (mode.w == desktop.w && mode.h == desktop.h && mode.refresh_rate > rate) {
            rate = mode.refresh_rate;
        }
    }
    if (rate >= 58 && rate <= 62) {
        return 60;
    }
    if (rate >= 28 && rate <= 32) {
        return 30;
    }
    // SDL reports 0 when the server does not know the rate (Xvfb among them).
    return rate > 0 ? rate : 60;
}

void SystemProperties::setDisplayModes(const DisplayModes* modes) {
    displayModes = modes != nullptr ? *modes : sdlDisplayModes();
}

void SystemProperties::setHasHardwareAcceleration(bool value) {
    if (hardwareAcceleration != value) {
        hardwareAcceleration = value;
        emit hasHardwareAccelerationChanged();
    }
}

void SystemProperties::setRendererAlwaysFullScreen(bool value) {
    if (alwaysFullScreen != value) {
        alwaysFullScreen = value;
        emit rendererAlwaysFullScreenChanged();
    }
}

void SystemProperties::setUnmappedGamepads(const QString& value) {
    if (unmappedPads != value) {
        unmappedPads = value;
        emit unmappedGamepadsChanged();
    }
}

void SystemProperties::setMaximumResolution(const QSize& value) {
    if (maxResolution != value) {
        maxResolution = value;
        emit maximumResolutionChanged();
    }
}

void SystemProperties::setSupportsHdr(bool value) {
    if (hdr != value) {
        hdr = value;
        emit supportsHdrChanged();
    }
}

// The thread posts this call after the probe has returned, so the window is no longer in use when
// it is destroyed at the end.
void SystemProperties::updateDecoderProperties(bool hasHardwareAcceleration, bool rendererAlwaysFullScreen,
                                               QSize maximumResolution, bool supportsHdr) {
    setHasHardwareAcceleration(hasHardwareAcceleration);
    setRendererAlwaysFullScreen(rendererAlwaysFullScreen);
    setMaximumResolution(maximumResolution);
    setSupportsHdr(supportsHdr);
    releaseTestWindow();
}

// The null check makes a second call do nothing, so the destructor can call this after the results
// were applied without quitting SDL video twice.
void SystemProperties::releaseTestWindow() {
    if (testWindow != nullptr) {
        SDL_DestroyWindow(testWindow);
        testWindow = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}
