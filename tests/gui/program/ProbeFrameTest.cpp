// The probe's frame op on the real program: the frame that starts with a condition true is answered on
// the monotonic clock this process reads too, after what made the condition true; a condition that
// already holds is answered by a later frame, and a script error at once.
#include "ProgramDesktop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace twtest {
namespace {

double monotonicNow() {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

TEST(ProbeFrameTest, AnswersTheFrameThatStartsWithTheConditionTrue) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("window.visible && window.active")))
        << probe.error().toStdString();

    const QString dialogShown = QStringLiteral("quitConfirmationDialog.visible");
    ProbeClient frames = desktop.probe(*program);
    ASSERT_TRUE(frames.requestFrameAfter(dialogShown)) << frames.error().toStdString();
    // The request is served before the key: the probe answers requests in order.
    ASSERT_EQ(frames.evaluate(dialogShown), QJsonValue(false)) << frames.error().toStdString();
    const double beforeKey = monotonicNow();
    ASSERT_TRUE(desktop.keys({QStringLiteral("Escape")}));
    const QJsonObject shown = frames.frameAnswer();
    const double answered = monotonicNow();
    ASSERT_FALSE(shown.isEmpty()) << frames.error().toStdString();
    EXPECT_GT(shown.value(QStringLiteral("time")).toDouble(), beforeKey);
    EXPECT_LT(shown.value(QStringLiteral("time")).toDouble(), answered);
    EXPECT_GT(shown.value(QStringLiteral("frame")).toInt(), 1);

    ASSERT_TRUE(frames.requestFrameAfter(dialogShown)) << frames.error().toStdString();
    const QJsonObject again = frames.frameAnswer();
    ASSERT_FALSE(again.isEmpty()) << frames.error().toStdString();
    EXPECT_GT(again.value(QStringLiteral("frame")).toInt(), shown.value(QStringLiteral("frame")).toInt());
    EXPECT_GT(again.value(QStringLiteral("time")).toDouble(), answered);

    ASSERT_TRUE(frames.requestFrameAfter(QStringLiteral("noSuchItem.visible")));
    EXPECT_TRUE(frames.frameAnswer().isEmpty());
    EXPECT_TRUE(frames.error().contains(QStringLiteral("noSuchItem"))) << frames.error().toStdString();

    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("quitConfirmationDialog.standardButton(Dialog.Yes)")))
        << probe.error().toStdString();
    const ProgramResult ended = ProgramRunner::finish(*program);
    EXPECT_FALSE(ended.crashed);
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.toStdString();
}

} // namespace
} // namespace twtest
