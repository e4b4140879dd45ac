/*
 * Records each invokable call as text and keeps accepted requests pending until the test answers
 * them. Answers are emitted through the event loop, so the test must let it run before it can see
 * the signal.
 */
#include "ComputerManagerDouble.h"

void ComputerManagerDouble::startPolling() {
    calls.append(QStringLiteral("startPolling()"));
}

void ComputerManagerDouble::stopPollingAsync() {
    calls.append(QStringLiteral("stopPollingAsync()"));
}

void ComputerManagerDouble::addInvitedHost(QString endpoint, QString expectedId) {
    calls.append(QStringLiteral("addInvitedHost(%1, %2)").arg(endpoint, expectedId));
    pendingAdds.append(endpoint);
}

void ComputerManagerDouble::pairInvitedHost(QString id, QString endpoint, QString ticket,
                                            QString fingerprint) {
    calls.append(QStringLiteral("pairInvitedHost(%1, %2, %3, %4)").arg(id, endpoint, ticket, fingerprint));
    // A host is known only after answerAdd gave it an id without an error. A refused pairing is
    // never added to pendingPairings.
    if (!knownHosts.contains(id) || ticket.isEmpty() || knownHosts.value(id) != endpoint) {
        emit invitationPairingFinished(id, QStringLiteral("找不到邀请对应的设备。"));
        return;
    }
    pendingPairings.append(id);
}

void ComputerManagerDouble::answerAdd(const QString& endpoint, const QString& id, bool paired,
                                      const QString& error) {
    pendingAdds.removeOne(endpoint);
    // Done at once rather than with the queued signal, so a handler of invitedHostReady can
    // already call pairInvitedHost.
    if (error.isEmpty() && !id.isEmpty()) {
        knownHosts.insert(id, endpoint);
    }
    QMetaObject::invokeMethod(
        this, [this, endpoint, id, paired, error] { emit invitedHostReady(endpoint, id, paired, error); },
        Qt::QueuedConnection);
}

void ComputerManagerDouble::answerPairing(const QString& id, const QString& error) {
    pendingPairings.removeOne(id);
    QMetaObject::invokeMethod(
        this, [this, id, error] { emit invitationPairingFinished(id, error); }, Qt::QueuedConnection);
}

// Clears the records only; an answer that is already queued is still emitted.
void ComputerManagerDouble::reset() {
    calls.clear();
    pendingAdds.clear();
    pendingPairings.clear();
    knownHosts.clear();
}
