// tw_gui_walk: the whole product walked as a user walks it. On a desktop of its own (Xvfb with openbox,
// the GTK theme light or --dark) it starts the whole test host (tw_testhost_demo --api with its web
// interface) on --address, adds the host by address with "tidewatch list", starts the unmodified
// `tidewatch` with the probe loaded, and goes from the device list through pairing, the app grid, a
// stream with the in-stream menu, the app's quit, the preferences and the quit question to the window's
// close, pressing every key and click with xdotool and reading the screen through the probe. Every page
// it passes lands as a PNG in --out (see WalkAlbum.h), with the host's log as "host.log" and, once the
// program has ended, what it wrote to standard error as "program.log". It ends with 0
// when every step showed what it should, and with 1 at the first that did not, saying which.
#include "GuiWalk.h"
#include "ProgramDesktop.h"
#include "WalkAlbum.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

using twtest::ProbeClient;
using twtest::ProgramDesktop;

constexpr const char* kUsage = "usage: tw_gui_walk --out <folder> [--dark] [--address 127.0.0.x]\n";
const QString kWebPassword = QStringLiteral("walk-admin");
const QString kPage = QStringLiteral("stackView.currentItem");
const QString kFirstCard = QStringLiteral("stackView.currentItem.itemAtIndex(0)");
// Rows of the grid, by name: "Desktop", then the game.
constexpr int kGameRow = 1;
const twtest::GeneratedClipShape& kClip = twdemo::kWalkClip;
constexpr int kLongWaitMs = 120000;
constexpr bool kDimmed = true;

// An expression for the tile of the grid's row `row`.
QString tile(int row) {
    return QStringLiteral("stackView.currentItem.itemAtIndex(%1)").arg(row);
}

// An expression for the named child item of a row's tile (the game's by default).
QString tileChild(const QString& objectName, int row = kGameRow) {
    return QStringLiteral("(function () { const tile = %1; for (let i = 0; i < tile.children.length; i++) "
                          "if (tile.children[i].objectName === '%2') return tile.children[i]; "
                          "return null })()")
        .arg(tile(row), objectName);
}

// An expression for the visible item under `root` whose label or text is `text`.
QString itemLabelled(const QString& root, const QString& text) {
    return QStringLiteral(
               "(function find(item) { if (!item || !item.visible) return null; "
               "if (item.label === '%2' || item.text === '%2') return item; "
               "for (let i = 0; i < item.children.length; i++) { const found = find(item.children[i]); "
               "if (found) return found } return null })(%1)")
        .arg(root, text);
}

// An expression for the item under `root` whose objectName is `name`.
QString itemNamed(const QString& root, const QString& name) {
    return QStringLiteral(
               "(function find(item) { if (!item) return null; if (item.objectName === '%2') return item; "
               "for (let i = 0; i < item.children.length; i++) { const found = find(item.children[i]); "
               "if (found) return found } return null })(%1)")
        .arg(root, name);
}

class Walk {
  public:
    Walk(const QString& folder, bool dark, const QString& address)
        : desktop({.dark = dark}), album(folder), address(address) {}

    int run() {
        const bool walked = desktop.ready() ? walk() : fail(desktop.error());
        if (host) {
            album.write(QStringLiteral("host.log"), host->log().toUtf8());
        }
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished();
        }
        return walked ? 0 : 1;
    }

  private:
    bool walk() {
        return addTheHost() && pairOnTheCard() && openTheAppGrid() && streamTheGame() &&
               disconnectByTheMenu() && quitTheApp() && visitThePreferences() && importFromTheDeviceList() &&
               declineTheQuitQuestion() && closeTheWindow();
    }

    // "tidewatch list" adds the unpaired host (and ends with 255), then the device list shows its card.
    bool addTheHost() {
        step = QStringLiteral("the host added by address");
        host = &desktop.startHost(address,
                                  {QStringLiteral("--web-password"), kWebPassword, QStringLiteral("--fps"),
                                   QString::number(kClip.fps), QStringLiteral("--seconds"),
                                   QString::number(kClip.frames / kClip.fps)});
        if (!host->waitUntilReady()) {
            return fail(QStringLiteral("the test host did not start: ") + host->log());
        }
        const twtest::ProgramResult listed = desktop.run({QStringLiteral("list"), address});
        if (listed.exitCode != 255) {
            return fail(QStringLiteral("tidewatch list ended with %1: %2")
                            .arg(listed.exitCode)
                            .arg(listed.standardError));
        }
        step = QStringLiteral("the device list");
        program = desktop.start({});
        probe = std::make_unique<ProbeClient>(desktop.runtimeFolder(), program->processId());
        return waitFor(QStringLiteral(
                           "window.visible && window.active && %1.count === 1 && %2.stateText === \"待配对\"")
                           .arg(kPage, kFirstCard)) &&
               shootMain(QStringLiteral("devices"));
    }

    // Return on the card: the PIN dialog; its PIN typed at the host's web interface; the card online.
    bool pairOnTheCard() {
        step = QStringLiteral("the PIN dialog");
        if (!keys({QStringLiteral("Down")}) || !waitFor(kFirstCard + QStringLiteral(".activeFocus")) ||
            !keys({QStringLiteral("Return")}) || !waitFor(QStringLiteral("pairing.opened"), kPage)) {
            return false;
        }
        const QString text = probe->evaluate(QStringLiteral("pairing.text"), kPage).toString();
        const QRegularExpressionMatch pin = QRegularExpression(QStringLiteral("PIN (\\d{4})。$")).match(text);
        if (!pin.hasMatch()) {
            return fail(QStringLiteral("no PIN in \"%1\"").arg(text));
        }
        if (!shootMain(QStringLiteral("pin-dialog"), {}, kDimmed)) {
            return false;
        }
        step = QStringLiteral("the PIN typed at the host");
        if (!host->approvePin(pin.captured(1), kWebPassword)) {
            return fail(QStringLiteral("the host's web interface did not take the PIN: ") + host->log());
        }
        step = QStringLiteral("the paired card");
        return waitFor(QStringLiteral("!pairing.visible"), kPage) &&
               waitFor(kFirstCard + QStringLiteral(".stateText === \"在线\"")) &&
               shootMain(QStringLiteral("paired"));
    }

    // Return on the card: the app grid, where the served box art replaces the placeholder.
    bool openTheAppGrid() {
        step = QStringLiteral("the app grid");
        if (!waitFor(kFirstCard + QStringLiteral(".activeFocus")) || !keys({QStringLiteral("Return")}) ||
            !waitFor(QStringLiteral("stackView.currentItem instanceof AppView && !stackView.busy && "
                                    "stackView.currentItem.count === 2"))) {
            return false;
        }
        hostName = probe->evaluate(QStringLiteral("stackView.currentItem.objectName")).toString();
        for (int row = 0; row < 2; ++row) {
            if (!showsServedBoxArt(tileChild(QStringLiteral("appIcon"), row))) {
                return false;
            }
        }
        return shootMain(QStringLiteral("app-grid"));
    }

    // Whether the tile's image, once the served box art has replaced the placeholder, shows that picture.
    bool showsServedBoxArt(const QString& icon) {
        if (!waitFor(icon + QStringLiteral(".status === Image.Ready && !") + icon +
                     QStringLiteral(".isPlaceholder && ") + icon +
                     QStringLiteral(".source.toString().startsWith('file:')"))) {
            return false;
        }
        const QImage served(
            QUrl(probe->evaluate(icon + QStringLiteral(".source.toString()")).toString()).toLocalFile());
        const QRect windowRect = probe->rect(QString());
        const QRect iconRect = probe->rect(icon);
        if (served.isNull() || iconRect.isEmpty()) {
            return fail(QStringLiteral("no box art to compare"));
        }
        const QImage shown = probe->grab().copy(iconRect.translated(-windowRect.topLeft()));
        const QImage expected =
            served.scaled(iconRect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(shown.format());
        const double similarity = twtest::pictureSsim(shown, expected);
        return similarity >= 0.95 ||
               fail(QStringLiteral("the tile's box art is not the served picture (SSIM %1)").arg(similarity));
    }

    // Return on the game: the stream start page, then the stream window with the clip while the main
    // window hides.
    bool streamTheGame() {
        step = QStringLiteral("the stream start page");
        // The grid starts without a current tile: the arrow keys make the game's tile current.
        const QString grid = QStringLiteral("stackView.currentItem");
        for (int presses = 0;
             presses < 3 && probe->evaluate(grid + QStringLiteral(".currentIndex")) != QJsonValue(kGameRow);
             ++presses) {
            const QJsonValue before = probe->evaluate(grid + QStringLiteral(".currentIndex"));
            if (!keys({QStringLiteral("Right")}) ||
                !waitFor(QStringLiteral("%1.currentIndex !== %2").arg(grid).arg(before.toInt()))) {
                return false;
            }
        }
        if (!waitFor(QStringLiteral("%1.currentIndex === %2 && %1.currentItem.activeFocus")
                         .arg(grid)
                         .arg(kGameRow)) ||
            !keys({QStringLiteral("Return")}) ||
            !waitFor(QStringLiteral("stackView.currentItem instanceof StreamSegue"))) {
            return false;
        }
        // The page stays only until the stream window opens: taken once it has come in and the header
        // has gone, if it still shows then.
        probe->waitUntil(QStringLiteral("!stackView.busy && !toolBar.visible || !window.visible"));
        const QImage start = probe->grab();
        if (probe->evaluate(QStringLiteral(
                "window.visible && stackView.currentItem instanceof StreamSegue")) == QJsonValue(true) &&
            !shootMain(QStringLiteral("stream-start"), start)) {
            return false;
        }
        step = QStringLiteral("the stream window, the main window hidden");
        if (!waitFor(QStringLiteral("!window.visible && window.activeStream !== null"), {}, kLongWaitMs)) {
            return false;
        }
        if (!waitForStreamWindow()) {
            return fail(QStringLiteral("no stream window titled \"%1 - Pebblecast\"").arg(hostName));
        }
        // The first frames take their time through the decoder: grabbed until the clip shows.
        const QDeadlineTimer deadline(kLongWaitMs);
        double best = -1;
        QImage shot;
        QRect area;
        while (best < 0.95 && !deadline.hasExpired()) {
            activateStreamWindow();
            shot = grabStreamWindow();
            area = twtest::videoArea(shot.size(), kClip.size);
            best = std::max(best, twtest::clipSsim(shot, area, kClip, twdemo::kWalkClipPart));
        }
        if (best < 0.95) {
            // Kept for whoever looks into it.
            album.add(QStringLiteral("stream-unmatched"), step, QStringLiteral("stream"), shot, shot.size(),
                      std::nullopt);
            return fail(QStringLiteral("the stream window does not show the clip (best SSIM %1)").arg(best));
        }
        std::printf("walk: the clip in the stream window (SSIM %.3f)\n", best);
        return saved(QStringLiteral("stream"), QStringLiteral("stream"), shot, shot.size(), std::nullopt);
    }

    // F12 opens the in-stream menu over the stream; its controls tab ends the stream.
    bool disconnectByTheMenu() {
        step = QStringLiteral("the in-stream menu");
        activateStreamWindow();
        if (!keys({QStringLiteral("F12")}) || !waitFor(QStringLiteral("streamMenuWindow.visible"))) {
            return false;
        }
        const QString menu = QStringLiteral("streamMenuWindow.contentItem");
        if (!shootMenu(QStringLiteral("stream-menu")) ||
            !click(itemLabelled(menu, QStringLiteral("快捷控制"))) ||
            !click(itemLabelled(menu, QStringLiteral("断开串流")))) {
            return false;
        }
        step = QStringLiteral("the in-stream menu's disconnect confirmation");
        if (!waitFor(QStringLiteral("!!") + itemLabelled(menu, QStringLiteral("确认断开"))) ||
            !shootMenu(QStringLiteral("stream-menu-disconnect")) ||
            !click(itemLabelled(menu, QStringLiteral("确认断开")))) {
            return false;
        }
        step = QStringLiteral("the app grid after the stream");
        const QString overlay = tileChild(QStringLiteral("runningOverlay"));
        return waitFor(QStringLiteral("window.visible && window.activeStream === null && "
                                      "stackView.currentItem instanceof AppView && !stackView.busy"),
                       {}, kLongWaitMs) &&
               waitFor(overlay + QStringLiteral(".status === Loader.Ready")) &&
               shootMain(QStringLiteral("app-running"));
    }

    // The running overlay's Quit, Yes: the quit page, the host's cancel, and the grid without the overlay.
    bool quitTheApp() {
        step = QStringLiteral("the app's quit question");
        const QString overlay = tileChild(QStringLiteral("runningOverlay"));
        if (!click(overlay + QStringLiteral(".item.children[1]")) ||
            !waitFor(QStringLiteral("quitAppDialog.opened"), kPage) ||
            !shootMain(QStringLiteral("quit-app-question"), {}, kDimmed)) {
            return false;
        }
        step = QStringLiteral("the quit page");
        if (!click(QStringLiteral("quitAppDialog.standardButton(Dialog.Yes)"), kPage) ||
            !waitFor(QStringLiteral("stackView.currentItem instanceof QuitSegue"))) {
            return false;
        }
        const QImage quitting = probe->grab();
        if (probe->evaluate(QStringLiteral("stackView.currentItem instanceof QuitSegue")) ==
                QJsonValue(true) &&
            !shootMain(QStringLiteral("quit-page"), quitting)) {
            return false;
        }
        step = QStringLiteral("the app quit");
        if (!host->waitForLog(QStringLiteral("host: request cancel"), kLongWaitMs)) {
            return fail(QStringLiteral("the host saw no cancel"));
        }
        return waitFor(QStringLiteral("stackView.currentItem instanceof AppView && !stackView.busy && ") +
                           overlay + QStringLiteral(".status === Loader.Null"),
                       {}, kLongWaitMs) &&
               shootMain(QStringLiteral("app-quit"));
    }

    // The rail's preferences entry, then the page's button to the other devices and platform options.
    bool visitThePreferences() {
        step = QStringLiteral("the preferences page");
        if (!click(
                itemNamed(QStringLiteral("window.contentItem.parent"), QStringLiteral("preferencesEntry"))) ||
            !waitFor(
                QStringLiteral("stackView.currentItem instanceof ClientPreferences && !stackView.busy")) ||
            !shootMain(QStringLiteral("preferences"))) {
            return false;
        }
        step = QStringLiteral("the advanced preferences");
        const QString advanced = itemNamed(kPage, QStringLiteral("advancedButton"));
        if (!scrollIntoView(advanced) || !click(advanced) || !waitFor(kPage + QStringLiteral(".advanced")) ||
            !shootMain(QStringLiteral("preferences-advanced"))) {
            return false;
        }
        step = QStringLiteral("the settings page");
        const QString button = itemNamed(kPage, QStringLiteral("settingsButton"));
        if (!scrollIntoView(button) || !click(button) ||
            !waitFor(QStringLiteral("stackView.currentItem instanceof SettingsView && !stackView.busy"))) {
            return false;
        }
        return shootMain(QStringLiteral("settings"));
    }

    // Escape back, page by page, to the device list; there Ctrl+N opens the tunnel's import dialog, which
    // Escape closes.
    bool importFromTheDeviceList() {
        step = QStringLiteral("back to the device list");
        for (int depth = probe->evaluate(QStringLiteral("stackView.depth")).toInt(); depth > 1; --depth) {
            if (!keys({QStringLiteral("Escape")}) ||
                !waitFor(QStringLiteral("stackView.depth === %1 && !stackView.busy").arg(depth - 1))) {
                return false;
            }
        }
        step = QStringLiteral("the tunnel import dialog");
        if (!waitFor(QStringLiteral("stackView.currentItem instanceof PcView && window.active")) ||
            !keys({QStringLiteral("ctrl+n")}) || !waitFor(QStringLiteral("tarnetSetupDialog.opened")) ||
            !shootMain(QStringLiteral("tunnel-import"), {}, kDimmed)) {
            return false;
        }
        if (!keys({QStringLiteral("Escape")}) || !waitFor(QStringLiteral("!tarnetSetupDialog.visible"))) {
            return false;
        }
        step = QStringLiteral("the device list again");
        return shootMain(QStringLiteral("devices-again"));
    }

    // Escape on the device list asks whether to quit; No closes the question and the window stays.
    bool declineTheQuitQuestion() {
        step = QStringLiteral("the program's quit question");
        if (!waitFor(QStringLiteral("stackView.currentItem.activeFocus || stackView.activeFocus")) ||
            !keys({QStringLiteral("Escape")}) || !waitFor(QStringLiteral("quitConfirmationDialog.opened")) ||
            !shootMain(QStringLiteral("quit-question"), {}, kDimmed) ||
            !click(QStringLiteral("quitConfirmationDialog.standardButton(Dialog.No)"))) {
            return false;
        }
        step = QStringLiteral("the window after No");
        return waitFor(QStringLiteral("!quitConfirmationDialog.visible && window.visible")) &&
               shootMain(QStringLiteral("quit-declined"));
    }

    // Turns the mouse wheel over the page until the item lies wholly inside the page's view.
    bool scrollIntoView(const QString& expression) {
        const QRect view = probe->rect(QStringLiteral("stackView"));
        for (int turns = 0; turns < 60; ++turns) {
            // Where the item rests once the wheel's scrolling has come to a stop.
            QRect item = probe->rect(expression);
            for (QRect before; item != before && !item.isNull();) {
                before = item;
                QThread::msleep(200);
                item = probe->rect(expression);
            }
            if (item.isNull()) {
                return fail(QStringLiteral("no %1: %2").arg(expression, probe->error()));
            }
            if (view.contains(item)) {
                return true;
            }
            if (!desktop.click(view.center(), item.top() < view.top() ? 4 : 5)) {
                return fail(QStringLiteral("xdotool could not turn the wheel"));
            }
        }
        return fail(QStringLiteral("the wheel did not bring %1 into view").arg(expression));
    }

    // Without a tray host the close request ends the program, with 0.
    bool closeTheWindow() {
        step = QStringLiteral("the close request");
        if (!desktop.requestClose(probe->windowId())) {
            return fail(QStringLiteral("wmctrl could not close the window"));
        }
        const twtest::ProgramResult ended = twtest::ProgramRunner::finish(*program);
        album.write(QStringLiteral("program.log"), ended.standardError.toUtf8());
        if (ended.crashed || ended.exitCode != 0) {
            return fail(QStringLiteral("the program ended with %1%2: %3")
                            .arg(ended.exitCode)
                            .arg(ended.crashed ? QStringLiteral(" (a signal)") : QString())
                            .arg(ended.standardError.right(3000)));
        }
        std::printf("walk: %s: the program ended with 0\n", qPrintable(step));
        return true;
    }

    // The main window's page as a PNG, with its canvas point: the stack's lower right corner, clear of
    // the rail, the header and the page's content; none where a modal dialog dims the page.
    bool shootMain(const QString& name, QImage image = {}, bool dimmed = false) {
        if (image.isNull()) {
            image = probe->grab();
        }
        const QRect window = probe->rect(QString());
        const QRect stack = probe->rect(QStringLiteral("stackView"));
        const QSize size(probe->evaluate(QStringLiteral("window.width")).toInt(),
                         probe->evaluate(QStringLiteral("window.height")).toInt());
        if (image.isNull() || window.isNull() || stack.isNull()) {
            return fail(QStringLiteral("no picture of the main window: ") + probe->error());
        }
        return saved(name, QStringLiteral("main"), image, size,
                     dimmed ? std::nullopt
                            : std::optional(stack.bottomRight() - window.topLeft() - QPoint(8, 8)));
    }

    // The in-stream menu's window as a PNG: what the screen shows of it (it floats over the stream window,
    // drawn while the stream loop lets the interface's events through).
    bool shootMenu(const QString& name) {
        const QRect rect = probe->rect(QStringLiteral("streamMenuWindow.contentItem"));
        const QImage image = grabScreen(rect);
        if (image.isNull()) {
            return fail(QStringLiteral("no picture of the in-stream menu: ") + probe->error());
        }
        return saved(name, QStringLiteral("menu"), image, rect.size(), std::nullopt);
    }

    bool saved(const QString& name, const QString& window, const QImage& image, const QSize& size,
               std::optional<QPoint> canvas) {
        if (!album.add(name, step, window, image, size, canvas)) {
            return fail(album.error());
        }
        std::printf("walk: %s\n", qPrintable(step));
        std::fflush(stdout);
        return true;
    }

    // The stream window's X id, from the window manager's list by its title ("" when it has none): asked
    // each time, as the renderer may make its window anew.
    QString streamWindow() const {
        QString windows;
        ProgramDesktop::tool(QStringLiteral("wmctrl"), {QStringLiteral("-l")}, &windows);
        QString found;
        for (const QString& line : windows.split(QLatin1Char('\n'))) {
            if (line.endsWith(hostName + QStringLiteral(" - Pebblecast"))) {
                found = line.section(QLatin1Char(' '), 0, 0);
            }
        }
        return found;
    }

    bool waitForStreamWindow() {
        const QDeadlineTimer deadline(60000);
        while (streamWindow().isEmpty()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(100);
        }
        return true;
    }

    void activateStreamWindow() {
        ProgramDesktop::tool(QStringLiteral("wmctrl"),
                             {QStringLiteral("-i"), QStringLiteral("-a"), streamWindow()});
    }

    // The stream window's area of the screen; null on a failure.
    QImage grabStreamWindow() {
        QString geometry;
        if (!ProgramDesktop::tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), streamWindow()},
                                  &geometry)) {
            return {};
        }
        const auto value = [&](const QString& name) {
            return QRegularExpression(name + QStringLiteral(":\\s+(-?\\d+)"))
                .match(geometry)
                .captured(1)
                .toInt();
        };
        return grabScreen(QRect(value(QStringLiteral("Absolute upper-left X")),
                                value(QStringLiteral("Absolute upper-left Y")),
                                value(QStringLiteral("Width")), value(QStringLiteral("Height"))));
    }

    // A rectangle of the screen, by ffmpeg's x11grab; null on a failure.
    static QImage grabScreen(const QRect& rect) {
        if (rect.isEmpty()) {
            return {};
        }
        const QString file = QDir::temp().filePath(
            QStringLiteral("tw-gui-walk-%1.png").arg(QCoreApplication::applicationPid()));
        const bool grabbed = ProgramDesktop::tool(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("x11grab"),
             QStringLiteral("-draw_mouse"), QStringLiteral("0"), QStringLiteral("-video_size"),
             QStringLiteral("%1x%2").arg(rect.width()).arg(rect.height()), QStringLiteral("-i"),
             qEnvironmentVariable("DISPLAY") + QStringLiteral("+%1,%2").arg(rect.x()).arg(rect.y()),
             QStringLiteral("-frames:v"), QStringLiteral("1"), file});
        const QImage image = grabbed ? QImage(file) : QImage();
        QFile::remove(file);
        return image;
    }

    bool keys(const QStringList& names) {
        return desktop.keys(names) ||
               fail(QStringLiteral("xdotool could not press ") + names.join(QLatin1Char(' ')));
    }

    bool click(const QString& expression, const QString& scope = {}) {
        return desktop.clickItem(*probe, expression, scope) ||
               fail(QStringLiteral("could not click %1: %2").arg(expression, probe->error()));
    }

    bool waitFor(const QString& expression, const QString& scope = {}, int timeoutMs = 60000) {
        return probe->waitUntil(expression, timeoutMs, scope) || fail(probe->error());
    }

    bool fail(const QString& why) {
        std::fprintf(stderr, "walk: %s: %s\n", qPrintable(step), qPrintable(why));
        return false;
    }

    ProgramDesktop desktop;
    twdemo::WalkAlbum album;
    QString address;
    QString step = QStringLiteral("the desktop");
    twtest::HostProcess* host = nullptr;
    std::unique_ptr<QProcess> program;
    std::unique_ptr<ProbeClient> probe;
    QString hostName;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QString folder;
    QString address = QStringLiteral("127.0.0.7");
    bool dark = false;
    const QStringList arguments = application.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option == QLatin1String("--dark")) {
            dark = true;
        } else if ((option == QLatin1String("--out") || option == QLatin1String("--address")) &&
                   i + 1 < arguments.size()) {
            (option == QLatin1String("--out") ? folder : address) = arguments[++i];
        } else {
            std::fprintf(stderr, "tw_gui_walk: unknown option %s\n%s", qPrintable(option), kUsage);
            return 2;
        }
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "tw_gui_walk: --out is missing\n%s", kUsage);
        return 2;
    }
    if (!QHostAddress(address).isLoopback() ||
        QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) {
        std::fprintf(stderr, "tw_gui_walk: %s is not a 127.x.x.x address\n%s", qPrintable(address), kUsage);
        return 2;
    }
    return Walk(folder, dark, address).run();
}
