// Pieces of the model and launcher tests: a registry over saved hosts, a change to a host record made
// the way the app grid makes one, and a recorder of a model's announcements.
#pragma once

#include "ComputerManager.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QStringList>

#include <functional>
#include <memory>

namespace twtest {

// A saved host at `address` (port 47989, nothing listening unless a test host is there), with apps.
NvComputer seededHost(const QString& uuid, const QString& name, const QString& address,
                      const QList<NvApp>& apps = {});

// A registry over the given saved hosts, with the process-wide preferences.
std::unique_ptr<ComputerManager> registryWith(const QList<NvComputer>& hosts);

// Changes the record under its write lock, then announces it through the registry.
void changeHost(ComputerManager& manager, NvComputer* computer,
                const std::function<void(NvComputer&)>& change);

// The first known record named `name`.
NvComputer* hostNamed(ComputerManager& manager, const QString& name);

// The method names of a class's own meta-object, in index order.
QStringList methodNames(const QMetaObject& meta);

// Every announcement of a model as one line: "reset", "insert <row>", "remove <row>",
// "data <row> <roles>" (roles "all" or numbers joined by ","). The tester checks each one in fatal mode.
class ModelSignals {
  public:
    explicit ModelSignals(QAbstractItemModel& model);
    QStringList lines() const { return lines_; }
    void clear() { lines_.clear(); }

  private:
    QStringList lines_;
    QAbstractItemModelTester tester_;
};

} // namespace twtest
