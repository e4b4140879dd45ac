#include "RegistryTestSupport.h"

#include "HostApiTestSupport.h"
#include "QtLogCapture.h"
#include "RegistryTimings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QReadLocker>
#include <QSettings>
#include <QThread>
#include <QThreadPool>

namespace twtest {

namespace {
QString variantText(const QVariant& value) {
    return value.isNull() ? QStringLiteral("null") : value.toString();
}
} // namespace

RegistrySignals::RegistrySignals(ComputerManager& manager) {
    QObject::connect(&manager, &ComputerManager::computerStateChanged, &context_,
                     [this](NvComputer* computer) {
                         QReadLocker locker(&computer->lock);
                         add(QStringLiteral("state ") + computer->name);
                     });
    QObject::connect(&manager, &ComputerManager::pairingCompleted, &context_,
                     [this](NvComputer*, const QString& error) { add(QStringLiteral("pairing ") + error); });
    QObject::connect(&manager, &ComputerManager::computerAddCompleted, &context_,
                     [this](const QVariant& success, const QVariant& blocking) {
                         add(QStringLiteral("added %1 %2").arg(variantText(success), variantText(blocking)));
                     });
    QObject::connect(
        &manager, &ComputerManager::invitedHostReady, &context_,
        [this](const QString& endpoint, const QString& id, bool paired, const QString& error) {
            add(QStringLiteral("invited %1 %2 %3 %4")
                    .arg(endpoint, id, paired ? QStringLiteral("true") : QStringLiteral("false"), error));
        });
    QObject::connect(&manager, &ComputerManager::invitationPairingFinished, &context_,
                     [this](const QString& id, const QString& error) {
                         add(QStringLiteral("invitation %1 %2").arg(id, error));
                     });
    QObject::connect(&manager, &ComputerManager::quitAppCompleted, &context_,
                     [this](const QVariant& error) { add(QStringLiteral("quit ") + variantText(error)); });
}

void RegistrySignals::add(const QString& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.append(line);
}

QStringList RegistrySignals::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

int RegistrySignals::count(const QString& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(lines_.count(line));
}

void RegistrySignals::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void settleEvents(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

void prepareRegistryTest() {
    RegistryTimings::pollSleepStepMs = 2;
    RegistryTimings::busyRetryDelayMs = 50;
    QSettings().clear();
    QSettings().sync();
    QtLogCapture::clear();
}

twtesthost::HostApiConfig hostConfig(const std::string& address, const std::string& name) {
    twtesthost::HostApiConfig config;
    config.address = address;
    config.hostName = name;
    return config;
}

NvComputer savedHostFor(const twtesthost::HostApiServer& host, const QString& uuid, const QString& name,
                        bool pinned) {
    NvComputer saved;
    saved.uuid = uuid;
    saved.name = name;
    saved.manualAddress = NvHostAddress(QString::fromStdString(host.address()), quint16(host.httpPort()));
    if (pinned) {
        saved.serverCert = qtCertificate(hostApiCertificates().host);
    }
    return saved;
}

void writeSavedHosts(const QString& key, const QList<NvComputer>& hosts) {
    QSettings settings;
    settings.beginWriteArray(key);
    for (qsizetype i = 0; i < hosts.size(); i++) {
        settings.setArrayIndex(int(i));
        hosts[i].serialize(settings, true);
    }
    settings.endArray();
    settings.sync();
}

NvComputer* knownHost(ComputerManager& manager, const QString& uuid) {
    for (NvComputer* computer : manager.getComputers()) {
        QReadLocker locker(&computer->lock);
        if (computer->uuid == uuid) {
            return computer;
        }
    }
    return nullptr;
}

void waitForTasks() {
    QThreadPool::globalInstance()->waitForDone();
}

BlockedGlobalPool::BlockedGlobalPool() : threads_(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < threads_; i++) {
        QThreadPool::globalInstance()->start([this] {
            started_.release();
            release_.acquire();
        });
    }
    started_.acquire(threads_);
}

void BlockedGlobalPool::release() {
    release_.release(threads_);
    threads_ = 0;
}

QString typedAddress(const twtesthost::HostApiServer& host) {
    return QStringLiteral("%1:%2").arg(QString::fromStdString(host.address())).arg(host.httpPort());
}

} // namespace twtest
