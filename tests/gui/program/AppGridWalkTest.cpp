// The stream road of the real program on a desktop, as a user walks it against the whole test host:
// the paired host's card opens its app grid with the served box art, a tile starts the stream in its
// own window while the main window hides, the disconnect combination brings the grid back with the
// app still running, and the tile's Quit ends the app on the host; the card menu's connectivity test
// streams the host's desktop and reports, and a launch that the host refuses shows its error.
#include "PictureLikeness.h"
#include "ProgramDesktop.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace twtest {
namespace {

const QString kHost = QStringLiteral("127.0.0.41");
const QString kPin = QStringLiteral("4821");
// The app whose launch the host refuses.
const QString kRefusedApp = QStringLiteral("Unreleased Game");
// Rows of the grid, by name: "Desktop", the game, then the refused app.
const QString kGameTile = QStringLiteral("stackView.currentItem.itemAtIndex(1)");
const QString kRefusedTile = QStringLiteral("stackView.currentItem.itemAtIndex(2)");
// The host's clip: its generated test pattern (ffmpeg's testsrc2) of 320 x 180 at 60 fps, this long.
constexpr int kClipSeconds = 30;
const QSize kClipSize(320, 180);

// An expression for the object named `objectName` among the items and objects that `parent` holds.
QString namedChild(const QString& parent, const QString& objectName) {
    return QStringLiteral("(function () { const parent = %1; for (let i = 0; i < parent.data.length; i++) "
                          "if (parent.data[i].objectName === '%2') return parent.data[i]; "
                          "return null })()")
        .arg(parent, objectName);
}

// An expression for the named child item of the game's tile.
QString tileChild(const QString& objectName) {
    return namedChild(kGameTile, objectName);
}

// An expression for the entry named `objectName` of the menu that `menu` gives.
QString menuEntry(const QString& menu, const QString& objectName) {
    return QStringLiteral("(function () { const menu = %1; for (let i = 0; i < menu.count; i++) "
                          "if (menu.itemAt(i).objectName === '%2') return menu.itemAt(i); "
                          "return null })()")
        .arg(menu, objectName);
}

// The best structural similarity of `picture`, scaled to the clip's size, against each frame of the
// host's clip, by ffmpeg's ssim filter; -1 on a failure.
double bestClipSimilarity(const QImage& picture) {
    QTemporaryDir folder;
    const QString shot = folder.filePath(QStringLiteral("shot.png"));
    if (!picture.save(shot)) {
        return -1;
    }
    const QString clip = QStringLiteral("testsrc2=size=%1x%2:rate=60:duration=%3")
                             .arg(kClipSize.width())
                             .arg(kClipSize.height())
                             .arg(kClipSeconds);
    const QString compare =
        QStringLiteral("[0:v]scale=%1:%2:flags=area,format=yuv420p[shown];"
                       "[1:v]format=yuv420p[clip];[shown][clip]ssim=stats_file=-:shortest=1")
            .arg(kClipSize.width())
            .arg(kClipSize.height());
    QString output;
    ProgramDesktop::tool(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-hide_banner"), QStringLiteral("-loop"), QStringLiteral("1"),
                          QStringLiteral("-framerate"), QStringLiteral("60"), QStringLiteral("-i"), shot,
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), clip,
                          QStringLiteral("-lavfi"), compare, QStringLiteral("-f"), QStringLiteral("null"),
                          QStringLiteral("-")},
                         &output);
    double best = -1;
    QRegularExpressionMatchIterator frames =
        QRegularExpression(QStringLiteral("All:([0-9.]+)")).globalMatch(output);
    while (frames.hasNext()) {
        best = std::max(best, frames.next().captured(1).toDouble());
    }
    return best;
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

// The X window titled `title`, from the window manager's list, once it is there ("" after a minute).
QString windowTitled(ProgramDesktop& desktop, const QString& title) {
    const QDeadlineTimer mapped(60000);
    while (!mapped.hasExpired()) {
        QString windows;
        onDisplay(desktop, QStringLiteral("wmctrl"), {QStringLiteral("-l")}, &windows);
        for (const QString& line : windows.split(QLatin1Char('\n'))) {
            if (line.endsWith(title)) {
                return line.section(QLatin1Char(' '), 0, 0);
            }
        }
        QThread::msleep(100);
    }
    return {};
}

// Where the video of a clip of `clipSize` shows in the window `windowId`: the window's inside on the
// screen, the clip scaled into it with its aspect kept and centred; null on a failure.
QRect videoRectangle(ProgramDesktop& desktop, const QString& windowId, const QSize& clipSize) {
    QString output;
    if (!onDisplay(desktop, QStringLiteral("xdotool"),
                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                    QString::number(windowId.toULongLong(nullptr, 0))},
                   &output)) {
        return {};
    }
    QMap<QString, int> values;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    }
    const QRect window(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                       values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    if (window.isEmpty()) {
        return {};
    }
    const QSize video = clipSize.scaled(window.size(), Qt::KeepAspectRatio);
    return QRect(window.topLeft() +
                     QPoint((window.width() - video.width()) / 2, (window.height() - video.height()) / 2),
                 video);
}

// The screen's picture in `area`, by ffmpeg's x11grab; null on a failure.
QImage screenshot(ProgramDesktop& desktop, const QRect& area) {
    QTemporaryDir folder;
    const QString shot = folder.filePath(QStringLiteral("screen.png"));
    const QString display = desktop.runner().environment().value(QStringLiteral("DISPLAY"));
    ProgramDesktop::tool(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("x11grab"),
                          QStringLiteral("-video_size"),
                          QStringLiteral("%1x%2").arg(area.width()).arg(area.height()), QStringLiteral("-i"),
                          QStringLiteral("%1+%2,%3").arg(display).arg(area.x()).arg(area.y()),
                          QStringLiteral("-frames:v"), QStringLiteral("1"), shot});
    return QImage(shot);
}

TEST(AppGridWalk, CardToStreamAndBackThenTheAppQuitFromItsTile) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    HostProcess& host = desktop.startHost(kHost, {QStringLiteral("--pin"), kPin, QStringLiteral("--seconds"),
                                                  QString::number(kClipSeconds),
                                                  QStringLiteral("--refused-app"), kRefusedApp});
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

    // The statistics overlay off, so that the stream window shows only the video.
    QSettings(desktop.settingsFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("showperfoverlay"), false);
    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(
        probe.waitUntil(QStringLiteral("window.visible && window.active && stackView.currentItem.count === 1"
                                       " && stackView.currentItem.itemAtIndex(0).available")))
        << probe.error().toStdString();

    // The card opens the host's app grid, titled with its name.
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("stackView.currentItem.itemAtIndex(0)")));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("stackView.currentItem instanceof AppView && !stackView.busy"
                                               " && stackView.currentItem.count === 3")))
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
    const double similarity = pictureSsim(shown, expected);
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
    EXPECT_TRUE(probe.waitUntil(QStringLiteral("hintText.text === '串流菜单  ·  F12'"), 60000,
                                QStringLiteral("stackView.currentItem")))
        << probe.evaluate(QStringLiteral("hintText.text"), QStringLiteral("stackView.currentItem"))
               .toString()
               .toStdString();
    const QString streamTitle = hostName + QStringLiteral(" - Pebblecast");
    const QString streamWindow = windowTitled(desktop, streamTitle);
    ASSERT_FALSE(streamWindow.isEmpty()) << "no stream window named " << streamTitle.toStdString();
    // The host's clip in the window's video rectangle: a grab matches one of its frames. The first
    // grabs may come before the first picture.
    const QRect video = videoRectangle(desktop, streamWindow, kClipSize);
    ASSERT_FALSE(video.isNull());
    double pictureSimilarity = -1;
    QImage picture;
    const QDeadlineTimer showing(60000);
    while (pictureSimilarity < 0.95 && !showing.hasExpired()) {
        picture = screenshot(desktop, video);
        pictureSimilarity = std::max(pictureSimilarity, bestClipSimilarity(picture));
    }
    EXPECT_GE(pictureSimilarity, 0.95);
    if (pictureSimilarity < 0.95) {
        picture.save(QDir::temp().filePath(QStringLiteral("tw-app-grid-stream.png")));
    }
    QString ignored;
    onDisplay(desktop, QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), streamWindow},
              &ignored);

    // The in-stream menu over the stream, drawn by Qt Quick beside the SDL renderer, and closed again;
    // the stream that it has been open over must still end cleanly.
    ASSERT_TRUE(desktop.keys({QStringLiteral("F12")}));
    // The panel asks for the focus as it shows; the window manager gives it a moment later, and a key
    // sent before then still goes to the stream window.
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("streamMenuWindow.visible && streamMenuWindow.active"), 60000))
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
    ASSERT_TRUE(host.waitForCount(QStringLiteral("host: request cancel"), 1));

    // The card menu's connectivity test, from the device list: a stream of the host's desktop app, then
    // the report under the device's name, with the score and a figure on every metric line.
    ASSERT_TRUE(desktop.keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("stackView.currentItem instanceof PcView && !stackView.busy")))
        << probe.error().toStdString();
    const QString card = QStringLiteral("stackView.currentItem.itemAtIndex(0)");
    ASSERT_TRUE(desktop.clickItem(probe, namedChild(card, QStringLiteral("menuButton"))));
    const QString deviceMenu = namedChild(card, QStringLiteral("deviceMenu"));
    ASSERT_TRUE(probe.waitUntil(deviceMenu + QStringLiteral(".opened"))) << probe.error().toStdString();
    ASSERT_TRUE(desktop.clickItem(probe, menuEntry(deviceMenu, QStringLiteral("testEntry"))));
    const QString page = QStringLiteral("stackView.currentItem");
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("testConfirm.opened"), 60000, page))
        << probe.error().toStdString();
    const int launches = host.countInLog(QStringLiteral("host: request launch"));
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("testConfirm.standardButton(Dialog.Ok)"), page));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("stackView.currentItem instanceof StreamSegue"
                                               " && stackView.currentItem.diagnostic")))
        << probe.error().toStdString();
    ASSERT_TRUE(host.waitForCount(QStringLiteral("host: request launch"), launches + 1, 120000))
        << host.log().toStdString();
    const QString desktopLaunch =
        host.log()
            .section(QStringLiteral("host: request launch"), launches + 1, launches + 1)
            .section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(desktopLaunch.startsWith(QStringLiteral("(https)")) &&
                desktopLaunch.endsWith(QStringLiteral(" of app 1")))
        << "the launch of the host's \"Desktop\": " << desktopLaunch.toStdString();
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("!window.visible && window.activeStream !== null"), 120000))
        << probe.error().toStdString();
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("window.visible && diagnosticResult.opened"), 180000))
        << probe.error().toStdString() << host.log().toStdString();
    const QStringList report =
        probe.evaluate(QStringLiteral("diagnosticResult.resultText")).toString().split(QLatin1Char('\n'));
    ASSERT_GE(report.size(), 11) << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report[0], QStringLiteral("设备  ") + hostName);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^远程游戏评分  \\d+ / 100$")).match(report[1]).hasMatch())
        << report[1].toStdString();
    for (int line = 3; line <= 7; ++line) {
        EXPECT_FALSE(report[line].contains(QStringLiteral("—"))) << report[line].toStdString();
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^视频接收  [0-9]+\\.[0-9] FPS  ·  [0-9]+\\.[0-9] Mbps$"))
                    .match(report[4])
                    .hasMatch())
        << report[4].toStdString();
    EXPECT_EQ(report.size(), 11) << "no error after the report: "
                                 << report.join(QLatin1Char('\n')).toStdString();
    // The session quits the desktop app on the host.
    ASSERT_TRUE(host.waitForCount(QStringLiteral("host: request cancel"), 2, 120000))
        << host.log().toStdString();
    ASSERT_TRUE(
        desktop.clickItem(probe, QStringLiteral("diagnosticResult.footer.standardButton(Dialog.Ok)")));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral(
        "!diagnosticResult.visible && stackView.currentItem instanceof PcView && !stackView.busy")))
        << probe.error().toStdString();

    // A launch that the host refuses: its error over the app grid, once the grid knows that the desktop
    // app no longer runs.
    ASSERT_TRUE(desktop.clickItem(probe, card));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("stackView.currentItem instanceof AppView && !stackView.busy"
                                               " && stackView.currentItem.count === 3"
                                               " && stackView.currentItem.appModel.getRunningAppId() === 0"),
                                120000))
        << probe.error().toStdString();
    EXPECT_EQ(probe.evaluate(kRefusedTile + QStringLiteral(".Accessible.name")).toString(), kRefusedApp);
    ASSERT_TRUE(desktop.clickItem(probe, kRefusedTile));
    ASSERT_TRUE(
        probe.waitUntil(QStringLiteral("window.visible && streamSegueErrorDialog.opened"
                                       " && stackView.currentItem instanceof AppView && !stackView.busy"),
                        120000))
        << probe.error().toStdString() << host.log().toStdString();
    const QString refusal = probe.evaluate(QStringLiteral("streamSegueErrorDialog.text")).toString();
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Host returned error: "))) << refusal.toStdString();
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("streamSegueErrorDialog.standardButton(Dialog.Ok)")));
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("!streamSegueErrorDialog.visible")))
        << probe.error().toStdString();

    // The host reports its requests once the program has gone quiet: close the program (there is no
    // tray, so it ends).
    ASSERT_TRUE(desktop.requestClose(probe.windowId()));
    EXPECT_EQ(ProgramRunner::finish(*program).exitCode, 0);
    ASSERT_TRUE(host.waitForLog(QStringLiteral("the client quit the app"), 60000))
        << host.log().toStdString();
    const QStringList requests = host.log()
                                     .section(QStringLiteral("host: requests:"), 1)
                                     .section(QLatin1Char('\n'), 0, 0)
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                     .filter(QRegularExpression(QStringLiteral("^(launch|resume|cancel)")));
    EXPECT_EQ(requests, QStringList({QStringLiteral("launch(https)"), QStringLiteral("cancel(https)"),
                                     QStringLiteral("launch(https)"), QStringLiteral("cancel(https)"),
                                     QStringLiteral("launch(https)")}))
        << requests.join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace twtest
