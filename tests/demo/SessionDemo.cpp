// tw_session_demo: a stream in a window through the product's Session and StreamMenu, against a whole
// test host in this process, with a quality change midway as the in-stream menu makes it. The host
// (its API on 47989 and 47984 of --address) streams an H.264 clip made at the mode each launch or
// resume asks for. The client adds and pairs it (the host types the PIN), streams at 320x180, 30 fps
// and 2000 kbps for --seconds of video, opens the menu and applies --quality; once the old session is
// ready for deletion it starts the replacement from takeQualitySession, as the stream page does, prints
// the settings that were saved once its video flowed, and after --seconds more quits with the host's
// app. Settings live in a temporary portable folder. Needs a display for SDL (DISPLAY or a Wayland one).
#include "ComputerManager.h"
#include "DemoSupport.h"
#include "GeneratedClip.h"
#include "HostApiCertificates.h"
#include "Session.h"
#include "StreamingPreferences.h"
#include "StreamMenu.h"
#include "TestHost.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QReadLocker>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr const char* kUsage =
    "usage: tw_session_demo --quality WxHxFPSxKBPS [--address 127.0.0.x] [--seconds n]\n"
    "  --quality  what the in-stream menu applies midway (320-8192 x 200-8192 x 1-500 x 500-500000)\n"
    "  --address  the test host's loopback address (default 127.0.0.8)\n"
    "  --seconds  seconds of video before the change and after it, 1-60 (default 5)\n";
// Limit for each single waitFor step, in milliseconds; it equals the 120 s that the typist thread
// waits for a PIN request.
constexpr int kStepTimeoutMs = 120000;
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 30;
constexpr int kKbps = 2000;

int usage(const char* problem) {
    fprintf(stderr, "tw_session_demo: %s\n%s", problem, kUsage);
    return 2;
}

void say(const QString& line) {
    twdemo::say("client", line);
}

// Waits for the global thread pool before returning. In "return fail(...)" this happens while
// main's locals still exist, so a pool task that uses the manager is done before the manager is
// destroyed.
int fail(const QString& line) {
    say(line);
    QThreadPool::globalInstance()->waitForDone();
    return 1;
}

// The extra %c catches trailing text: "960x540x30x6000" converts four fields and passes,
// "960x540x30x6000k" converts five and fails. Only the shape is checked here; whether the mode is
// acceptable is left to the menu's applyQuality. On failure some fields may already be
// overwritten.
bool parseQuality(const char* text, Session::Quality* quality) {
    char tail = 0;
    return sscanf(text, "%dx%dx%dx%d%c", &quality->width, &quality->height, &quality->fps, &quality->kbps,
                  &tail) == 4;
}

// Reads through a fresh QSettings instead of the preferences object, so it shows what was stored
// and not just what is set in memory. It depends on the application names and the portable folder
// that main sets up first.
QString savedSettings() {
    QSettings settings;
    return QStringLiteral("width %1, height %2, fps %3, bitrate %4 kbps")
        .arg(settings.value(QStringLiteral("width")).toString(),
             settings.value(QStringLiteral("height")).toString(),
             settings.value(QStringLiteral("fps")).toString(),
             settings.value(QStringLiteral("bitrate")).toString());
}

// Seconds of video the session's decoder has shown at width x height so far (its statistics come once
// a second).
class VideoClock {
  public:
    // Counts one second for each new set of statistics with a frame rate above 0. The caller polls
    // about ten times as often as statistics arrive, so the tick is what keeps one set from being
    // counted again. The reference to the statistics is used only while the lock is held, since
    // the session may replace them.
    void sample(Session* session) {
        std::lock_guard<std::mutex> guard(session->statsMutex);
        const QJsonObject& stats = session->lastVideoStats;
        if (stats.value("fps").toDouble() > 0 && session->lastVideoStatsTick != lastTick) {
            lastTick = session->lastVideoStatsTick;
            width = stats.value("width").toInt();
            height = stats.value("height").toInt();
            ++seconds;
        }
    }
    int seconds = 0;
    int width = 0;
    int height = 0;

  private:
    Uint32 lastTick = 0;
};

} // namespace

int main(int argc, char** argv) {
    Session::Quality quality;
    std::string address = "127.0.0.8";
    int seconds = 5;
    // Options come in pairs of name and value, hence the step of 2; a name at the end without a
    // value is refused.
    for (int i = 1; i < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (i + 1 >= argc) {
            return usage("every option takes a value");
        }
        const char* value = argv[i + 1];
        if (option == QLatin1String("--quality")) {
            if (!parseQuality(value, &quality)) {
                return usage("the quality is WxHxFPSxKBPS, e.g. 960x540x30x6000");
            }
        } else if (option == QLatin1String("--address")) {
            address = value;
            QHostAddress loopback;
            if (!loopback.setAddress(QString::fromLocal8Bit(value)) ||
                loopback.protocol() != QAbstractSocket::IPv4Protocol || !loopback.isLoopback()) {
                return usage("the address is a 127.x.y.z loopback address");
            }
        } else if (option == QLatin1String("--seconds")) {
            if (!twdemo::parseNumber(value, 1, 60, &seconds)) {
                return usage("seconds must be 1-60");
            }
        } else {
            return usage("unknown option");
        }
    }
    // A width of 0 or less stands for a missing --quality, which relies on the width
    // Session::Quality starts with. It also turns away input such as 0x540x30x6000.
    if (quality.width <= 0) {
        return usage("give the quality to change to");
    }

    // Made only after the arguments are checked, so a usage error is reported even without a
    // display.
    QGuiApplication app(argc, argv);
    // The names come before the first QSettings, which uses them to find its storage.
    QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Game Streaming Project"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
    // Declared ahead of the host and the manager, so the folder is removed only after both are
    // gone.
    QTemporaryDir folder;
    if (!folder.isValid() || !twdemo::preparePortableSettings(folder.path())) {
        return fail(QStringLiteral("cannot prepare a portable working folder"));
    }
    say(QStringLiteral("settings in %1 (portable)").arg(folder.path()));

    twtest::TestHostConfig config;
    config.api.address = address;
    config.api.httpPort = 47989;
    config.api.httpsPort = 47984;
    config.api.pairedClientsOnly = true;
    config.session.fps = kFps;
    // Long enough for both streams; the host makes the stream's audio for as long up front.
    config.session.frameCount = size_t(kFps) * size_t(2 * seconds + 20);
    config.session.lossRate = 0;
    // Makes two seconds of video at the requested mode, so 30 fps gives 60 frames, as many as the
    // first clip below.
    config.clipForMode = [](int width, int height, int fps) {
        twdemo::say("host", QStringLiteral("a stream at %1x%2, %3 fps").arg(width).arg(height).arg(fps));
        return twtesthost::makeH264Clip(width, height, fps, 2 * fps);
    };
    // Held outside the inner block, so the host outlives the sessions and the manager that talk to
    // it.
    std::unique_ptr<twtest::TestHost> host;
    try {
        config.session.clip = twtesthost::makeH264Clip(kWidth, kHeight, kFps, 60);
        host = std::make_unique<twtest::TestHost>(twtesthost::makeHostApiCertificates(), config);
    } catch (const std::runtime_error& error) {
        return fail(
            QStringLiteral("the test host did not start: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    twdemo::say("host",
                QStringLiteral("API on %1 ports 47989 and 47984").arg(QString::fromStdString(address)));

    // Padding keeps the PIN at four digits: 42 becomes "0042".
    const QString pin = QString::number(std::random_device()() % 10000).rightJustified(4, QLatin1Char('0'));
    std::atomic<bool> typed{false};
    // The PIN is typed from a second thread because the main thread is busy waiting for the
    // pairing to complete. The thread refers to host and pin, and destroying a std::thread that
    // was not joined ends the program, so a return before the join further down has to join it
    // first.
    std::thread typist([&] {
        if (host->pairing().waitForPinRequest(120s)) {
            twdemo::say("host", QStringLiteral("a client asks to pair; %1 typed at the host").arg(pin));
            host->pairing().enterPin(pin.toStdString());
            typed = true;
        }
    });

    // Stays 1 unless the last stream ends after both the change and the saved settings were seen,
    // so an early quit counts as failure.
    int exitCode = 1;
    {
        StreamingPreferences* preferences = StreamingPreferences::instance();
        ComputerManager manager(preferences);
        // An invalid QVariant means no answer yet, which keeps it apart from an answer of false.
        QVariant added;
        QObject::connect(&manager, &ComputerManager::computerAddCompleted,
                         [&](const QVariant& success, const QVariant&) { added = success; });
        manager.addNewHostManually(QString::fromStdString(address));
        if (!twdemo::waitFor([&] { return added.isValid(); }, kStepTimeoutMs) || !added.toBool()) {
            // No PIN request may ever come in this case, so the join can last until the typist's
            // own wait runs out.
            typist.join();
            return fail(QStringLiteral("could not add the host"));
        }
        NvComputer* record = manager.getComputers().value(0);
        // Says only that the signal came, with or without success; an empty pairingError is what
        // marks success.
        bool paired = false;
        QString pairingError;
        QObject::connect(&manager, &ComputerManager::pairingCompleted,
                         [&](NvComputer*, const QString& error) {
                             paired = true;
                             pairingError = error;
                         });
        say(QStringLiteral("pairing with the PIN %1").arg(pin));
        manager.pairHost(record, pin);
        const bool pairedInTime = twdemo::waitFor([&] { return paired; }, kStepTimeoutMs);
        typist.join();
        if (!pairedInTime || !pairingError.isEmpty()) {
            return fail(QStringLiteral("pairing failed: %1").arg(pairingError));
        }
        manager.startPolling();
        NvApp firstApp;
        // The app list is filled in while polling runs, so each look at it takes the record's
        // lock. The first app is then copied under the lock, so later updates to the list do not
        // affect it.
        if (!twdemo::waitFor(
                [&] {
                    QReadLocker locker(&record->lock);
                    return !record->appList.isEmpty();
                },
                kStepTimeoutMs)) {
            return fail(QStringLiteral("no app list came"));
        }
        {
            QReadLocker locker(&record->lock);
            firstApp = record->appList.first();
        }

        preferences->width = kWidth;
        preferences->height = kHeight;
        preferences->fps = kFps;
        preferences->bitrateKbps = kKbps;
        // The test host only makes H.264 clips, so the codec is not left to negotiation.
        preferences->videoCodecConfig = StreamingPreferences::VCC_FORCE_H264;
        preferences->windowMode = StreamingPreferences::WM_WINDOWED;
        // Kept false through the quality change, because the replacement resumes the app the first
        // stream started; it turns true just before the final quit.
        preferences->quitAppAfter = false;
        preferences->save();
        say(QStringLiteral("saved before the stream: %1").arg(savedSettings()));

        // The stream page's part: start a session, attach it to the menu, and on its end take the
        // replacement when a quality change waits.
        StreamMenu* menu = StreamMenu::instance();
        std::unique_ptr<Session> current;
        VideoClock clock;
        bool changed = false;
        bool savedShown = false;
        // Declared before it is assigned so that the lambda can refer to itself when it schedules
        // the replacement.
        std::function<void(Session*)> start;
        start = [&](Session* session) {
            // Takes ownership and deletes the previous session, so start must not run from inside
            // that session's own signal.
            current.reset(session);
            // Starts the count again at 0, so --seconds is measured separately for the
            // replacement.
            clock = VideoClock();
            menu->attachSession(session);
            QObject::connect(session, &Session::displayLaunchError,
                             [](const QString& text) { say(QStringLiteral("error: %1").arg(text)); });
            // With app as the context object, the handler runs on the main thread even if the
            // session emits from another one.
            QObject::connect(session, &Session::readyForDeletion, &app, [&, session] {
                // The menu lets go of the session before start or the cleanup deletes it.
                menu->detachSession();
                Session* replacement = session->takeQualitySession();
                // Null means no quality change was waiting, so this was the last stream. Otherwise
                // the caller owns the replacement and start hands it to current.
                if (replacement == nullptr) {
                    say(QStringLiteral("the stream ended; the host's app is %1")
                            .arg(host->api().runningApp() != 0 ? QStringLiteral("still running")
                                                               : QStringLiteral("quit")));
                    // Looking at changed alone would not do, since it is set for a refused change
                    // too.
                    exitCode = changed && savedShown ? 0 : 1;
                    app.quit();
                    return;
                }
                say(QStringLiteral("the old stream ended; the replacement resumes at %1x%2, %3 fps, %4 kbps")
                        .arg(quality.width)
                        .arg(quality.height)
                        .arg(quality.fps)
                        .arg(quality.kbps));
                // Deferred to the event loop: calling start here would delete the old session
                // while its readyForDeletion signal is still being delivered.
                QTimer::singleShot(0, &app, [&, replacement] { start(replacement); });
            });
            if (!session->initialize(nullptr)) {
                say(QStringLiteral("the session could not start"));
                app.quit();
                return;
            }
            session->start();
        };

        // Drives the demo from the statistics. With --seconds 5, the fifth counted second of the
        // first stream triggers the change; the replacement counts from 0 and is quit at its fifth
        // second at the earliest, once the saved settings were printed.
        QTimer watch;
        watch.setInterval(100);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Skips the time when no stream is active or the active one is not the session held
            // here, such as during the switch.
            if (current == nullptr || Session::activeSession.load() != current.get()) {
                return;
            }
            const int before = clock.seconds;
            clock.sample(current.get());
            // Without a new second there is nothing to decide, so the steps below run at most once
            // per set of statistics and not on every 100 ms tick.
            if (clock.seconds == before) {
                return;
            }
            if (before == 0) {
                say(QStringLiteral("video at %1x%2").arg(clock.width).arg(clock.height));
            }
            if (!changed && clock.seconds >= seconds) {
                menu->openMenu();
                const bool accepted =
                    menu->applyQuality(quality.width, quality.height, quality.fps, quality.kbps);
                say(QStringLiteral("opened the menu and applied %1x%2, %3 fps, %4 kbps: %5")
                        .arg(quality.width)
                        .arg(quality.height)
                        .arg(quality.fps)
                        .arg(quality.kbps)
                        .arg(accepted ? QStringLiteral("accepted") : QStringLiteral("refused")));
                // Set even when the change is refused, so it is not tried again on the next
                // second.
                changed = true;
                if (!accepted) {
                    menu->closeMenu();
                    current->quitStream();
                }
            } else if (changed && !savedShown && current->overrideSaved) {
                savedShown = true;
                say(QStringLiteral("saved once video flowed: %1").arg(savedSettings()));
            } else if (savedShown && clock.seconds >= seconds) {
                say(QStringLiteral("quitting the stream and the host's app"));
                // Has to be set before quitStream, so that this ending takes the host's app down
                // with it.
                preferences->quitAppAfter = true;
                menu->quitStream();
            }
        });
        watch.start();
        // Goes through the timer so that start runs inside app.exec(); a quit() from a failed
        // start would have no effect before the loop runs.
        QTimer::singleShot(0, &app, [&] { start(new Session(record, firstApp, preferences, &manager)); });
        app.exec();
        // The order matters: the timer and the menu stop using the session, the session goes while
        // the manager it was given still exists, and pool tasks finish before the manager is
        // destroyed.
        watch.stop();
        menu->detachSession();
        current.reset();
        manager.stopPollingAsync();
        QThreadPool::globalInstance()->waitForDone();
    }
    return exitCode;
}
