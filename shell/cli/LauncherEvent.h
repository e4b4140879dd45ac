#pragma once
// What the command-line launchers share: the event that each entry point builds for its launcher's
// handleEvent, the host search through a ComputerSeeker, and the waits that tests shorten.

#include "ComputerSeeker.h"

#include <QReadLocker>
#include <QString>

#include <atomic>

struct LauncherEvent {
    enum Kind {
        EV_EXECUTE,
        EV_HOST_FOUND,
        EV_HOST_UPDATED,
        EV_TIMEOUT,
        EV_QUIT_REQUESTED,
        EV_QUIT_COMPLETED,
        EV_PAIRING_COMPLETED,
    };

    explicit LauncherEvent(Kind kind) : kind(kind) {}
    static LauncherEvent execute(ComputerManager* manager) {
        LauncherEvent event(EV_EXECUTE);
        event.computerManager = manager;
        return event;
    }
    static LauncherEvent about(Kind kind, NvComputer* computer, QString error = QString()) {
        LauncherEvent event(kind);
        event.computer = computer;
        event.errorMsg = std::move(error);
        return event;
    }
    static LauncherEvent failure(Kind kind, QString error) { return about(kind, nullptr, std::move(error)); }

    Kind kind;
    ComputerManager* computerManager = nullptr; // EV_EXECUTE
    NvComputer* computer = nullptr;             // events about a host
    QString errorMsg;                           // empty for none
};

// The launchers' waits. Not settings: the product never changes them; tests shorten them.
struct LauncherTimings {
    static inline std::atomic<int> listHostSearchMs{30000};
    static inline std::atomic<int> quitHostSearchMs{10000};
    static inline std::atomic<int> streamHostSearchMs{30000};
    static inline std::atomic<int> pairHostSearchMs{10000};
    // From the host found to "Failed to find application %1".
    static inline std::atomic<int> appSearchMs{10000};
};

// The found host's name and whether it is paired, read under its read lock.
struct FoundHost {
    explicit FoundHost(NvComputer* computer) {
        QReadLocker locker(&computer->lock);
        name = computer->name;
        paired = computer->pairState == NvComputer::PS_PAIRED;
    }
    QString name;
    bool paired = false;
};

// Starts the search for `hostText` with a seeker that is a child of `launcher`, its found and time-out
// signals going to the launcher's two slots; returns the seeker.
template <class Launcher>
ComputerSeeker* startHostSearch(ComputerManager* manager, const QString& hostText, Launcher* launcher,
                                void (Launcher::*onFound)(NvComputer*), void (Launcher::*onTimeout)(),
                                int timeoutMs) {
    auto* seeker = new ComputerSeeker(manager, hostText, launcher);
    QObject::connect(seeker, &ComputerSeeker::computerFound, launcher, onFound);
    QObject::connect(seeker, &ComputerSeeker::errorTimeout, launcher, onTimeout);
    seeker->start(timeoutMs);
    return seeker;
}
