#pragma once
// The client's record of one host PC: who it is, how it is reached, what it last reported about itself,
// its pinned certificate and its apps. Built from a serverinfo answer or from one saved-host entry.
// `lock` guards every field; the operations that lock for themselves say so, the others expect their
// caller to hold the lock or to own the record alone.

#include "NvAddress.h"
#include "NvApp.h"
#include "NvDisplayMode.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QReadWriteLock>
#include <QSettings>
#include <QSslCertificate>
#include <QString>

class NvHTTP;

class NvComputer {
  public:
    enum HostState { HS_UNKNOWN = 0, HS_ONLINE = 1, HS_OFFLINE = 2 };
    enum PairState { PS_UNKNOWN = 0, PS_PAIRED = 1, PS_UNPAIRED = 2 };
    enum NetworkPathClass { NPC_UNKNOWN = 0, NPC_LAN = 1, NPC_VPN = 2 };

    // An empty record: every number 0, every flag false, every text, list and certificate empty.
    NvComputer() = default;
    // A record of an online host from the serverinfo answer that `client` fetched.
    NvComputer(NvHTTP& client, const QString& serverInfo);
    // A record from the settings' current saved-host array entry; not yet polled.
    explicit NvComputer(QSettings& settings);

    // Copying copies every field but the lock and does not lock the source: the caller holds it.
    NvComputer(const NvComputer& other);
    NvComputer& operator=(const NvComputer& other);

    // Writes the saved fields into the settings' current array entry; the apps only when `withApps`
    // and there are any. Takes the read lock.
    void serialize(QSettings& settings, bool withApps) const;
    // True when every saved field, the apps included, equals the other record's. Does not lock.
    bool isEqualSerialized(const NvComputer& other) const;
    // Merges a freshly built record (never this one) into this one; true when anything changed.
    // Takes this record's write lock, then the newer one's read lock.
    bool update(const NvComputer& newer);
    // Replaces the app list, keeping the user's hidden and direct-launch marks by app id; false when
    // the list is equal to the current one. Does not lock.
    bool updateAppList(const QList<NvApp>& newAppList);
    // Sorts the apps stably by lower-case name. Does not lock.
    void sortAppList();
    // The distinct non-empty addresses in the order active, local, remote, IPv6, manual; a loopback
    // manual address alone. Takes the read lock.
    QList<NvHostAddress> uniqueAddresses() const;
    // remoteAddress = (address, externalPort). Takes the write lock.
    void setRemoteAddress(const QHostAddress& address);
    // Connects to the active address (at most 3 s) and classifies the local interface that carries the
    // connection. Takes the read lock only to copy the address; blocks, so never call it holding the lock.
    NetworkPathClass classifyNetworkPath() const;
    // Sends the Wake-on-LAN packet to every address, broadcast and all-nodes target; true when at least
    // one datagram went out, or when the host is online already. Blocks on name lookups.
    bool sendWakePacket() const;

    bool pendingQuit = false;
    HostState state = HS_UNKNOWN;
    PairState pairState = PS_UNKNOWN;
    NvHostAddress activeAddress;
    quint16 activeHttpsPort = 0;
    int currentGameId = 0;
    QString gfeVersion;
    QString appVersion;
    QList<NvDisplayMode> displayModes;
    int maxLumaPixelsHEVC = 0;
    int serverCodecModeSupport = 0;
    QString gpuModel;
    bool isSupportedServerVersion = false;
    NvHostAddress localAddress;
    NvHostAddress remoteAddress;
    NvHostAddress ipv6Address;
    NvHostAddress manualAddress;
    QByteArray macAddress;
    QString name;
    bool hasCustomName = false;
    QString uuid;
    QSslCertificate serverCert;
    QList<NvApp> appList;
    bool isNvidiaServerSoftware = false;
    mutable QReadWriteLock lock;
    quint16 externalPort = 0;
};
