// The in-stream menu of the real program over a real stream from the whole test host, driven as a user
// drives it: F12 in the stream window opens the panel above the stream with the host's name, the route
// and the live figures; keys typed while it is open stay away from the host; a quality change
// reconnects on the same stream start page; full screen, the keep-above stacking, and "断开串流" with
// "确认断开" end the stream, leaving the app running or quitting it as the preference says. The panel
// is a window of its own: its items are read through the probe in its document (scope
// "streamMenuWindow") and clicked with xdotool at the rectangles the probe gives.
#include "ProgramDesktop.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <iostream>

namespace twtest {
namespace {

const QString kHost = QStringLiteral("127.0.0.43");
const QString kPin = QStringLiteral("5930");
const QString kPanelWindow = QStringLiteral("streamMenuWindow");
// The panel's frame, the first item of its window: expressions in its scope see the ids of the panel's
// own document ("panel", "applyButton", ...), which the main window's document does not.
const QString kPanel = QStringLiteral("streamMenuWindow.contentItem.children[0]");
const QString kGameTile = QStringLiteral("stackView.currentItem.itemAtIndex(1)");
// The display of ProgramDesktop.
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

// An expression, in the panel's scope, for its visible button labelled `text` (a segment's text or a
// BrandButton's label).
QString panelButton(const QString& text) {
    return QStringLiteral(
               "(function find(item) { if (!item.visible) return null; "
               "if (typeof item.clicked === 'function' && (item.label === '%1' || item.text === '%1')) "
               "return item; for (let i = 0; i < item.children.length; i++) { const found = "
               "find(item.children[i]); if (found) return found } return null })(panel.contentItem)")
        .arg(text);
}

// The value of the details page's row titled `title`.
QString detailValue(const QString& title) {
    return QStringLiteral("(function () { for (let i = 0; i < details.children.length; i++) "
                          "if (details.children[i].title === '%1') return details.children[i].value; "
                          "return null })()")
        .arg(title);
}

class StreamMenuProgramTest : public ::testing::Test {
  protected:
    // On a failure, the program's own log shows what it made of the steps.
    void TearDown() override {
        if (!HasFailure()) {
            return;
        }
        // Ended first: during a stream it writes its log from a queue.
        if (program && program->state() != QProcess::NotRunning) {
            program->terminate();
            program->waitForFinished(30000);
        }
        const QDir folder(desktop.runner().workingFolder());
        for (const QString& name :
             folder.entryList({QStringLiteral("Tidewatch-*.log")}, QDir::Files, QDir::Time)) {
            QFile log(folder.filePath(name));
            const QString kept = QDir::temp().filePath(QStringLiteral("tw-stream-menu-") + name);
            QFile::remove(kept);
            if (log.copy(kept) && log.open(QIODevice::ReadOnly)) {
                std::cout << "--- " << kept.toStdString() << ", its end:\n"
                          << log.readAll().right(20000).toStdString();
            }
        }
    }

    // Runs an X tool on the desktop's display to its end; true when it ended with 0. Its standard
    // output goes to `output`.
    bool onDisplay(const QString& program, const QStringList& arguments, QString* output = nullptr) {
        QProcess tool;
        tool.setProcessEnvironment(desktop.runner().environment());
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(program, arguments);
        if (!tool.waitForFinished(60000)) {
            tool.kill();
            tool.waitForFinished();
            return false;
        }
        if (output) {
            *output = QString::fromUtf8(tool.readAllStandardOutput());
        }
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // The X id of the stream window, by its title in the window manager's list; 0 when none shows
    // within a minute.
    quint64 streamWindow() {
        const QString title = hostName + QStringLiteral(" - Pebblecast");
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            QString windows;
            onDisplay(QStringLiteral("wmctrl"), {QStringLiteral("-l")}, &windows);
            // The newest window of that title: the list is in the order of mapping.
            quint64 found = 0;
            for (const QString& line : windows.split(QLatin1Char('\n'))) {
                if (line.endsWith(title)) {
                    found = line.section(QLatin1Char(' '), 0, 0).toULongLong(nullptr, 16);
                }
            }
            if (found != 0) {
                return found;
            }
            QThread::msleep(100);
        }
        return 0;
    }

    bool activate(quint64 windowId) {
        return onDisplay(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"),
                                                    QStringLiteral("0x%1").arg(windowId, 0, 16)});
    }

    // The window that has the input focus, as the window manager says.
    quint64 activeWindow() {
        QString root;
        onDisplay(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")},
                  &root);
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("0x[0-9a-f]+")).match(root);
        return id.hasMatch() ? id.captured(0).toULongLong(nullptr, 16) : 0;
    }

    bool waitForActive(quint64 windowId, int timeoutMs = 60000) {
        const QDeadlineTimer deadline(timeoutMs);
        while (activeWindow() != windowId) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(100);
        }
        return true;
    }

    testing::AssertionResult waitOnPanel(const QString& expression, int timeoutMs = 60000) {
        if (!probe->waitUntil(expression, timeoutMs, kPanel)) {
            return testing::AssertionFailure()
                   << "never true on the panel: " << expression.toStdString() << " "
                   << probe->error().toStdString() << " (shown, open, active: "
                   << onPanel(QStringLiteral("[panel.visible, StreamMenu.menuOpen, panel.active].join()"))
                          .toStdString()
                   << ")";
        }
        return testing::AssertionSuccess();
    }

    QString onPanel(const QString& expression) { return probe->evaluate(expression, kPanel).toString(); }

    // Focuses the stream window and waits until its keys reach the host: a Shift, harmless to the
    // game, pressed until the host reads one (a window that has just been mapped or made full screen
    // may not have taken the keyboard yet).
    testing::AssertionResult focusStream() {
        // Asked again until it holds: a new stream's window may still be mapping, or the last one's
        // still be listed.
        const QDeadlineTimer focused(60000);
        for (;;) {
            const quint64 stream = streamWindow();
            if (activate(stream) && waitForActive(stream, 2000)) {
                break;
            }
            if (focused.hasExpired()) {
                QString windows;
                onDisplay(QStringLiteral("wmctrl"), {QStringLiteral("-l")}, &windows);
                return testing::AssertionFailure()
                       << "the stream window 0x" << QString::number(stream, 16).toStdString()
                       << " does not take the focus from 0x"
                       << QString::number(activeWindow(), 16).toStdString() << "; windows:\n"
                       << windows.toStdString();
            }
        }
        const int seen = host->countInLog(QStringLiteral("host: key up "));
        const QDeadlineTimer deadline(60000);
        while (!host->waitForCount(QStringLiteral("host: key up "), seen + 1, 1000)) {
            if (deadline.hasExpired() || !desktop.keys({QStringLiteral("shift")})) {
                return testing::AssertionFailure() << "no key of the stream window reaches the host";
            }
        }
        return testing::AssertionSuccess();
    }

    // Keys sent to the stream window itself, whatever has the focus.
    testing::AssertionResult typeIntoStream(const QStringList& keys) {
        QString output;
        if (!onDisplay(QStringLiteral("xdotool"),
                       QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                                   QStringLiteral("--window"), QString::number(streamWindow())} +
                           keys,
                       &output)) {
            return testing::AssertionFailure() << "xdotool: " << output.toStdString();
        }
        return testing::AssertionSuccess();
    }

    // F12 in the stream window: the panel opens and takes the focus.
    testing::AssertionResult openPanel() {
        if (testing::AssertionResult focused = focusStream(); !focused) {
            return focused;
        }
        if (!desktop.keys({QStringLiteral("F12")})) {
            return testing::AssertionFailure() << "xdotool failed";
        }
        return waitOnPanel(QStringLiteral("panel.visible && StreamMenu.menuOpen && panel.active"));
    }

    testing::AssertionResult clickOnPanel(const QString& text) {
        if (!desktop.clickItem(*probe, panelButton(text), kPanel)) {
            return testing::AssertionFailure()
                   << "no button " << text.toStdString() << " to click " << probe->error().toStdString();
        }
        return testing::AssertionSuccess();
    }

    // Waits until the stream plays in its window, with the main window hidden; the stream window's id.
    quint64 waitForStream() {
        if (!probe->waitUntil(QStringLiteral("!window.visible && window.activeStream !== null"), 120000)) {
            ADD_FAILURE() << "no stream: " << probe->error().toStdString() << host->log().toStdString();
            return 0;
        }
        return streamWindow();
    }

    int storedSetting(const QString& key) {
        QSettings settings(desktop.settingsFile(), QSettings::IniFormat);
        return settings.value(key, -1).toInt();
    }

    ProgramDesktop desktop;
    HostProcess* host = nullptr;
    std::unique_ptr<QProcess> program;
    std::unique_ptr<ProbeClient> probe;
    QString hostName;
};

TEST_F(StreamMenuProgramTest, PanelOverARealStreamChangesQualityAndEndsTheStream) {
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    // Each launch or resume streams a clip of the mode it asks for, for two minutes.
    host = &desktop.startHost(kHost, {QStringLiteral("--pin"), kPin, QStringLiteral("--clip-from-mode"),
                                      QStringLiteral("--seconds"), QStringLiteral("120")});
    ASSERT_TRUE(host->waitUntilReady()) << host->log().toStdString();
    {
        // A small stream to begin with, so that 720p is a change.
        QSettings settings(desktop.settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("width"), 854);
        settings.setValue(QStringLiteral("height"), 480);
        settings.setValue(QStringLiteral("fps"), 60);
        settings.setValue(QStringLiteral("bitrate"), 3000);
    }

    // Paired through the program's own pair action, the PIN typed at the host.
    program = desktop.start({QStringLiteral("pair"), kHost, QStringLiteral("-pin"), kPin});
    probe = std::make_unique<ProbeClient>(desktop.runtimeFolder(), program->processId());
    ASSERT_TRUE(probe->waitUntil(QStringLiteral("pairCompleteDialog.opened"), 120000,
                                 QStringLiteral("stackView.get(0)")))
        << probe->error().toStdString() << host->log().toStdString();
    ASSERT_TRUE(desktop.keys({QStringLiteral("Return")}));
    ASSERT_EQ(ProgramRunner::finish(*program).exitCode, 0);

    // Its standard error closed, the program logs to a file in its working folder: nothing waits on a
    // pipe that the test does not read while it waits on the program, and a failure shows the log.
    program = desktop.runner().start(QStringLiteral(TW_PROGRAM), {}, true);
    probe = std::make_unique<ProbeClient>(desktop.runtimeFolder(), program->processId());
    ASSERT_TRUE(
        probe->waitUntil(QStringLiteral("window.visible && window.active && stackView.currentItem.count === 1"
                                        " && stackView.currentItem.itemAtIndex(0).available")))
        << probe->error().toStdString();
    ASSERT_TRUE(desktop.clickItem(*probe, QStringLiteral("stackView.currentItem.itemAtIndex(0)")));
    ASSERT_TRUE(probe->waitUntil(QStringLiteral("stackView.currentItem instanceof AppView && !stackView.busy"
                                                " && stackView.currentItem.count === 2")))
        << probe->error().toStdString();
    hostName = probe->evaluate(QStringLiteral("stackView.currentItem.objectName")).toString();
    ASSERT_FALSE(hostName.isEmpty());

    // 1. The game plays.
    ASSERT_TRUE(desktop.clickItem(*probe, kGameTile));
    ASSERT_TRUE(probe->waitUntil(QStringLiteral("stackView.currentItem instanceof StreamSegue")));
    const int streamDepth = probe->evaluate(QStringLiteral("stackView.depth")).toInt();
    quint64 stream = waitForStream();
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(host->waitForLog(QStringLiteral("host: request launch(https) mode 854x480x60")))
        << host->log().toStdString();

    // 2. F12 opens the panel above the stream, focused and centred, with the host's name, the route
    // and, once a second of frames has been counted, the live figures.
    ASSERT_TRUE(openPanel());
    const QRect panelRect = probe->rect(kPanelWindow);
    EXPECT_EQ(panelRect,
              QRect(qRound((kScreenWidth - 424) / 2.0), qRound((kScreenHeight - 484) / 2.0), 424, 484));
    EXPECT_EQ(onPanel(QStringLiteral("titleText.text")), hostName);
    EXPECT_TRUE(waitOnPanel(QStringLiteral("statusText.text.startsWith('IPv4 · 直接连接   ·   ') && "
                                           "/ ms   ·   [0-9.]+ FPS$/.test(statusText.text)")))
        << onPanel(QStringLiteral("statusText.text")).toStdString();
    ASSERT_TRUE(clickOnPanel(QStringLiteral("连接信息")));
    ASSERT_TRUE(waitOnPanel(QStringLiteral("page === 1")));
    EXPECT_TRUE(waitOnPanel(QStringLiteral("/^[0-9]+\\.[0-9] \\/ [0-9]+\\.[0-9] FPS$/.test(%1)")
                                .arg(detailValue(QStringLiteral("接收 / 渲染")))))
        << onPanel(detailValue(QStringLiteral("接收 / 渲染"))).toStdString();
    EXPECT_EQ(onPanel(detailValue(QStringLiteral("视频画面"))), QStringLiteral("854 × 480  ·  H.264"));
    EXPECT_EQ(onPanel(detailValue(QStringLiteral("实测 / 目标"))).section(QStringLiteral(" / "), 1),
              QStringLiteral("3.0 Mbps"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+ ms$"))
                    .match(onPanel(detailValue(QStringLiteral("往返延迟"))))
                    .hasMatch())
        << onPanel(detailValue(QStringLiteral("往返延迟"))).toStdString();

    // 3. A key typed into the stream window while the panel is open stays away from the host; F12 there
    // closes the menu again, the stream window has the focus back, and its next key reaches the host.
    // The keys go to the stream window itself, in order through its queue, so that the key is read
    // while the menu is still open.
    ASSERT_TRUE(typeIntoStream({QStringLiteral("a"), QStringLiteral("F12")}));
    ASSERT_TRUE(waitOnPanel(QStringLiteral("!panel.visible && !StreamMenu.menuOpen")));
    EXPECT_TRUE(waitForActive(streamWindow())) << "the stream window has the focus again";
    ASSERT_TRUE(typeIntoStream({QStringLiteral("b")}));
    ASSERT_TRUE(host->waitForLog(QStringLiteral("host: key up 0x8042"))) << host->log().toStdString();
    EXPECT_FALSE(host->log().contains(QStringLiteral("host: key down 0x8041"))) << host->log().toStdString();

    // The statistics overlay, on by the preference's default, reads so as the panel opens; its toggle
    // relabels at once and leaves the menu open.
    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(clickOnPanel(QStringLiteral("快捷控制")));
    ASSERT_TRUE(waitOnPanel(QStringLiteral("page === 2")));
    EXPECT_EQ(onPanel(QStringLiteral("statsButton.label")), QStringLiteral("性能统计  ·  已开启"));
    ASSERT_TRUE(clickOnPanel(QStringLiteral("性能统计  ·  已开启")));
    EXPECT_TRUE(waitOnPanel(QStringLiteral("!StreamMenu.statsOverlayEnabled && statsButton.label === "
                                           "'性能统计  ·  已关闭' && panel.visible")));
    ASSERT_TRUE(clickOnPanel(QStringLiteral("性能统计  ·  已关闭")));
    EXPECT_TRUE(waitOnPanel(QStringLiteral("StreamMenu.statsOverlayEnabled && panel.visible")));

    // 4. "720p", then "应用并重连": the menu closes and the session ends with the change pending.
    ASSERT_TRUE(clickOnPanel(QStringLiteral("画质与帧率")));
    ASSERT_TRUE(waitOnPanel(QStringLiteral("page === 0 && sizes.length === 5")));
    ASSERT_TRUE(clickOnPanel(QStringLiteral("720p")));
    ASSERT_TRUE(waitOnPanel(QStringLiteral("draftWidth === 1280 && draftHeight === 720 && dirty && "
                                           "applyButton.enabled")));
    ASSERT_TRUE(desktop.clickItem(*probe, QStringLiteral("applyButton"), kPanel));
    ASSERT_TRUE(waitOnPanel(QStringLiteral("!panel.visible && !StreamMenu.menuOpen")));

    // 5. The same start page shows the reconnection and starts the replacement, which resumes at
    // 1280 x 720 and plays; the settings then hold the new quality.
    EXPECT_TRUE(probe->waitUntil(
        QStringLiteral("window.visible && stackView.currentItem.stageText === '正在应用画质并重新连接…' && "
                       "stageLabel.visible"),
        60000, QStringLiteral("stackView.currentItem")))
        << probe->error().toStdString();
    ASSERT_TRUE(host->waitForLog(QStringLiteral("host: request resume(https) mode 1280x720x60"), 120000))
        << host->log().toStdString();
    stream = waitForStream();
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(probe->evaluate(QStringLiteral("stackView.depth")).toInt(), streamDepth) << "nothing popped";
    EXPECT_TRUE(probe->evaluate(QStringLiteral("stackView.currentItem instanceof StreamSegue")).toBool());
    EXPECT_FALSE(host->log().contains(QStringLiteral("host: request cancel"))) << "the app goes on running";
    const QDeadlineTimer saved(60000);
    while (storedSetting(QStringLiteral("width")) != 1280 && !saved.hasExpired()) {
        QThread::msleep(100);
    }
    EXPECT_EQ(storedSetting(QStringLiteral("width")), 1280);
    EXPECT_EQ(storedSetting(QStringLiteral("height")), 720);
    EXPECT_EQ(storedSetting(QStringLiteral("bitrate")), 3000);

    // The clip's frames arrive again, decoded at the new size.
    ASSERT_TRUE(openPanel());
    EXPECT_EQ(onPanel(QStringLiteral("titleText.text")), hostName);
    EXPECT_EQ(onPanel(QStringLiteral("panel.state.width + 'x' + panel.state.height")),
              QStringLiteral("1280x720"));
    ASSERT_TRUE(clickOnPanel(QStringLiteral("连接信息")));
    EXPECT_TRUE(
        waitOnPanel(detailValue(QStringLiteral("视频画面")) + QStringLiteral(" === '1280 × 720  ·  H.264'")))
        << onPanel(detailValue(QStringLiteral("视频画面"))).toStdString();
    EXPECT_TRUE(waitOnPanel(QStringLiteral("/^[0-9]+\\.[0-9] \\/ [0-9]+\\.[0-9] FPS$/.test(%1)")
                                .arg(detailValue(QStringLiteral("接收 / 渲染")))));

    // 6. "断开串流", then "确认断开" with the app left running: the stream ends and the grid comes back
    // with the app's running overlay.
    ASSERT_TRUE(clickOnPanel(QStringLiteral("快捷控制")));
    ASSERT_TRUE(clickOnPanel(QStringLiteral("断开串流")));
    ASSERT_TRUE(
        waitOnPanel(QStringLiteral("confirmQuit && quitConfirmation.text === '确认断开当前串流？' && "
                                   "applyButton.label === '确认断开' && leftButton.label === '取消'")));
    // Escape in the panel withdraws only the confirmation.
    ASSERT_TRUE(desktop.keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(waitOnPanel(QStringLiteral("!confirmQuit && panel.visible && quitButton.visible")));
    ASSERT_TRUE(clickOnPanel(QStringLiteral("断开串流")));
    ASSERT_TRUE(waitOnPanel(QStringLiteral("confirmQuit && applyButton.label === '确认断开'")));
    ASSERT_TRUE(desktop.clickItem(*probe, QStringLiteral("applyButton"), kPanel));
    ASSERT_TRUE(
        probe->waitUntil(QStringLiteral("window.visible && window.activeStream === null && "
                                        "stackView.currentItem instanceof AppView && !stackView.busy"),
                         120000))
        << probe->error().toStdString();
    EXPECT_FALSE(probe->evaluate(QStringLiteral("streamMenuWindow.visible")).toBool());
    const QString runningOverlay =
        QStringLiteral("(function () { const tile = %1; for (let i = 0; i < tile.children.length; i++) "
                       "if (tile.children[i].objectName === 'runningOverlay') return tile.children[i]; "
                       "return null })()")
            .arg(kGameTile);
    ASSERT_TRUE(probe->waitUntil(runningOverlay + QStringLiteral(".status === Loader.Ready"), 60000))
        << "the app runs on";
    EXPECT_FALSE(host->log().contains(QStringLiteral("host: request cancel")));

    // With the preference to quit the app after streaming: the overlay's Resume resumes the game, and the
    // same two clicks, under the confirmation that says so, end the stream and quit the app on the host.
    ASSERT_TRUE(probe->evaluate(QStringLiteral("StreamingPreferences.quitAppAfter = true")).toBool());
    ASSERT_TRUE(desktop.clickItem(*probe, runningOverlay + QStringLiteral(".item.children[0]")));
    ASSERT_NE(waitForStream(), 0u);
    ASSERT_TRUE(host->waitForLog(QStringLiteral("host: request resume(https) mode 1280x720x60")));
    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(clickOnPanel(QStringLiteral("快捷控制")));
    ASSERT_TRUE(clickOnPanel(QStringLiteral("断开串流")));
    ASSERT_TRUE(waitOnPanel(
        QStringLiteral("confirmQuit && quitConfirmation.text === '确认断开串流并退出远端应用？'")));
    ASSERT_TRUE(desktop.clickItem(*probe, QStringLiteral("applyButton"), kPanel));
    ASSERT_TRUE(host->waitForLog(QStringLiteral("host: request cancel"), 120000))
        << host->log().toStdString();
    ASSERT_TRUE(
        probe->waitUntil(QStringLiteral("window.visible && window.activeStream === null && "
                                        "stackView.currentItem instanceof AppView && !stackView.busy"),
                         120000))
        << probe->error().toStdString();

    // The close request of the program: without a tray it ends, and the host, quiet then, reports.
    ASSERT_TRUE(desktop.requestClose(probe->windowId()));
    EXPECT_EQ(ProgramRunner::finish(*program).exitCode, 0);
    EXPECT_TRUE(host->waitForLog(QStringLiteral("host: the client quit the app"), 120000))
        << host->log().toStdString();
}

} // namespace
} // namespace twtest
