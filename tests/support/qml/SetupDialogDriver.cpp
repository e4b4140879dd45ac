/*
 * Forwards a test's actions to the tunnel and manager objects and reads their logs and waiting
 * requests back. It keeps no state besides the two pointers, so what it reports is whatever those
 * objects hold at that moment.
 */
#include "SetupDialogDriver.h"

#include "ComputerManagerDouble.h"
#include "TarnetTunnelDouble.h"

#include <QJSValue>

namespace {
// A map from a test file's script as native code would hand it over.
QVariantMap plain(const QVariantMap& map) {
    QVariantMap result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant& value = it.value();
        // A value may arrive still wrapped as a QJSValue; it is unwrapped so that the receiver's
        // ordinary conversions work. Only the top level of the map is examined.
        result.insert(it.key(), value.metaType() == QMetaType::fromType<QJSValue>()
                                    ? value.value<QJSValue>().toVariant()
                                    : value);
    }
    return result;
}
} // namespace

// Takes no ownership: both objects must outlive this one.
SetupDialogDriver::SetupDialogDriver(TarnetTunnelDouble* tunnel, ComputerManagerDouble* manager)
    : tunnel(tunnel), manager(manager) {}

void SetupDialogDriver::reset() {
    manager->reset();
    tunnel->cancelPathChecks();
    // Cleared after the cancellation, so that nothing it may log is left for the next test.
    tunnel->calls.clear();
}

void SetupDialogDriver::clearCalls() {
    // Only the logs are emptied; adds and pairings still waiting can be answered afterwards.
    manager->calls.clear();
    tunnel->calls.clear();
}

void SetupDialogDriver::tick() {
    tunnel->tick();
}

bool SetupDialogDriver::answerPath(bool ipv6, const QVariantMap& result) {
    return tunnel->answerPath(ipv6, plain(result));
}

void SetupDialogDriver::answerAdd(const QString& endpoint, const QString& id, bool paired,
                                  const QString& error) {
    manager->answerAdd(endpoint, id, paired, error);
}

void SetupDialogDriver::answerPairing(const QString& id, const QString& error) {
    manager->answerPairing(id, error);
}

QStringList SetupDialogDriver::tunnelCalls() const {
    return tunnel->calls;
}

QStringList SetupDialogDriver::managerCalls() const {
    return manager->calls;
}

QStringList SetupDialogDriver::pendingAdds() const {
    return manager->pendingAdds;
}

QStringList SetupDialogDriver::pendingPairings() const {
    return manager->pendingPairings;
}

QVariantList SetupDialogDriver::pendingPaths() const {
    QVariantList families;
    for (const bool ipv6 : tunnel->pendingPaths()) {
        // True stands for IPv6, so waiting entries of false and true come out as 4 and 6.
        families << (ipv6 ? 6 : 4);
    }
    return families;
}
