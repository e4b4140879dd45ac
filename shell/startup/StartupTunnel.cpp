#include "StartupTunnel.h"

#include "TarnetTunnel.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QtDebug>

void startTunnel(bool invitationStart) {
    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(dataDirectory);
    const QString iniPath = dataDirectory + QStringLiteral("/tarnet.ini");
    if (!invitationStart) {
        TarnetTunnel::startFromIni(iniPath);
    }
    TarnetTunnel* tunnel = TarnetTunnel::instance();
    tunnel->loadConfig();
    if (tunnel->configured() && tunnel->sunshinePassword().isEmpty()) {
        qInfo().noquote() << QStringLiteral("[Pebblecast] 已配置隧道但 tarnet.ini 里没有 sunshine_pass，"
                                            "自动配对未启用（会退回手动输 PIN）");
    }
    qAddPostRoutine(TarnetTunnel::stopCore);
}
