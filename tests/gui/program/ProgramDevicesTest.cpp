// The device list of the real program against the whole test host: a host added by address pairs
// through the PIN dialog, the PIN entered at the host's web interface as a person at the host would,
// and, started again, the paired host is polled while the window is active.
#include "ProgramDesktop.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace twtest {
namespace {

const QString HOST_ADDRESS = QStringLiteral("127.0.0.41");
const QString WEB_PASSWORD = QStringLiteral("host-admin");
const QString PAGE = QStringLiteral("stackView.currentItem");
const QString FIRST_CARD = QStringLiteral("stackView.currentItem.itemAtIndex(0)");

TEST(ProgramDevicesTest, HostAddedByAddressPairsByPinAndIsPolledWhileTheWindowIsActive) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    HostProcess& host = desktop.startHost(HOST_ADDRESS, {QStringLiteral("--web-password"), WEB_PASSWORD});
    ASSERT_TRUE(host.waitUntilReady()) << host.log().toStdString();

    // Not paired: the list action ends with 255 and keeps the host.
    const ProgramResult listed = desktop.run({QStringLiteral("list"), HOST_ADDRESS});
    EXPECT_EQ(listed.exitCode, 255) << listed.standardError.toStdString();

    {
        auto program = desktop.start({});
        ProbeClient probe = desktop.probe(*program);
        ASSERT_TRUE(probe.waitUntil(QStringLiteral("window.visible && window.active")))
            << probe.error().toStdString();
        ASSERT_TRUE(probe.waitUntil(
            QStringLiteral("%1.count === 1 && %2.stateText === \"待配对\"").arg(PAGE, FIRST_CARD)))
            << probe.error().toStdString() << " "
            << probe.evaluate(FIRST_CARD + QStringLiteral(".stateText")).toString().toStdString();

        // The arrow keys reach the card, and Return opens it: the PIN dialog.
        ASSERT_TRUE(desktop.keys({QStringLiteral("Down")}));
        ASSERT_TRUE(probe.waitUntil(FIRST_CARD + QStringLiteral(".activeFocus")))
            << probe.error().toStdString();
        ASSERT_TRUE(desktop.keys({QStringLiteral("Return")}));
        ASSERT_TRUE(probe.waitUntil(QStringLiteral("pairing.opened"), 60000, PAGE))
            << probe.error().toStdString();
        const QString text = probe.evaluate(QStringLiteral("pairing.text"), PAGE).toString();
        const QRegularExpressionMatch pin = QRegularExpression(QStringLiteral("PIN (\\d{4})。$")).match(text);
        ASSERT_TRUE(pin.hasMatch()) << text.toStdString();

        ASSERT_TRUE(host.approvePin(pin.captured(1), WEB_PASSWORD)) << host.log().toStdString();
        EXPECT_TRUE(probe.waitUntil(QStringLiteral("!pairing.visible"), 60000, PAGE))
            << probe.error().toStdString();
        EXPECT_TRUE(probe.waitUntil(FIRST_CARD + QStringLiteral(".stateText === \"在线\"")))
            << probe.error().toStdString();
        ASSERT_TRUE(host.waitForLog(QStringLiteral("host: pairing stage 5 (https)")))
            << host.log().toStdString();
        for (int stage = 1; stage <= 5; ++stage) {
            EXPECT_EQ(host.countInLog(QStringLiteral("host: pairing stage %1 ").arg(stage)), 1) << stage;
        }

        ASSERT_TRUE(desktop.requestClose(probe.windowId()));
        EXPECT_EQ(ProgramRunner::finish(*program).exitCode, 0);
    }

    // Started again with the host paired: the window's title and size on the 1600 x 1000 screen, the
    // card online with its apps, and the host polled while the window is active.
    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("window.visible && window.active")))
        << probe.error().toStdString();
    EXPECT_EQ(probe.evaluate(QStringLiteral("window.title")),
              QJsonValue(QStringLiteral("Quillfern 青帆 · 主控端")));
    EXPECT_EQ(probe.evaluate(QStringLiteral("window.width + 'x' + window.height")),
              QJsonValue(QStringLiteral("1280x800")));
    EXPECT_EQ(probe.evaluate(QStringLiteral("window.screen.width + 'x' + window.screen.height")),
              QJsonValue(QStringLiteral("1600x1000")));
    const QRect frame = probe.rect(QString());
    EXPECT_EQ(frame.size(), QSize(1280, 800));
    EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(frame)) << frame.x() << "," << frame.y();
    EXPECT_TRUE(probe.waitUntil(FIRST_CARD + QStringLiteral(".stateText === \"在线\" && ") + FIRST_CARD +
                                QStringLiteral(".routeText === \"桌面与应用\"")))
        << probe.error().toStdString();
    const int polls = host.countInLog(QStringLiteral("host: request serverinfo"));
    EXPECT_TRUE(host.waitForCount(QStringLiteral("host: request serverinfo"), polls + 2))
        << host.log().toStdString();
    EXPECT_EQ(probe.evaluate(QStringLiteral("window.active && pollingActive")), QJsonValue(true));

    ASSERT_TRUE(desktop.requestClose(probe.windowId()));
    EXPECT_EQ(ProgramRunner::finish(*program).exitCode, 0);
}

} // namespace
} // namespace twtest
