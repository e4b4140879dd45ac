#pragma once

// What the interface may assume of this machine: facts fixed at construction (version, architecture,
// desktop environment) and facts that need SDL and a decoder probe (the displays with their
// resolutions and refresh rates, hardware decoding, HDR, the largest decodable size, joysticks without
// a mapping). The probe runs once, on a thread of its own, so that the main window appears at once;
// its results arrive later through the change signals. GUI thread only, except the probe thread.
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThread>

#include <SDL.h>

#include <functional>

class SystemProperties;

// Runs the decoder probe on the test window and hands the results back to the GUI thread.
class SystemPropertyQueryThread : public QThread {
    Q_OBJECT

  public:
    SystemPropertyQueryThread(SystemProperties* properties, SDL_Window* testWindow);

  protected:
    void run() override;

  private:
    SystemProperties* properties;
    SDL_Window* testWindow;
};

class SystemProperties : public QObject {
    Q_OBJECT

    Q_PROPERTY(bool isRunningWayland MEMBER isRunningWayland CONSTANT)
    Q_PROPERTY(bool isRunningXWayland MEMBER isRunningXWayland CONSTANT)
    Q_PROPERTY(bool isWow64 MEMBER isWow64 CONSTANT)
    Q_PROPERTY(bool isDarwin MEMBER isDarwin CONSTANT)
    Q_PROPERTY(QString friendlyNativeArchName MEMBER friendlyNativeArchName CONSTANT)
    Q_PROPERTY(bool hasDesktopEnvironment MEMBER hasDesktopEnvironment CONSTANT)
    Q_PROPERTY(bool hasBrowser MEMBER hasBrowser CONSTANT)
    Q_PROPERTY(bool hasDiscordIntegration MEMBER hasDiscordIntegration CONSTANT)
    Q_PROPERTY(bool usesMaterial3Theme MEMBER usesMaterial3Theme CONSTANT)
    Q_PROPERTY(QString versionString MEMBER versionString CONSTANT)
    Q_PROPERTY(bool hasHardwareAcceleration READ hasHardwareAcceleration WRITE setHasHardwareAcceleration
                   NOTIFY hasHardwareAccelerationChanged)
    Q_PROPERTY(bool rendererAlwaysFullScreen READ rendererAlwaysFullScreen WRITE setRendererAlwaysFullScreen
                   NOTIFY rendererAlwaysFullScreenChanged)
    Q_PROPERTY(QString unmappedGamepads READ unmappedGamepads WRITE setUnmappedGamepads NOTIFY
                   unmappedGamepadsChanged)
    Q_PROPERTY(QSize maximumResolution READ maximumResolution WRITE setMaximumResolution NOTIFY
                   maximumResolutionChanged)
    Q_PROPERTY(bool supportsHdr READ supportsHdr WRITE setSupportsHdr NOTIFY supportsHdrChanged)

  public:
    // Where refreshDisplays reads the displays: SDL's own lists unless a test installs others.
    struct DisplayModes {
        std::function<int()> displayCount;
        // The display's desktop mode; false: the display is left out.
        std::function<bool(int displayIndex, SDL_DisplayMode* mode)> desktopMode;
        std::function<QList<SDL_DisplayMode>(int displayIndex)> modes;
    };

    SystemProperties();
    // Waits, without a time limit, for the probe thread.
    ~SystemProperties() override;
    SystemProperties(const SystemProperties&) = delete;
    SystemProperties& operator=(const SystemProperties&) = delete;

    // The list entry at the index; an empty rectangle (width 0) outside the list.
    Q_INVOKABLE QRect getNativeResolution(int displayIndex);
    Q_INVOKABLE QRect getSafeAreaResolution(int displayIndex);
    // The list entry at the index; 0 outside the list.
    Q_INVOKABLE int getRefreshRate(int displayIndex);
    // Once per object: the unmapped joysticks (signalled inside the call when there are any), the
    // display lists, and the decoder probe on its thread. SDL video or test window failures are logged
    // and leave no thread, so that a later call tries again.
    Q_INVOKABLE void startAsyncLoad();
    // Blocks until the probe thread has finished; its results are applied later by the event loop.
    Q_INVOKABLE void waitForAsyncLoad();
    // Rebuilds the resolution and refresh-rate lists from the displays; over 8K a display adds its rate
    // but no resolutions.
    Q_INVOKABLE void refreshDisplays();

    // Null restores SDL's lists.
    void setDisplayModes(const DisplayModes* modes);

    // The property's text for a native architecture name: "x86", "x64", or the name in upper case.
    static QString friendlyArchName(const QString& nativeArch);
    // The Qt platform runs on Wayland itself, or on X11 under a Wayland compositor.
    static bool runningWayland(const QString& platformName);
    static bool runningXWayland(const QString& platformName, const QByteArray& waylandDisplay);
    // The rate shown for a display: the highest rate among the modes at the desktop size (the desktop
    // mode's own to start with); 58-62 becomes 60, 28-32 becomes 30, and an unknown 0 becomes 60.
    static int displayRefreshRate(const SDL_DisplayMode& desktop, const QList<SDL_DisplayMode>& modes);

    bool hasHardwareAcceleration() const { return hardwareAcceleration; }
    bool rendererAlwaysFullScreen() const { return alwaysFullScreen; }
    QString unmappedGamepads() const { return unmappedPads; }
    QSize maximumResolution() const { return maxResolution; }
    bool supportsHdr() const { return hdr; }
    // Each stores the value and signals only a change.
    void setHasHardwareAcceleration(bool value);
    void setRendererAlwaysFullScreen(bool value);
    void setUnmappedGamepads(const QString& value);
    void setMaximumResolution(const QSize& value);
    void setSupportsHdr(bool value);

  signals:
    void unmappedGamepadsChanged();
    void hasHardwareAccelerationChanged();
    void rendererAlwaysFullScreenChanged();
    void maximumResolutionChanged();
    void supportsHdrChanged();

  private slots:
    // The probe's results, on the GUI thread; then the test window and the video reference go.
    void updateDecoderProperties(bool hasHardwareAcceleration, bool rendererAlwaysFullScreen,
                                 QSize maximumResolution, bool supportsHdr);

  private:
    void releaseTestWindow();

    bool isRunningWayland = false;
    bool isRunningXWayland = false;
    bool isWow64 = false;
    bool isDarwin = false;
    QString friendlyNativeArchName;
    bool hasDesktopEnvironment = true;
    bool hasBrowser = true;
    bool hasDiscordIntegration = true;
    bool usesMaterial3Theme = false;
    QString versionString;

    bool hardwareAcceleration = true;
    bool alwaysFullScreen = false;
    QString unmappedPads;
    QSize maxResolution{0, 0};
    bool hdr = true;

    SystemPropertyQueryThread* queryThread = nullptr;
    SDL_Window* testWindow = nullptr;
    QList<QRect> nativeResolutions;
    QList<QRect> safeAreaResolutions;
    QList<int> refreshRates;
    DisplayModes displayModes;
};
