#include "TarnetTunnel.h"

#include "TunnelLog.h"

namespace {

TarnetTunnel* theInstance = nullptr;

const QString DEFAULT_TCP_PORTS = QStringLiteral("47989,47984,48010,47990,47991");
const QString DEFAULT_UDP_PORTS = QStringLiteral("47998,47999,48000");

bool validPort(int port) {
    return port >= 1 && port <= 65535;
}

} // namespace

TarnetTunnel::TarnetTunnel(QObject* parent) : QObject(parent) {
    connectWatch_.setInterval(1000);
    connect(&connectWatch_, &QTimer::timeout, this, &TarnetTunnel::connectWatchTick);
    connectWatch_.start();
}

TarnetTunnel* TarnetTunnel::instance() {
    if (!theInstance) {
        theInstance = new TarnetTunnel();
        theInstance->loadConfig();
    }
    return theInstance;
}

Invitation TarnetTunnel::parseInvitation(const QString& input) const {
    QString text = input.trimmed();
    const QString webPrefix = InvitationLink::webPagePrefix();
    if (text.startsWith(webPrefix)) {
        text = QLatin1String(InvitationLink::PREFIX) + text.mid(webPrefix.size());
    }
    return InvitationLink::parse(text);
}

QString TarnetTunnel::localServiceEndpoint() const {
    return listenAddress_.isEmpty() ? QStringLiteral("127.0.0.1") : listenAddress_;
}

QString TarnetTunnel::startTunnel(const QString& server, int tcpPort, int udpPort, const QString& password,
                                  const QString& listenAddress, bool save) {
    lastError_.clear();
    const QString trimmed = server.trimmed();
    if (trimmed.isEmpty()) {
        lastError_ = QStringLiteral("请填写服务器地址");
    } else if (!validPort(tcpPort) || !validPort(udpPort)) {
        lastError_ = QStringLiteral("端口必须是 1–65535");
    } else if (password.isEmpty()) {
        lastError_ = QStringLiteral("请填写隧道口令");
    }
    if (!lastError_.isEmpty()) {
        emit stateChanged();
        return lastError_;
    }
    if (running()) {
        bridgeLog(QStringLiteral("重新连接：先停止现有隧道"));
        stopCore();
    }
    QString error;
    if (!startCore(trimmed, tcpPort, udpPort, password, listenAddress, DEFAULT_TCP_PORTS, DEFAULT_UDP_PORTS,
                   &error)) {
        lastError_ = error.isEmpty() ? QStringLiteral("隧道启动失败") : error;
        emit stateChanged();
        return lastError_;
    }
    if (server != server_ || listenAddress != listenAddress_ || tcpPort != tcpPort_ || udpPort != udpPort_) {
        sunshinePassword_.clear();
        sunshineUser_ = QStringLiteral("admin");
    }
    listenAddress_ = listenAddress;
    metricsCache_.clear();
    metricsCacheTime_.invalidate();
    server_ = trimmed;
    tcpPort_ = tcpPort;
    udpPort_ = udpPort;
    password_ = password;
    const bool saved = !save || saveConfig();
    lastUp_ = false;
    connecting_ = !tunnelUp();
    connectDeadline_ = QDeadlineTimer(connectWaitMs_);
    if (!connecting_) {
        if (saved) {
            lastError_.clear();
        }
        lastUp_ = true;
    }
    emit configChanged();
    emit stateChanged();
    return {};
}

QString TarnetTunnel::connectToServer(const QString& server, int tcpPort, int udpPort,
                                      const QString& password) {
    return startTunnel(server, tcpPort, udpPort, password, listenAddress_, true);
}

void TarnetTunnel::disconnectTunnel() {
    stopCore();
    lastUp_ = false;
    connecting_ = false;
    emit stateChanged();
}

void TarnetTunnel::reloadConfig() {
    server_.clear();
    tcpPort_ = 0;
    udpPort_ = 0;
    password_.clear();
    sunshinePassword_.clear();
    lastError_.clear();
    loadConfig();
}

void TarnetTunnel::setSunshineCredentials(const QString& user, const QString& pass) {
    const QString trimmed = user.trimmed();
    sunshineUser_ = trimmed.isEmpty() ? QStringLiteral("admin") : trimmed;
    sunshinePassword_ = pass;
    if (!saveConfig()) {
        emit stateChanged();
    }
    emit configChanged();
}

void TarnetTunnel::connectWatchTick() {
    const bool up = tunnelUp();
    if (connecting_) {
        if (up) {
            connecting_ = false;
            if (!configUnsaved_) {
                lastError_.clear();
            }
            lastUp_ = true;
        } else if (connectDeadline_.hasExpired()) {
            connecting_ = false;
            lastError_ = QStringLiteral(
                "连接超时：本机已就绪，但连不上被控端。请检查地址/端口是否正确、被控端是否在运行、"
                "口令是否一致（详见 tarnet.log）。");
        }
        emit stateChanged();
    } else if (up != lastUp_) {
        lastUp_ = up;
        emit stateChanged();
    } else if (up) {
        emit stateChanged();
    }
}
