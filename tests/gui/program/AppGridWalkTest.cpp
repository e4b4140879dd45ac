// The stream road of the real program on a desktop, as a user walks it against the whole test host:
// the paired host's card opens its app grid with the served box art, a tile starts the stream in its
// own window while the main window hides, the disconnect combination brings the grid back with the
// app still running, and the tile's Quit ends the app on the host.
#include "ProgramDesktop.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace twtest {
namespace {

const QString kHost = QStringLiteral("127.0.0.41");
const QString kPin = QStringLiteral("4821");
// Rows of the grid, by name: "Desktop", then the game.
const QString kGameTile = QStringLiteral("stackView.currentItem.itemAtIndex(1)");

// An expression for the named child item of the game's tile.
QString tileChild(const QString& objectName) {
    return QStringLiteral("(function () { const tile = %1; for (let i = 0; i < tile.children.length; i++) "
                          "if (tile.children[i].objectName === '%2') return tile.children[i]; "
                          "return null })()")
        .arg(kGameTile, objectName);
}

// The structural similarity of two pictures of the same size, by ffmpeg's ssim filter; -1 on a failure.
double ssim(const QImage& first, const QImage& second) {
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("a.png"));
    const QString b = folder.filePath(QStringLiteral("b.png"));
    if (!first.save(a) || !second.save(b)) {
        return -1;
    }
    QString output;
    ProgramDesktop::tool(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-hide_banner"), QStringLiteral("-i"), a, QStringLiteral("-i"), b,
                          QStringLiteral("-lavfi"), QStringLiteral("ssim"), QStringLiteral("-f"),
                          QStringLiteral("null"), QStringLiteral("-")},
                         &output);
    const QRegularExpressionMatch all = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(output);
    return all.hasMatch() ? all.captured(1).toDouble() : -1;
}

// Runs an X tool on the desktop's display to its end; true when it ended with 0.
bool onDisplay(ProgramDesktop& desktop, const QString& program, const QStringList& arguments,
               QString* output) {
    QProcess tool;
    tool.setProcessEnvironment(desktop.runner().environment());
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    *output = QString::fromUtf8(tool.readAllStandardOutput());
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

TEST(AppGridWalk, CardToStreamAndBackThenTheAppQuitFromItsTile) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    HostProcess& host = desktop.startHost(kHost, {QStringLiteral("--pin"), kPin});
    ASSERT_TRUE(host.waitUntilReady()) << host.log().toStdString();
    // Paired through the program's own pair action: the host types the PIN that it is given, and Return
    // closes the completion dialog.
    {
        auto pairing = desktop.start({QStringLiteral("pair"), kHost, QStringLiteral("-pin"), kPin});
        ProbeClient pairProbe = desktop.probe(*pairing);
        ASSERT_TRUE(pairProbe.waitUntil(QStringLiteral("window.visible && window.active")))
            << pairProbe.error().toStdString();
        const QString page = QStringLiteral("stackView.get(0)");
        ASSERT_TRUE(pairProbe.waitUntil(QStringLiteral("pairCompleteDialog.opened || errorDialog.opened"),
                                        120000, page))
            << pairProbe.error().toStdString() << host.log().toStdString();
        ASSERT_TRUE(pairProbe.evaluate(QStringLiteral("pairCompleteDialog.opened"), page).toBool())
            << pairProbe.evaluate(QStringLiteral("errorDialog.text"), page).toString().toStdString();
        ASSERT_TRUE(desktop.keys({QStringLiteral("Return")}));
        const ProgramResult paired = ProgramRunner::finish(*pairing);
        ASSERT_EQ(paired.exitCode, 0) << paired.standardError.toStdString() << host.log().toStdString();
    }

    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(
        probe.waitUntil(QStringLiteral("window.visible && window.active && stackView.currentItem.count === 1"
                                       " && stackView.currentItem.itemAtIndex(0).available")))
        << probe.error().toStdString();

    // The card opens the host's app grid, titled with its name.
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("stackView.currentItem.itemAtIndex(0)")));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("stackView.currentItem instanceof AppView && !stackView.busy"
                                               " && stackView.currentItem.count === 2")))
        << probe.error().toStdString();
    const QString hostName = probe.evaluate(QStringLiteral("stackView.currentItem.objectName")).toString();
    EXPECT_FALSE(hostName.isEmpty());
    EXPECT_EQ(probe.evaluate(QStringLiteral("pageTitleLabel.text")).toString(), hostName);

    // The served box art replaces the placeholder, drawn at 200 x 267.
    const QString icon = tileChild(QStringLiteral("appIcon"));
    ASSERT_TRUE(probe.waitUntil(icon + QStringLiteral(".status === Image.Ready && !") + icon +
                                QStringLiteral(".isPlaceholder && ") + icon +
                                QStringLiteral(".source.toString().startsWith('file:')")))
        << probe.error().toStdString();
    const QString cached =
        QUrl(probe.evaluate(icon + QStringLiteral(".source.toString()")).toString()).toLocalFile();
    const QImage served(cached);
    ASSERT_FALSE(served.isNull()) << cached.toStdString();
    const QRect windowRect = probe.rect(QStringLiteral("window"));
    const QRect iconRect = probe.rect(icon);
    ASSERT_EQ(iconRect.size(), QSize(200, 267));
    const QImage shown = probe.grab().copy(iconRect.translated(-windowRect.topLeft()));
    const QImage expected = served.scaled(200, 267, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(shown.format());
    const double similarity = ssim(shown, expected);
    EXPECT_GE(similarity, 0.95);
    if (similarity < 0.95) {
        shown.save(QDir::temp().filePath(QStringLiteral("tw-app-grid-shown.png")));
        expected.save(QDir::temp().filePath(QStringLiteral("tw-app-grid-expected.png")));
    }

    // The game's tile starts the stream: the start page with its hint, then the stream window while the
    // main window hides.
    ASSERT_TRUE(desktop.clickItem(probe, kGameTile));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("stackView.currentItem instanceof StreamSegue")))
        << probe.error().toStdString();
    EXPECT_TRUE(
        probe.waitUntil(QStringLiteral("!toolBar.visible && stackView.currentItem.children.length > 0")))
        << "the header hides";
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("!window.visible && window.activeStream !== null"), 120000))
        << probe.error().toStdString() << host.log().toStdString();
    const QString streamTitle = hostName + QStringLiteral(" - Pebblecast");
    // Its window, by title, from the window manager's list.
    QString streamWindow;
    const QDeadlineTimer mapped(60000);
    while (streamWindow.isEmpty() && !mapped.hasExpired()) {
        QString windows;
        onDisplay(desktop, QStringLiteral("wmctrl"), {QStringLiteral("-l")}, &windows);
        for (const QString& line : windows.split(QLatin1Char('\n'))) {
            if (line.endsWith(streamTitle)) {
                streamWindow = line.section(QLatin1Char(' '), 0, 0);
            }
        }
        QThread::msleep(100);
    }
    ASSERT_FALSE(streamWindow.isEmpty()) << "no stream window named " << streamTitle.toStdString();
    QString ignored;
    onDisplay(desktop, QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), streamWindow},
              &ignored);

    // The in-stream menu over the stream, drawn by Qt Quick beside the SDL renderer, and closed again;
    // the stream that it has been open over must still end cleanly.
    ASSERT_TRUE(desktop.keys({QStringLiteral("F12")}));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("streamMenuWindow.visible"), 60000))
        << probe.error().toStdString();
    ASSERT_TRUE(desktop.keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("!streamMenuWindow.visible"), 60000))
        << probe.error().toStdString();
    onDisplay(desktop, QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), streamWindow},
              &ignored);

    // The disconnect combination: back on the grid, with the app still running there.
    ASSERT_TRUE(desktop.keys({QStringLiteral("ctrl+alt+shift+q")}));
    ASSERT_TRUE(
        probe.waitUntil(QStringLiteral("window.visible && window.activeStream === null"
                                       " && stackView.currentItem instanceof AppView && !stackView.busy"),
                        120000))
        << probe.error().toStdString();
    const QString overlay = tileChild(QStringLiteral("runningOverlay"));
    ASSERT_TRUE(probe.waitUntil(overlay + QStringLiteral(".status === Loader.Ready"), 60000))
        << "the running overlay " << probe.error().toStdString();

    // The overlay's Quit, then Yes: the quit page names the app, and the grid comes back without the
    // overlay once the host has quit it.
    const QString gameName = probe.evaluate(kGameTile + QStringLiteral(".Accessible.name")).toString();
    ASSERT_TRUE(desktop.clickItem(probe, overlay + QStringLiteral(".item.children[1]")));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("quitAppDialog.opened"), 60000,
                                QStringLiteral("stackView.currentItem")))
        << probe.error().toStdString();
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("quitAppDialog.standardButton(Dialog.Yes)"),
                                  QStringLiteral("stackView.currentItem")));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("stackView.currentItem instanceof QuitSegue")))
        << probe.error().toStdString();
    EXPECT_EQ(probe.evaluate(QStringLiteral("stackView.currentItem.stageText")).toString(),
              QStringLiteral("Quitting %1...").arg(gameName));
    ASSERT_TRUE(
        probe.waitUntil(QStringLiteral("stackView.currentItem instanceof AppView && !stackView.busy && ") +
                            overlay + QStringLiteral(".status === Loader.Null"),
                        120000))
        << probe.error().toStdString();
    // The host reports its requests once the program has gone quiet: close the program (there is no
    // tray, so it ends).
    ASSERT_TRUE(desktop.requestClose(probe.windowId()));
    EXPECT_EQ(ProgramRunner::finish(*program).exitCode, 0);
    ASSERT_TRUE(host.waitForLog(QStringLiteral("the client quit the app"), 60000))
        << host.log().toStdString();
    const QString requests =
        host.log().section(QStringLiteral("host: requests:"), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(requests.contains(QStringLiteral(" launch"))) << requests.toStdString();
    EXPECT_TRUE(requests.contains(QStringLiteral(" cancel"))) << requests.toStdString();
    EXPECT_LT(requests.indexOf(QStringLiteral(" launch")), requests.indexOf(QStringLiteral(" cancel")));
}

} // namespace
} // namespace twtest
