// The real program under the desktop's light and dark GTK themes: screenshots of the empty welcome
// panel and of the device list with a card, written as PNGs into the build folder, and the canvas
// in the Theme's colour for each.
#include "ProgramDesktop.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QDir>

namespace twtest {
namespace {

struct ThemeCase {
    const char* name;
    bool dark;
    const char* canvas;
};

class ProgramThemeTest : public ::testing::TestWithParam<ThemeCase> {};

// A point of the page's background, right of the rail and below the header, clear of the panel and
// the cards: the stack's lower right corner.
QPoint canvasPoint(ProbeClient& probe) {
    const QRect window = probe.rect(QString());
    const QRect stack = probe.rect(QStringLiteral("stackView"));
    return stack.bottomRight() - window.topLeft() - QPoint(8, 8);
}

// Grabs the main window once `ready` holds, saves it as `<name>-<theme>.png` and returns it.
QImage screenshot(ProbeClient& probe, const QString& ready, const QString& name) {
    if (!probe.waitUntil(ready)) {
        ADD_FAILURE() << name.toStdString() << ": " << probe.error().toStdString();
        return {};
    }
    const QImage image = probe.grab();
    EXPECT_FALSE(image.isNull()) << probe.error().toStdString();
    QDir().mkpath(QStringLiteral(TW_PROGRAM_SCREENS));
    EXPECT_TRUE(image.save(QStringLiteral(TW_PROGRAM_SCREENS "/") + name + QStringLiteral(".png")));
    return image;
}

TEST_P(ProgramThemeTest, WelcomePanelAndDeviceListOnTheCanvas) {
    const ThemeCase& theme = GetParam();
    ProgramDesktop desktop({.dark = theme.dark});
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    const QString ready = QStringLiteral("window.visible && window.active && stackView.currentItem !== null");
    {
        auto program = desktop.start({});
        ProbeClient probe = desktop.probe(*program);
        const QImage welcome =
            screenshot(probe, ready + QStringLiteral(" && stackView.currentItem.count === 0"),
                       QStringLiteral("welcome-") + QLatin1String(theme.name));
        ASSERT_FALSE(welcome.isNull());
        EXPECT_EQ(welcome.pixelColor(canvasPoint(probe)).name(), QLatin1String(theme.canvas));
        ASSERT_TRUE(desktop.requestClose(probe.windowId()));
        EXPECT_EQ(ProgramRunner::finish(*program).exitCode, 0);
    }

    HostProcess& host = desktop.startHost(QStringLiteral("127.0.0.42"));
    ASSERT_TRUE(host.waitUntilReady()) << host.log().toStdString();
    EXPECT_EQ(desktop.run({QStringLiteral("list"), QStringLiteral("127.0.0.42")}).exitCode, 255);
    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    const QImage devices =
        screenshot(probe,
                   ready + QStringLiteral(" && stackView.currentItem.count === 1 && ") +
                       QStringLiteral("stackView.currentItem.itemAtIndex(0).stateText === \"待配对\""),
                   QStringLiteral("devices-") + QLatin1String(theme.name));
    ASSERT_FALSE(devices.isNull());
    EXPECT_EQ(devices.pixelColor(canvasPoint(probe)).name(), QLatin1String(theme.canvas));
    ASSERT_TRUE(desktop.requestClose(probe.windowId()));
    EXPECT_EQ(ProgramRunner::finish(*program).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(GtkThemes, ProgramThemeTest,
                         ::testing::Values(ThemeCase{"light", false, "#f6f7fa"},
                                           ThemeCase{"dark", true, "#17181b"}),
                         [](const ::testing::TestParamInfo<ThemeCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace twtest
