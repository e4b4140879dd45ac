#include "NvComputer.h"

#include "CompatFetcher.h"
#include "NvHTTP.h"

#include <QReadLocker>
#include <QVariant>
#include <QWriteLocker>

#include <algorithm>

namespace {

constexpr auto NO_MAC_ADDRESS = "00:00:00:00:00:00";
constexpr auto NVIDIA_STATE_MARK = "MJOLNIR";
constexpr auto UNKNOWN_NAME = "UNKNOWN";

// A positive decimal port, or `fallback` for empty, unreadable or 0 text.
quint16 portOr(const QString& text, quint16 fallback) {
    bool ok = false;
    const quint16 port = text.toUShort(&ok);
    return ok && port != 0 ? port : fallback;
}

// One byte per ':'-separated part, each read as hexadecimal (0 when unreadable).
QByteArray parseMacAddress(const QString& text) {
    QByteArray mac;
    if (text.isEmpty() || text == QLatin1String(NO_MAC_ADDRESS)) {
        return mac;
    }
    for (const QString& part : text.split(QLatin1Char(':'))) {
        mac.append(char(part.toUInt(nullptr, 16) & 0xFF));
    }
    return mac;
}

void sortDisplayModes(QList<NvDisplayMode>& modes) {
    // Three 32-bit factors need up to 94 bits: the product is taken exactly, whatever the host reports.
    const auto product = [](const NvDisplayMode& mode) {
        return __int128(mode.width) * mode.height * mode.refreshRate;
    };
    std::stable_sort(modes.begin(), modes.end(),
                     [&](const NvDisplayMode& a, const NvDisplayMode& b) { return product(a) < product(b); });
}

NvHostAddress readSavedAddress(QSettings& settings, const char* portKey, const char* addressKey) {
    const quint16 port = quint16(settings.value(QLatin1String(portKey), NvHTTP::DEFAULT_HTTP_PORT).toUInt());
    return NvHostAddress(settings.value(QLatin1String(addressKey)).toString(), port);
}

void writeSavedAddress(QSettings& settings, const NvHostAddress& address, const char* addressKey,
                       const char* portKey) {
    settings.setValue(QLatin1String(addressKey), address.address());
    settings.setValue(QLatin1String(portKey), int(address.port()));
}

// Assigns `from` to `to` when they differ and marks the change.
template <typename T> void take(T& to, const T& from, bool& changed) {
    if (!(to == from)) {
        to = from;
        changed = true;
    }
}

void takeAddress(NvHostAddress& to, const NvHostAddress& from, bool& changed) {
    if (!from.isEmpty()) {
        take(to, from, changed);
    }
}

} // namespace

NvComputer::NvComputer(NvHTTP& client, const QString& serverInfo) {
    serverCert = client.serverCert();
    hasCustomName = false;

    name = NvHTTP::readXmlText(serverInfo, QStringLiteral("hostname"));
    if (name.isEmpty()) {
        name = QLatin1String(UNKNOWN_NAME);
    }
    uuid = NvHTTP::readXmlText(serverInfo, QStringLiteral("uniqueid"));
    macAddress = parseMacAddress(NvHTTP::readXmlText(serverInfo, QStringLiteral("mac")));

    const QString codecModes = NvHTTP::readXmlText(serverInfo, QStringLiteral("ServerCodecModeSupport"));
    serverCodecModeSupport = codecModes.isEmpty() ? 1 : codecModes.toInt();
    maxLumaPixelsHEVC = NvHTTP::readXmlText(serverInfo, QStringLiteral("MaxLumaPixelsHEVC")).toInt();

    displayModes = NvHTTP::getDisplayModeList(serverInfo);
    sortDisplayModes(displayModes);

    const QString localIp = NvHTTP::readXmlText(serverInfo, QStringLiteral("LocalIP"));
    if (!localIp.startsWith(QLatin1String("127."))) {
        localAddress = NvHostAddress(localIp, client.httpPort());
    }

    activeHttpsPort =
        portOr(NvHTTP::readXmlText(serverInfo, QStringLiteral("HttpsPort")), NvHTTP::DEFAULT_HTTPS_PORT);
    externalPort = portOr(NvHTTP::readXmlText(serverInfo, QStringLiteral("ExternalPort")), client.httpPort());
    const QString externalIp = NvHTTP::readXmlText(serverInfo, QStringLiteral("ExternalIP"));
    if (!externalIp.isEmpty()) {
        remoteAddress = NvHostAddress(externalIp, externalPort);
    }

    const QString hostState = NvHTTP::readXmlText(serverInfo, QStringLiteral("state"));
    isNvidiaServerSoftware = hostState.contains(QLatin1String(NVIDIA_STATE_MARK));
    pairState = NvHTTP::readXmlText(serverInfo, QStringLiteral("PairStatus")) == QLatin1String("1")
                    ? PS_PAIRED
                    : PS_UNPAIRED;
    currentGameId = NvHTTP::getCurrentGame(serverInfo);

    appVersion = NvHTTP::readXmlText(serverInfo, QStringLiteral("appversion"));
    gfeVersion = NvHTTP::readXmlText(serverInfo, QStringLiteral("GfeVersion"));
    gpuModel = NvHTTP::readXmlText(serverInfo, QStringLiteral("gputype"));

    activeAddress = client.address();
    state = HS_ONLINE;
    pendingQuit = false;
    isSupportedServerVersion = CompatFetcher::isGfeVersionSupported(gfeVersion);
}

NvComputer::NvComputer(QSettings& settings) {
    name = settings.value(QStringLiteral("hostname")).toString();
    uuid = settings.value(QStringLiteral("uuid")).toString();
    hasCustomName = settings.value(QStringLiteral("customname"), false).toBool();
    macAddress = settings.value(QStringLiteral("mac")).toByteArray();
    localAddress = readSavedAddress(settings, "localport", "localaddress");
    remoteAddress = readSavedAddress(settings, "remoteport", "remoteaddress");
    ipv6Address = readSavedAddress(settings, "ipv6port", "ipv6address");
    manualAddress = readSavedAddress(settings, "manualport", "manualaddress");
    serverCert = QSslCertificate(settings.value(QStringLiteral("srvcert")).toByteArray());
    isNvidiaServerSoftware = settings.value(QStringLiteral("nvidiasw"), false).toBool();

    const int appCount = settings.beginReadArray(QStringLiteral("apps"));
    for (int i = 0; i < appCount; i++) {
        settings.setArrayIndex(i);
        appList.append(NvApp(settings));
    }
    settings.endArray();
    sortAppList();

    isSupportedServerVersion = true;
    externalPort = remoteAddress.port();
}

NvComputer::NvComputer(const NvComputer& other) {
    *this = other;
}

NvComputer& NvComputer::operator=(const NvComputer& other) {
    if (this == &other) {
        return *this;
    }
    pendingQuit = other.pendingQuit;
    state = other.state;
    pairState = other.pairState;
    activeAddress = other.activeAddress;
    activeHttpsPort = other.activeHttpsPort;
    currentGameId = other.currentGameId;
    gfeVersion = other.gfeVersion;
    appVersion = other.appVersion;
    displayModes = other.displayModes;
    maxLumaPixelsHEVC = other.maxLumaPixelsHEVC;
    serverCodecModeSupport = other.serverCodecModeSupport;
    gpuModel = other.gpuModel;
    isSupportedServerVersion = other.isSupportedServerVersion;
    localAddress = other.localAddress;
    remoteAddress = other.remoteAddress;
    ipv6Address = other.ipv6Address;
    manualAddress = other.manualAddress;
    macAddress = other.macAddress;
    name = other.name;
    hasCustomName = other.hasCustomName;
    uuid = other.uuid;
    serverCert = other.serverCert;
    appList = other.appList;
    isNvidiaServerSoftware = other.isNvidiaServerSoftware;
    externalPort = other.externalPort;
    return *this;
}

void NvComputer::serialize(QSettings& settings, bool withApps) const {
    QReadLocker locker(&lock);
    settings.setValue(QStringLiteral("hostname"), name);
    settings.setValue(QStringLiteral("customname"), hasCustomName);
    settings.setValue(QStringLiteral("uuid"), uuid);
    settings.setValue(QStringLiteral("mac"), macAddress);
    writeSavedAddress(settings, localAddress, "localaddress", "localport");
    writeSavedAddress(settings, remoteAddress, "remoteaddress", "remoteport");
    writeSavedAddress(settings, ipv6Address, "ipv6address", "ipv6port");
    writeSavedAddress(settings, manualAddress, "manualaddress", "manualport");
    settings.setValue(QStringLiteral("srvcert"), serverCert.isNull() ? QByteArray() : serverCert.toPem());
    settings.setValue(QStringLiteral("nvidiasw"), isNvidiaServerSoftware);

    if (withApps && !appList.isEmpty()) {
        settings.remove(QStringLiteral("apps"));
        settings.beginWriteArray(QStringLiteral("apps"));
        for (qsizetype i = 0; i < appList.size(); i++) {
            settings.setArrayIndex(int(i));
            appList[i].serialize(settings);
        }
        settings.endArray();
    }
}

bool NvComputer::isEqualSerialized(const NvComputer& other) const {
    return name == other.name && hasCustomName == other.hasCustomName && uuid == other.uuid &&
           macAddress == other.macAddress && localAddress == other.localAddress &&
           remoteAddress == other.remoteAddress && ipv6Address == other.ipv6Address &&
           manualAddress == other.manualAddress && serverCert == other.serverCert &&
           isNvidiaServerSoftware == other.isNvidiaServerSoftware && appList == other.appList;
}

bool NvComputer::update(const NvComputer& newer) {
    Q_ASSERT(&newer != this);
    QWriteLocker writeLocker(&lock);
    QReadLocker readLocker(&newer.lock);
    bool changed = false;

    if (!hasCustomName) {
        take(name, newer.name, changed);
    }
    if (!newer.macAddress.isEmpty()) {
        take(macAddress, newer.macAddress, changed);
    }
    takeAddress(localAddress, newer.localAddress, changed);
    takeAddress(remoteAddress, newer.remoteAddress, changed);
    takeAddress(ipv6Address, newer.ipv6Address, changed);
    takeAddress(manualAddress, newer.manualAddress, changed);
    take(activeHttpsPort, newer.activeHttpsPort, changed);
    take(externalPort, newer.externalPort, changed);
    take(pairState, newer.pairState, changed);
    take(serverCodecModeSupport, newer.serverCodecModeSupport, changed);
    take(currentGameId, newer.currentGameId, changed);
    take(activeAddress, newer.activeAddress, changed);
    take(state, newer.state, changed);
    take(gfeVersion, newer.gfeVersion, changed);
    take(appVersion, newer.appVersion, changed);
    take(isSupportedServerVersion, newer.isSupportedServerVersion, changed);
    take(isNvidiaServerSoftware, newer.isNvidiaServerSoftware, changed);
    take(maxLumaPixelsHEVC, newer.maxLumaPixelsHEVC, changed);
    take(gpuModel, newer.gpuModel, changed);
    if (!newer.serverCert.isNull()) {
        take(serverCert, newer.serverCert, changed);
    }
    if (!newer.displayModes.isEmpty()) {
        take(displayModes, newer.displayModes, changed);
    }
    if (!newer.appList.isEmpty() && updateAppList(newer.appList)) {
        changed = true;
    }
    return changed;
}

bool NvComputer::updateAppList(const QList<NvApp>& newAppList) {
    if (appList == newAppList) {
        return false;
    }
    QList<NvApp> replacement = newAppList;
    for (const NvApp& existing : appList) {
        for (NvApp& fresh : replacement) {
            if (fresh.id == existing.id) {
                fresh.hidden = existing.hidden;
                fresh.directLaunch = existing.directLaunch;
            }
        }
    }
    appList = replacement;
    sortAppList();
    return true;
}

void NvComputer::sortAppList() {
    std::stable_sort(appList.begin(), appList.end(),
                     [](const NvApp& a, const NvApp& b) { return a.name.toLower() < b.name.toLower(); });
}

QList<NvHostAddress> NvComputer::uniqueAddresses() const {
    QReadLocker locker(&lock);
    if (QHostAddress(manualAddress.address()).isLoopback()) {
        return {manualAddress};
    }
    QList<NvHostAddress> unique;
    for (const NvHostAddress& address :
         {activeAddress, localAddress, remoteAddress, ipv6Address, manualAddress}) {
        if (!address.isEmpty() && !unique.contains(address)) {
            unique.append(address);
        }
    }
    return unique;
}

void NvComputer::setRemoteAddress(const QHostAddress& address) {
    QWriteLocker locker(&lock);
    remoteAddress = NvHostAddress(address, externalPort);
}
