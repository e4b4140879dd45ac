#include "CliListApps.h"

#include "BoxArtManager.h"
#include "ConsoleOutput.h"
#include "LauncherEvent.h"
#include "NvHTTP.h"

#include <QCoreApplication>

#include <exception>

namespace CliListApps {

namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

class LauncherPrivate {
  public:
    enum State { ST_IDLE, ST_FINDING_HOST, ST_LISTING, ST_FAILED };

    LauncherPrivate(Launcher* q, QString computerName, const ListCommandLineParser& parser)
        : q(q), computerName(std::move(computerName)), printCsv(parser.printCsv()),
          verbose(parser.verbose()) {}

    void handleEvent(const LauncherEvent& event) {
        switch (event.kind) {
        case LauncherEvent::EV_EXECUTE:
            if (state == ST_IDLE) {
                state = ST_FINDING_HOST;
                computerManager = event.computerManager;
                computerSeeker =
                    startHostSearch(computerManager, computerName, q, &Launcher::onComputerFound,
                                    &Launcher::onComputerSeekTimeout, LauncherTimings::listHostSearchMs);
                boxArtManager = new BoxArtManager(q);
                if (verbose) {
                    writeConsoleLine(stdout, QStringLiteral("Establishing connection to PC..."));
                }
            }
            break;
        case LauncherEvent::EV_TIMEOUT:
            if (state == ST_FINDING_HOST) {
                state = ST_FAILED;
                writeConsoleLine(stderr, QStringLiteral("Failed to connect to %1").arg(computerName));
                QCoreApplication::exit(-1);
            }
            break;
        case LauncherEvent::EV_HOST_FOUND:
            if (state == ST_FINDING_HOST) {
                listApps(event.computer);
            }
            break;
        default:
            break;
        }
    }

    void listApps(NvComputer* found) {
        const FoundHost host(found);
        if (!host.paired) {
            state = ST_FAILED;
            writeConsoleLine(stderr,
                             Launcher::tr("Computer %1 has not been paired. Please open Tidewatch to pair "
                                          "before retrieving games list.")
                                 .arg(host.name));
            QCoreApplication::exit(-1);
            return;
        }
        state = ST_LISTING;
        computer = found;
        if (verbose) {
            writeConsoleLine(stdout, QStringLiteral("Loading app list..."));
        }
        try {
            NvHTTP http(computer);
            const QList<NvApp> apps = http.getAppList();
            if (printCsv) {
                writeConsoleLine(stdout, QStringLiteral("Name, ID, HDR Support, App Collection Game, Hidden, "
                                                        "Direct Launch, Boxart URL"));
            }
            for (const NvApp& app : apps) {
                if (printCsv) {
                    const QString boxArt = boxArtManager->loadBoxArt(computer, app).toDisplayString();
                    writeConsoleLine(stdout,
                                     QLatin1Char('"') + app.name + QStringLiteral("\",") +
                                         QString::number(app.id) + QLatin1Char(',') + flag(app.hdrSupported) +
                                         QLatin1Char(',') + flag(app.isAppCollectorGame) + QLatin1Char(',') +
                                         flag(app.hidden) + QLatin1Char(',') + flag(app.directLaunch) +
                                         QStringLiteral(",\"") + boxArt + QLatin1Char('"'));
                } else {
                    writeConsoleLine(stdout, app.name);
                }
            }
            QCoreApplication::exit(0);
        } catch (const std::exception& e) {
            writeConsoleLine(stderr, QString::fromUtf8(e.what()));
            QCoreApplication::exit(1);
        }
    }

    Launcher* q;
    const QString computerName;
    const bool printCsv;
    const bool verbose;
    ComputerManager* computerManager = nullptr;
    ComputerSeeker* computerSeeker = nullptr;
    BoxArtManager* boxArtManager = nullptr;
    NvComputer* computer = nullptr;
    State state = ST_IDLE;
};

Launcher::Launcher(QString computer, const ListCommandLineParser& parser, QObject* parent)
    : QObject(parent), m_d(std::make_unique<LauncherPrivate>(this, std::move(computer), parser)) {}

Launcher::~Launcher() = default;

void Launcher::onComputerFound(NvComputer* computer) {
    m_d->handleEvent(LauncherEvent::about(LauncherEvent::EV_HOST_FOUND, computer));
}

void Launcher::onComputerSeekTimeout() {
    m_d->handleEvent(LauncherEvent(LauncherEvent::EV_TIMEOUT));
}

void Launcher::execute(ComputerManager* manager) {
    m_d->handleEvent(LauncherEvent::execute(manager));
}

bool Launcher::isExecuted() const {
    return m_d->state != LauncherPrivate::ST_IDLE;
}

} // namespace CliListApps
