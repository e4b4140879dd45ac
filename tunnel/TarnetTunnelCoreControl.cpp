// The one tunnel core of the process, shared by the early start and the facade, and its log sink.
#include "IniFile.h"
#include "TarnetTunnel.h"
#include "TarnetTunnelCore.h"
#include "TunnelLog.h"

#include <memory>
#include <QDebug>
#include <QFile>

namespace {

std::unique_ptr<TarnetTunnelCore> coreHandle;
bool coreStarted = false;
QString lastStartError;

// Comma-separated ports: empty parts skipped, numbers outside 1-65535 dropped, the order kept.
std::vector<uint16_t> parsePortList(const QString& text) {
    std::vector<uint16_t> ports;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int port = part.trimmed().toInt(&ok, 10);
        if (ok && port >= 1 && port <= 65535) {
            ports.push_back(static_cast<uint16_t>(port));
        }
    }
    return ports;
}

void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
}

} // namespace

void TarnetTunnel::coreLogCallback(const char* line, void*) {
    const QString text = QString::fromUtf8(line);
    qInfo().noquote() << QStringLiteral("[tarnet]") << text;
    coreLogLine(text);
}

bool TarnetTunnel::startCore(const QString& server, int tcpPort, int udpPort, const QString& password,
                             const QString& listenAddress, const QString& tcpPorts, const QString& udpPorts,
                             QString* error) {
    lastStartError.clear();
    if (coreStarted && coreHandle) {
        return true;
    }
    if (server.isEmpty() || tcpPort < 1 || tcpPort > 65535 || udpPort < 1 || udpPort > 65535) {
        lastStartError = QStringLiteral("服务器地址或端口不合法");
        if (error) {
            *error = lastStartError;
        }
        bridgeLog(lastStartError);
        return false;
    }
    TunnelClientConfig config;
    config.server = server.toStdString();
    config.tcp_port = static_cast<uint16_t>(tcpPort);
    config.udp_port = static_cast<uint16_t>(udpPort);
    config.password = password.toStdString();
    config.listen_address = listenAddress.toStdString();
    config.local_tcp_ports = parsePortList(tcpPorts);
    config.local_udp_ports = parsePortList(udpPorts);
    config.udp_redundancy = 0;
    config.udp_redundancy_gap_ms = 2;

    coreHandle = std::make_unique<TarnetTunnelCore>();
    coreHandle->set_log_callback(&TarnetTunnel::coreLogCallback, nullptr);
    bridgeLog(QStringLiteral("调用 start_client: %1:%2/%3 listen=%4")
                  .arg(server)
                  .arg(tcpPort)
                  .arg(udpPort)
                  .arg(listenAddress));
    std::string coreError;
    const bool started = coreHandle->start_client(config, &coreError);
    wipe(config.password);
    if (started) {
        coreStarted = true;
        bridgeLog(QStringLiteral("start_client 返回成功"));
        qInfo().noquote()
            << QStringLiteral(
                   "[tarnet] 2 端口隧道已启动 → %1 (TCP %2 / UDP %3)，Tidewatch 里请添加主机 127.0.0.1")
                   .arg(server)
                   .arg(tcpPort)
                   .arg(udpPort);
        return true;
    }
    lastStartError = QString::fromStdString(coreError);
    if (error) {
        *error = lastStartError;
    }
    qWarning().noquote() << QStringLiteral("[tarnet] 隧道启动失败:") << lastStartError;
    coreHandle.reset();
    return false;
}

void TarnetTunnel::stopCore() {
    if (coreHandle) {
        coreHandle->stop();
        coreHandle.reset();
    }
    coreStarted = false;
}

bool TarnetTunnel::running() {
    return coreStarted && coreHandle && coreHandle->running();
}

bool TarnetTunnel::tunnelUp() {
    return coreStarted && coreHandle && coreHandle->status().tunnel_up;
}

bool TarnetTunnel::udpDirectOk() {
    return coreStarted && coreHandle && coreHandle->udp_direct_ok();
}

bool TarnetTunnel::udpViaTcp() {
    return coreStarted && coreHandle && coreHandle->udp_via_tcp();
}

QString TarnetTunnel::statusText() {
    if (!coreStarted || !coreHandle) {
        return QStringLiteral("隧道未启用");
    }
    const TunnelStatus status = coreHandle->status();
    QString text = QStringLiteral("隧道 %1 · TCP流 %2 · UDP↑%3 ↓%4")
                       .arg(status.tunnel_up ? QStringLiteral("已连接") : QStringLiteral("连接中"))
                       .arg(status.tcp_streams_opened)
                       .arg(status.udp_packets_up)
                       .arg(status.udp_packets_down);
    if (!statusNote_.isEmpty()) {
        text += QStringLiteral(" · ") + statusNote_;
    }
    return text;
}

std::string TarnetTunnel::coreTelemetryJson() {
    return running() ? coreHandle->telemetry_json() : std::string();
}

std::string TarnetTunnel::coreMetricsSnapshotJson() {
    return running() ? coreHandle->metrics_snapshot_json() : std::string();
}

bool TarnetTunnel::startFromIni(const QString& iniPath, QString* error) {
    const bool exists = QFile::exists(iniPath);
    bridgeLog(QStringLiteral("startFromIni 进入，ini=%1 存在=%2")
                  .arg(iniPath, exists ? QStringLiteral("是") : QStringLiteral("否")));
    lastStartError.clear();
    if (coreStarted) {
        return true;
    }
    if (!exists) {
        return false;
    }
    const IniValues values = readIniFile(iniPath);
    const QString server = values.value(QStringLiteral("server"));
    const int tcpPort = values.value(QStringLiteral("tcp_port")).toInt();
    const int udpPort = values.value(QStringLiteral("udp_port")).toInt();
    const QString listen = values.contains(QStringLiteral("listen")) ? values.value(QStringLiteral("listen"))
                                                                     : QStringLiteral("127.0.0.1");
    const QString plain = values.value(QStringLiteral("password"));
    const QString stored = values.value(QStringLiteral("password_dpapi"));
    QString decodeError;
    QString password = choosePassword(plain, stored, decodeError);
    if (!decodeError.isEmpty()) {
        bridgeLog(QStringLiteral("警告：tarnet.ini 里的隧道口令无法解密（%1）；如果文件是从别的 Windows "
                                 "用户/机器拷来的，请重新填写口令")
                      .arg(decodeError));
    } else if (stored.isEmpty() && !plain.isEmpty()) {
        bridgeLog(QStringLiteral("提示：本次仍从明文读取隧道口令，将在主配置载入时迁移为 DPAPI 密文"));
    }
    if (server.isEmpty() || tcpPort < 1 || udpPort < 1) {
        bridgeLog(
            QStringLiteral("配置不完整: server=%1 tcp=%2 udp=%3").arg(server).arg(tcpPort).arg(udpPort));
        lastStartError = QStringLiteral("tarnet.ini 缺少 server / tcp_port / udp_port");
        if (error) {
            *error = lastStartError;
        }
        qWarning().noquote() << QStringLiteral("[tarnet]") << lastStartError;
        password.fill(QChar(0));
        return false;
    }
    QString tcpPorts = values.value(QStringLiteral("tcp_ports"));
    const bool defaultTcpPorts = tcpPorts.isEmpty();
    if (defaultTcpPorts) {
        tcpPorts = QStringLiteral("47989,47984,48010,47990,47991");
    }
    const QString udpPorts = values.value(QStringLiteral("udp_ports"));
    bool started = startCore(server, tcpPort, udpPort, password, listen, tcpPorts, udpPorts, error);
    if (!started && defaultTcpPorts) {
        bridgeLog(QStringLiteral("带 47990 的隧道启动失败（%1），降级为 3 个标准端口").arg(lastStartError));
        started = startCore(server, tcpPort, udpPort, password, listen, QStringLiteral("47989,47984,48010"),
                            udpPorts, error);
    }
    password.fill(QChar(0));
    return started;
}
