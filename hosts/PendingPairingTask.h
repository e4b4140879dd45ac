#pragma once
// Pairs with a host on a pool thread and, on success, pins the host's certificate in its record, marks
// it paired and saves it. By PIN, the outcome is pairingCompleted; a host reached through the tunnel's
// own listener while the tunnel is up has the PIN approved through its Sunshine web interface. From an
// invitation, the ticket is redeemed first at the host's ticket service and the outcome is
// invitationFinished with the host's uuid. Errors are empty on success.

#include <QByteArray>
#include <QObject>
#include <QRunnable>
#include <QString>

#include <memory>

class ComputerManager;
class NvComputer;
class SunshinePinApprover;

// The tunnel's state as the automatic PIN approval sees it.
struct TunnelApprovalState {
    bool tunnelUp = false;
    QString sunshinePassword;
    QString listenAddress;
};

// True when a host at `hostAddress` (its first non-empty address) gets the automatic PIN approval: the
// Sunshine password is known, the tunnel is up (so that our own authenticated listener holds the
// address, and the password goes to nobody else), and the address is the tunnel's listen address (an
// empty one counting as "127.0.0.1").
bool usesSunshineApprover(const QString& hostAddress, const TunnelApprovalState& tunnel);

class PendingPairingTask : public QObject, public QRunnable {
    Q_OBJECT

  public:
    // PIN pairing. Reads the tunnel facade's state, so call on the GUI thread (the manager's). Keeps the
    // host's uuid.
    PendingPairingTask(ComputerManager* manager, NvComputer* host, const QString& pin);
    // Invitation pairing at `endpoint` with the invitation's ticket and certificate fingerprint (the
    // lowercase hex SHA-256 as Latin-1 bytes). Never uses the approver.
    PendingPairingTask(ComputerManager* manager, NvComputer* host, const QString& pin,
                       const QString& endpoint, const QString& ticket, const QByteArray& fingerprint);
    ~PendingPairingTask() override;

    void run() override;

    bool hasApprover() const { return approver_ != nullptr; }

  signals:
    // `computer` is null when the host was deleted meanwhile.
    void pairingCompleted(NvComputer* computer, QString error);
    void invitationFinished(QString id, QString error);

  private:
    void finish(const QString& error);

    ComputerManager* m_ComputerManager;
    QString m_Uuid;
    QString m_Pin;
    QString m_Endpoint;
    QString m_Ticket;
    QByteArray m_Fingerprint;
    std::unique_ptr<SunshinePinApprover> approver_;
};
