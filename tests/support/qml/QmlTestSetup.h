// The setup of the Quick Test programs (QUICK_TEST_MAIN_WITH_SETUP). Before the application exists it
// gives the process temporary HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR folders and, with
// TW_GUI_XVFB=1, an Xvfb of its own (2560 x 1600) drawn through xcb and OpenGL. Once the application
// exists it maps the interface fonts as start-up does and registers the doubles of SystemProperties,
// SdlGamepadKeyNavigation, ComputerManager, ComputerModel, AppModel, TarnetTunnel and StreamMenu under the
// product's module names, beside the real StreamingPreferences, whose stored language's translation it
// installs as start-up does. Under Xvfb it runs the program's own QML registration instead;
// TW_GUI_REAL_SINGLETONS=1 adds SDL's x11 driver and attaches a virtual Xbox 360 pad that the tests press
// through "testSupport". Every engine gets the context properties "testSupport" (QmlTestSupport),
// "setupDriver" (SetupDialogDriver) and, when TW_REDUCE_UI_MOTION is "true" or "false", "reduceUiMotion".
#pragma once

#include <memory>
#include <QObject>
#include <QTemporaryDir>

class QQmlEngine;
class QmlTestSupport;
class SetupDialogDriver;
class ComputerManagerDouble;
class SdlGamepadKeyNavigationDouble;
class StreamMenuDouble;
class SystemPropertiesDouble;
class TarnetTunnelDouble;
class VirtualGamepad;
namespace twtest {
class XvfbDisplay;
}

class QmlTestSetup : public QObject {
    Q_OBJECT

  public:
    // With `productRegistration` the program's own QML registration answers in every case, as under
    // Xvfb: the live tests run against the real singletons.
    explicit QmlTestSetup(bool productRegistration = false);
    ~QmlTestSetup() override;

  public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

  private:
    QTemporaryDir home;
    std::unique_ptr<twtest::XvfbDisplay> display;
    bool realSingletons = false;
    bool productRegistration = false;
    std::unique_ptr<VirtualGamepad> gamepad;
    std::unique_ptr<SystemPropertiesDouble> systemProperties;
    std::unique_ptr<SdlGamepadKeyNavigationDouble> gamepadNavigation;
    std::unique_ptr<ComputerManagerDouble> computerManager;
    std::unique_ptr<TarnetTunnelDouble> tunnel;
    std::unique_ptr<StreamMenuDouble> streamMenu;
    std::unique_ptr<QmlTestSupport> support;
    std::unique_ptr<SetupDialogDriver> setupDriver;
};
