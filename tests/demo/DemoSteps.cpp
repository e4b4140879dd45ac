/*
 * Takes a client demo from a working folder to a paired host whose app list is known. The settings
 * step must come before any QSettings object exists, as later path changes do not reach existing
 * ones. Adding, pairing and polling then run in that order: each starts work on the manager and
 * sits in waitFor until a signal's lambda or the polled record shows the result.
 */
#include "DemoSteps.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QReadLocker>
#include <QSettings>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <cstdio>
#include <cstdlib>

namespace twdemo {

void say(const char* prefix, const QString& line) {
    printf("%s: %s\n", prefix, line.toLocal8Bit().constData());
    fflush(stdout);
}

void say(const QString& line) {
    say("client", line);
}

int fail(const QString& line) {
    say(line);
    // The reason is already printed by now; the wait lets tasks on the global pool finish before
    // the caller gets its 1.
    QThreadPool::globalInstance()->waitForDone();
    return 1;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Signals queued to this thread are delivered only while events are processed; the short
        // sleep afterwards keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

bool prepareSettings(const QString& folder) {
    if (!QDir::setCurrent(folder)) {
        return false;
    }
    // The relative name lands in `folder` because the working folder was changed first; WriteOnly
    // creates the file or empties an old one.
    QFile marker(QStringLiteral("portable.dat"));
    if (!marker.open(QIODevice::WriteOnly)) {
        return false;
    }
    marker.close();
    const bool portable = QFile::exists(QStringLiteral("portable.dat"));
    if (portable) {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir::currentPath());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QDir::currentPath());
    }
    AppPaths::initialize(portable);
    return portable;
}

bool parseNumber(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    // With a range of 1 to 100, "80" passes, "80x" stops at the x, "" leaves end at text and "101"
    // is above high; a failure leaves *out untouched.
    if (end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = int(value);
    return true;
}

bool addPairAndListApps(ComputerManager& manager, const QString& address, const QString& pin,
                        NvComputer** host, QString* hostName, NvApp* firstApp) {
    QVariant added;
    QObject::connect(&manager, &ComputerManager::computerAddCompleted,
                     [&](const QVariant& success, const QVariant&) { added = success; });
    manager.addNewHostManually(address);
    // `added` stays invalid until the signal comes, which tells no answer yet from an answer of
    // false.
    if (!waitFor([&] { return added.isValid(); }) || !added.toBool()) {
        fail(QStringLiteral("could not add %1").arg(address));
        return false;
    }
    NvComputer* record = manager.getComputers().value(0);
    {
        QReadLocker locker(&record->lock);
        *hostName = record->name;
    }
    say(QStringLiteral("added %1 at %2").arg(*hostName, address));

    say(QStringLiteral("pairing: type the PIN %1 at the host").arg(pin));
    bool paired = false;
    QString pairingError;
    QObject::connect(&manager, &ComputerManager::pairingCompleted, [&](NvComputer*, const QString& error) {
        paired = true;
        pairingError = error;
    });
    manager.pairHost(record, pin);
    if (!waitFor([&] { return paired; }) || !pairingError.isEmpty()) {
        fail(QStringLiteral("pairing failed: %1").arg(pairingError));
        return false;
    }
    say(QStringLiteral("paired with %1").arg(*hostName));

    manager.startPolling();
    if (!waitFor([&] {
            // The lock is released after each check, before events run again, so a writer can fill
            // the list in between.
            QReadLocker locker(&record->lock);
            return !record->appList.isEmpty();
        })) {
        fail(QStringLiteral("no app list came"));
        return false;
    }
    QStringList titles;
    {
        QReadLocker locker(&record->lock);
        *firstApp = record->appList.first();
        for (const NvApp& app : record->appList) {
            titles.append(app.name);
        }
    }
    say(QStringLiteral("the app list: %1").arg(titles.join(QStringLiteral(", "))));
    *host = record;
    return true;
}

} // namespace twdemo
