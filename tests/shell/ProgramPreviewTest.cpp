// A UI preview beside a normal instance of the program on a desktop (tests/gui/program/), each with a
// release server double of its own: both run their own windows (their single-instance guards differ),
// the normal instance's release query arrives while the preview has made none, and the preview keeps
// its settings under its own organisation.
#include "ProgramDesktop.h"
#include "ProgramRunner.h"
#include "ReleaseServer.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

namespace twtest {
namespace {

// The release query and page addresses of `server`, written into the settings of `organisation`.
void pointReleaseCheckAt(ProgramRunner& runner, const QString& organisation, const ReleaseServer& server) {
    QSettings settings(runner.environment().value(QStringLiteral("XDG_CONFIG_HOME")) + QLatin1Char('/') +
                           organisation + QStringLiteral("/Tidewatch.conf"),
                       QSettings::IniFormat);
    settings.setValue(QStringLiteral("updates/releaseQueryUrl"), QString::fromLatin1(server.queryUrl()));
    settings.setValue(QStringLiteral("updates/releaseWebUrl"), QStringLiteral("https://127.0.0.1/releases"));
    settings.sync();
}

TEST(ProgramPreviewTest, PreviewBesideANormalInstanceMakesNoReleaseQueryAndKeepsItsOwnSettings) {
    ProgramDesktop desktop({.portable = false});
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    ProgramRunner& runner = desktop.runner();
    ReleaseServer normalReleases;
    ReleaseServer previewReleases;
    pointReleaseCheckAt(runner, QStringLiteral("Tidewatch Game Streaming Project"), normalReleases);
    pointReleaseCheckAt(runner, QStringLiteral("Pebblecast UI Preview"), previewReleases);
    runner.environment().insert(QStringLiteral("PEBBLECAST_UI_PREVIEW"), QStringLiteral("1"));
    auto preview = desktop.start({});
    runner.environment().remove(QStringLiteral("PEBBLECAST_UI_PREVIEW"));
    ProbeClient previewProbe = desktop.probe(*preview);
    ASSERT_TRUE(previewProbe.waitUntil(QStringLiteral("window.visible")))
        << previewProbe.error().toStdString();

    // The normal start is not handed to the preview: it runs a window of its own.
    auto normal = desktop.start({});
    ProbeClient normalProbe = desktop.probe(*normal);
    ASSERT_TRUE(normalProbe.waitUntil(QStringLiteral("window.visible"))) << normalProbe.error().toStdString();

    // The children cannot trust the test CA (Qt takes its roots from the system's folders only): the
    // query's arrival is its TLS handshake.
    const QDeadlineTimer deadline(60000);
    while (normalReleases.handshakes() == 0 && !deadline.hasExpired()) {
        QThread::msleep(50);
    }
    EXPECT_EQ(normalReleases.handshakes(), 1);
    EXPECT_EQ(previewReleases.handshakes(), 0);
    ASSERT_EQ(preview->state(), QProcess::Running);
    ASSERT_EQ(normal->state(), QProcess::Running);

    preview->terminate();
    normal->terminate();
    EXPECT_EQ(ProgramRunner::finish(*preview).exitCode, 143);
    EXPECT_EQ(ProgramRunner::finish(*normal).exitCode, 143);
    // Each kept its client identity in its own organisation's settings.
    const QString config = runner.environment().value(QStringLiteral("XDG_CONFIG_HOME"));
    for (const char* organisation : {"Pebblecast UI Preview", "Tidewatch Game Streaming Project"}) {
        QSettings settings(config + QLatin1Char('/') + QLatin1String(organisation) +
                               QStringLiteral("/Tidewatch.conf"),
                           QSettings::IniFormat);
        EXPECT_FALSE(settings.allKeys().filter(QStringLiteral("uniqueid"), Qt::CaseInsensitive).isEmpty())
            << organisation << ": " << settings.allKeys().join(' ').toStdString();
    }
}

} // namespace
} // namespace twtest
