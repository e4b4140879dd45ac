// tw_session_demo: the host client's road with the stream played by a Session, as a user streams. In a
// temporary working folder with "portable.dat" it adds the host by address and pairs it with the PIN
// (typed at the host), waits for the app list, then streams the first app through a Session in a window
// for the given time, printing the statistics each second, and ends through quitStream, which quits the
// app on the host. Audio plays on SDL's default device, or where SDL_AUDIODRIVER sends it (the disk
// driver writes SDL_DISKAUDIOFILE).
#include "ClientIdentity.h"
#include "ComputerManager.h"
#include "DemoSteps.h"
#include "Session.h"
#include "StreamingPreferences.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <SDL.h>

#include <cstdio>

using namespace twdemo;

namespace {

constexpr const char* kUsage =
    "usage: tw_session_demo --host address[:port] --pin nnnn [--seconds n] [--fps n]\n"
    "  --seconds  how long to stream (default 10)\n"
    "  --fps      the stream's frame rate (default 60)\n";

int usage(const char* problem) {
    fprintf(stderr, "tw_session_demo: %s\n%s", problem, kUsage);
    return 2;
}

// One line of the session's per-second statistics.
QString statsLine(Session* session) {
    QJsonObject stats;
    {
        std::lock_guard<std::mutex> guard(session->statsMutex);
        stats = session->lastVideoStats;
    }
    if (stats.isEmpty()) {
        return QStringLiteral("no video statistics yet");
    }
    QStringList fields;
    for (auto field = stats.begin(); field != stats.end(); ++field) {
        fields.append(QStringLiteral("%1 %2").arg(field.key(), field.value().toVariant().toString()));
    }
    return fields.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char** argv) {
    QString address;
    QString pin;
    int seconds = 10;
    int fps = 60;
    for (int i = 1; i < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (i + 1 >= argc) {
            return usage("every option takes a value");
        }
        const char* value = argv[i + 1];
        if (option == QLatin1String("--host")) {
            address = QString::fromLocal8Bit(value);
        } else if (option == QLatin1String("--pin")) {
            pin = QString::fromLocal8Bit(value);
        } else if (option == QLatin1String("--seconds")) {
            if (!parseNumber(value, 1, 600, &seconds)) {
                return usage("seconds must be 1-600");
            }
        } else if (option == QLatin1String("--fps")) {
            if (!parseNumber(value, 1, 240, &fps)) {
                return usage("fps must be 1-240");
            }
        } else {
            return usage("unknown option");
        }
    }
    if (address.isEmpty() || pin.size() != 4) {
        return usage("give the host's address and a four-digit PIN");
    }

    // The stream window is SDL's; Qt shows no window of its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Game Streaming Project"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
    QTemporaryDir folder;
    if (!folder.isValid() || !prepareSettings(folder.path())) {
        return fail(QStringLiteral("cannot prepare a portable working folder"));
    }
    say(QStringLiteral("settings and caches in %1 (portable)").arg(folder.path()));
    say(QStringLiteral("client identity %1").arg(ClientIdentity::get().getUniqueId()));
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail(QStringLiteral("SDL's video does not start: %1").arg(QString::fromUtf8(SDL_GetError())));
    }

    int exitCode = 0;
    {
        StreamingPreferences* preferences = StreamingPreferences::instance();
        ComputerManager manager(preferences);
        NvComputer* host = nullptr;
        QString hostName;
        NvApp firstApp;
        if (!addPairAndListApps(manager, address, pin, &host, &hostName, &firstApp)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return 1;
        }

        // The test host's clip is 320 x 180; the window shows it at that size.
        preferences->width = 320;
        preferences->height = 180;
        preferences->fps = fps;
        preferences->bitrateKbps = 2000;
        preferences->windowMode = StreamingPreferences::WM_WINDOWED;
        preferences->quitAppAfter = true;
        preferences->configurationWarnings = false;
        preferences->detectNetworkBlocking = false;

        auto* session = new Session(host, firstApp, preferences, &manager);
        bool connected = false;
        bool finished = false;
        bool ready = false;
        QObject::connect(session, &Session::stageStarting,
                         [](const QString& stage) { say(QStringLiteral("stage: %1").arg(stage)); });
        QObject::connect(
            session, &Session::stageFailed, [](const QString& stage, int error, const QString& ports) {
                say(QStringLiteral("stage %1 failed (%2); ports: %3").arg(stage).arg(error).arg(ports));
            });
        QObject::connect(session, &Session::displayLaunchError,
                         [](const QString& text) { say(QStringLiteral("error: %1").arg(text)); });
        QObject::connect(session, &Session::connectionStarted, [&] { connected = true; });
        QObject::connect(session, &Session::quitStarting, [] { say(QStringLiteral("quitting the app")); });
        QObject::connect(session, &Session::sessionFinished, [&](int ports) {
            finished = true;
            say(QStringLiteral("session finished (port test %1)").arg(ports));
        });
        QObject::connect(session, &Session::readyForDeletion, [&] { ready = true; });
        if (!session->initialize(nullptr)) {
            delete session;
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return fail(QStringLiteral("the session cannot start"));
        }

        // The session's loop runs on this thread from the start's end until the quit; the timer's ticks
        // are run by the loop's Qt pump.
        int elapsed = 0;
        QTimer ticks;
        ticks.setInterval(1000);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (!connected) {
                return;
            }
            ++elapsed;
            say(QStringLiteral("%1 s: %2").arg(elapsed).arg(statsLine(session)));
            if (elapsed == seconds) {
                session->quitStream();
            }
        });
        ticks.start();
        say(QStringLiteral("streaming %1 for %2 s in the window \"%3 - Pebblecast\"")
                .arg(firstApp.name)
                .arg(seconds)
                .arg(hostName));
        session->start();
        const bool ended = waitFor([&] { return ready; }, (seconds + 120) * 1000);
        ticks.stop();
        if (!ended || !connected || !finished || elapsed < seconds) {
            exitCode = 1;
        }
        say(ended ? QStringLiteral("the stream ended") : QStringLiteral("the stream did not end in time"));
        if (ended) {
            delete session;
        }
        manager.stopPollingAsync();
        QThreadPool::globalInstance()->waitForDone();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return exitCode;
}
