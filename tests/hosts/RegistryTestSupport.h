// Shared pieces of the host registry tests: a recorder of the manager's signals, a wait that runs the
// test thread's events, saved-host fixtures pointing at test hosts, short registry timings, and a hold
// on the global thread pool.
#pragma once

#include "ComputerManager.h"
#include "HostApiServer.h"

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace twtest {

// Every signal of the manager as one line: "state <name>", "added <success> <blocking>",
// "invited <endpoint> <id> <paired> <error>", "pairing <error>", "invitation <id> <error>",
// "quit <null|text>". The connections end with the recorder, so it may go out of scope before the
// manager.
class RegistrySignals {
  public:
    explicit RegistrySignals(ComputerManager& manager);
    QStringList lines() const;
    int count(const QString& line) const;
    void clear();

  private:
    void add(const QString& line);
    mutable std::mutex mutex_;
    QStringList lines_;
    // Last, so that the connections end first.
    QObject context_;
};

// Runs the calling thread's events until `done` holds or `timeoutMs` pass; false on time-out.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000);

// Runs queued events for a short while (for checks that something did not happen).
void settleEvents(int ms = 200);

// Short polling sleeps and busy retries, an empty settings store and a clear log.
void prepareRegistryTest();

// A test host's configuration at `address`, named `name`.
twtesthost::HostApiConfig hostConfig(const std::string& address,
                                     const std::string& name = "Tidewatch Test Host");

// A saved host for the test host at its loopback address and HTTP port, with no MAC; paired when
// `pinned` (the test host's certificate).
NvComputer savedHostFor(const twtesthost::HostApiServer& host, const QString& uuid, const QString& name,
                        bool pinned);
// Writes the records as the settings array `key`, with their apps.
void writeSavedHosts(const QString& key, const QList<NvComputer>& hosts);

// The known record of `uuid`, or null.
NvComputer* knownHost(ComputerManager& manager, const QString& uuid);

// Waits for the tasks on the global thread pool.
void waitForTasks();

// Occupies every thread of the global pool until released, so that tasks started meanwhile wait.
class BlockedGlobalPool {
  public:
    BlockedGlobalPool();
    ~BlockedGlobalPool() { release(); }
    BlockedGlobalPool(const BlockedGlobalPool&) = delete;
    BlockedGlobalPool& operator=(const BlockedGlobalPool&) = delete;
    void release();

  private:
    int threads_;
    QSemaphore started_;
    QSemaphore release_;
};

// The HTTP port text "address:port" of a test host, as typed into the add dialog.
QString typedAddress(const twtesthost::HostApiServer& host);

inline const QString TEST_HOST_UUID = QStringLiteral("0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5");

} // namespace twtest
