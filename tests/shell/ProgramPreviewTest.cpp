// A UI preview beside a normal instance of the harness, each with a release server double of its own:
// both run (their single-instance guards differ), the normal instance's release query arrives while
// the preview has made none, and the preview keeps its settings under its own organisation.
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

const QString HARNESS = QStringLiteral(TW_SHELL_HARNESS);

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
    ProgramRunner runner(false);
    ReleaseServer normalReleases;
    ReleaseServer previewReleases;
    pointReleaseCheckAt(runner, QStringLiteral("Tidewatch Game Streaming Project"), normalReleases);
    pointReleaseCheckAt(runner, QStringLiteral("Pebblecast UI Preview"), previewReleases);
    runner.environment().insert(QStringLiteral("PEBBLECAST_UI_PREVIEW"), QStringLiteral("1"));
    auto preview = runner.start(HARNESS, {});
    runner.environment().remove(QStringLiteral("PEBBLECAST_UI_PREVIEW"));
    QString previewSeen;
    ASSERT_TRUE(ProgramRunner::waitForError(*preview, previewSeen, QStringLiteral("harness: closed")))
        << previewSeen.toStdString();

    auto normal = runner.start(HARNESS, {});
    QString normalSeen;
    ASSERT_TRUE(ProgramRunner::waitForError(*normal, normalSeen, QStringLiteral("harness: closed")))
        << normalSeen.toStdString();
    // The normal start was not handed to the preview: it runs its own window.
    EXPECT_FALSE(previewSeen.contains(QStringLiteral("harness: activated")));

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
