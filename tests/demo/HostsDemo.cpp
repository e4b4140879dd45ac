// tw_hosts_demo: the host client's whole road against a host, through the product's own code, printing
// each step. It prepares the settings in a temporary working folder with "portable.dat" as start-up
// does and makes the client identity; adds the host by address and pairs it with the PIN (which the
// person at the host types); waits for the app list from polling; caches the first app's box art;
// launches the app with the settings the streaming session makes; streams it through the core, decoding
// every frame and counting the audio packets; stops the core and quits the app.
#include "AppPaths.h"
#include "BoxArtManager.h"
#include "ClientIdentity.h"
#include "ComputerManager.h"
#include "DemoSupport.h"
#include "HostExceptions.h"
#include "HostRoad.h"
#include "StreamingPreferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QReadLocker>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr const char* kUsage =
    "usage: tw_hosts_demo --host address[:port] --pin nnnn [--seconds n] [--fps n]\n"
    "  --seconds, --fps  the length and rate of the host's stream (default 10, 60)\n";
// Two minutes for each step, which leaves the person at the host time to type the PIN.
constexpr int kStepTimeoutMs = 120000;

int usage(const char* problem) {
    fprintf(stderr, "tw_hosts_demo: %s\n%s", problem, kUsage);
    return 2;
}

void say(const QString& line) {
    twdemo::say("client", line);
}

// Reports the failure once the host tasks still running have ended.
int fail(const QString& line) {
    // The message is printed before the wait. Callers return this function's result, so the wait
    // ends while their locals, such as the manager and the host record, still exist for the
    // running tasks.
    say(line);
    QThreadPool::globalInstance()->waitForDone();
    return 1;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = kStepTimeoutMs) {
    return twdemo::waitFor(done, timeoutMs);
}

} // namespace

int main(int argc, char** argv) {
    QString address;
    QString pin;
    int seconds = 10;
    int fps = 60;
    // Options come in pairs, hence the step of two. With "--host a --pin", argc is 4 and the
    // second round has i = 3, so i + 1 reaches argc and the missing value is reported before argv
    // is read.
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
            if (!twdemo::parseNumber(value, 1, 600, &seconds)) {
                return usage("seconds must be 1-600");
            }
        } else if (option == QLatin1String("--fps")) {
            if (!twdemo::parseNumber(value, 1, 240, &fps)) {
                return usage("fps must be 1-240");
            }
        } else {
            return usage("unknown option");
        }
    }
    // An option that was left out leaves its string empty, so a missing host or PIN also ends
    // here.
    if (address.isEmpty() || pin.size() != 4) {
        return usage("give the host's address and a four-digit PIN");
    }

    // The arguments are checked before this point, so a usage error returns 2 without any settings
    // being touched. The names are set before the settings are prepared because a
    // default-constructed QSettings takes its organisation and application from them.
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tidewatch Game Streaming Project"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidewatch"));
    // The folder is deleted with this object. It is declared outside the manager's block, so it
    // outlasts the manager.
    QTemporaryDir folder;
    if (!folder.isValid() || !twdemo::preparePortableSettings(folder.path())) {
        return fail(QStringLiteral("cannot prepare a portable working folder"));
    }
    say(QStringLiteral("settings and caches in %1 (portable)").arg(folder.path()));
    say(QStringLiteral("client identity %1").arg(ClientIdentity::get().getUniqueId()));

    int exitCode = 0;
    {
        ComputerManager manager(StreamingPreferences::instance());
        // Stays invalid until the signal arrives, so validity means the add has finished and the
        // value itself tells whether it succeeded.
        QVariant added;
        QObject::connect(&manager, &ComputerManager::computerAddCompleted,
                         [&](const QVariant& success, const QVariant&) { added = success; });
        manager.addNewHostManually(address);
        if (!waitFor([&] { return added.isValid(); }) || !added.toBool()) {
            return fail(QStringLiteral("could not add %1").arg(address));
        }
        // The settings folder is new, so the host just added is the first in the list.
        NvComputer* host = manager.getComputers().value(0);
        QString hostName;
        {
            QReadLocker locker(&host->lock);
            hostName = host->name;
        }
        say(QStringLiteral("added %1 at %2").arg(hostName, address));

        say(QStringLiteral("pairing: type the PIN %1 at the host").arg(pin));
        bool paired = false;
        QString pairingError;
        // Connected before pairHost so that the result cannot be missed. An empty error means
        // success and so cannot mark completion, which is why a separate flag is kept.
        QObject::connect(&manager, &ComputerManager::pairingCompleted,
                         [&](NvComputer*, const QString& error) {
                             paired = true;
                             pairingError = error;
                         });
        manager.pairHost(host, pin);
        if (!waitFor([&] { return paired; }) || !pairingError.isEmpty()) {
            return fail(QStringLiteral("pairing failed: %1").arg(pairingError));
        }
        say(QStringLiteral("paired with %1").arg(hostName));

        manager.startPolling();
        NvApp firstApp;
        QStringList titles;
        // The lock is taken anew for each check and released in between, so that polling can write
        // the list while this waits.
        if (!waitFor([&] {
                QReadLocker locker(&host->lock);
                return !host->appList.isEmpty();
            })) {
            return fail(QStringLiteral("no app list came"));
        }
        {
            // The app and the titles are copied out under the lock, so the steps below can use
            // them without holding it.
            QReadLocker locker(&host->lock);
            firstApp = host->appList.first();
            for (const NvApp& app : host->appList) {
                titles.append(app.name);
            }
        }
        say(QStringLiteral("the app list: %1").arg(titles.join(QStringLiteral(", "))));

        // The first call queues the fetch; once it completes, the picture is served from the cache.
        BoxArtManager boxArt;
        bool fetched = false;
        QObject::connect(&boxArt, &BoxArtManager::boxArtLoadComplete, [&] { fetched = true; });
        QUrl picture = boxArt.loadBoxArt(host, firstApp);
        // A picture that is already local skips the wait. If the wait times out, the URL stays
        // non-local and the check below reports the failure.
        if (!picture.isLocalFile() && waitFor([&] { return fetched; })) {
            picture = boxArt.loadBoxArt(host, firstApp);
        }
        if (!picture.isLocalFile()) {
            return fail(QStringLiteral("the box art of %1 was not cached").arg(firstApp.name));
        }
        const QImage image(picture.toLocalFile());
        say(QStringLiteral("box art of %1 cached: %2 (%3x%4)")
                .arg(firstApp.name, picture.toLocalFile())
                .arg(image.width())
                .arg(image.height()));

        // The same settings object goes to the launch and to the core, so both sides work with one
        // key and IV.
        STREAM_SETTINGS streamSettings = twdemo::sessionStreamSettings(320, 180, fps);
        QString url;
        // A refused or failed launch arrives as an exception; it is turned into the same message
        // and exit code 1 as the other failed steps.
        try {
            url = twdemo::launchApp(host, firstApp.id, streamSettings);
        } catch (const std::exception& error) {
            return fail(QStringLiteral("the launch failed: %1").arg(QString::fromLocal8Bit(error.what())));
        }
        say(QStringLiteral("launched %1; the session is at %2").arg(firstApp.name, url));

        twdemo::ServerInformation server(host, url);
        // With the defaults this is 10 * 60 = 600 frames, and the timeout below is 10 * 3 + 30 =
        // 60 seconds. The fixed 30 seconds give short runs time for the stream to get going.
        const size_t frames = size_t(seconds) * size_t(fps);
        const twdemo::StreamOutcome stream =
            twdemo::streamThroughCore(server, streamSettings, frames, std::chrono::seconds(seconds * 3 + 30));
        if (stream.startResult != 0) {
            return fail(QStringLiteral("the core did not start (%1)").arg(stream.startResult));
        }
        say(QStringLiteral("%1 frames received, %2 decoded, %3 decode errors; %4 audio packets")
                .arg(stream.frames)
                .arg(stream.decoded)
                .arg(stream.decodeErrors)
                .arg(stream.audioPackets));
        say(QStringLiteral("stopped the stream"));
        // A poor stream only sets the exit code, so the app is still quit on the host below. For
        // example, 600 units received but 599 pictures decoded gives 1, even without a decode
        // error.
        if (!stream.arrived || stream.decodeErrors != 0 || stream.decoded != int(stream.frames)) {
            exitCode = 1;
        }

        // A null error means success, and the variant is also null before the signal, so a
        // separate flag marks completion.
        QVariant quit;
        bool quitDone = false;
        QObject::connect(&manager, &ComputerManager::quitAppCompleted, [&](const QVariant& error) {
            quitDone = true;
            quit = error;
        });
        manager.quitRunningApp(host);
        if (!waitFor([&] { return quitDone; }) || !quit.isNull()) {
            return fail(QStringLiteral("the quit failed: %1").arg(quit.toString()));
        }
        say(QStringLiteral("quit %1").arg(firstApp.name));
        manager.stopPollingAsync();
        // Waits for the tasks in the global pool while the manager still exists; it is destroyed
        // at the end of this block.
        QThreadPool::globalInstance()->waitForDone();
    }
    return exitCode;
}
