// The tarnet.ini side of TarnetTunnel: path, load with the password choice and migration, save.
#include "TarnetTunnel.h"

#include "DpapiCredentialStore.h"
#include "IniFile.h"
#include "TunnelLog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// The edit that replaces a plain password line by its protected line ("" removes both when the password
// is empty). False, with `error`, when the password cannot be protected.
bool protectedPasswordEdit(const QString& storedKey, const QString& plainKey, const QString& password,
                           IniLineEdit& edit, QString& error) {
    edit.keys = QStringList{plainKey, storedKey};
    edit.line.clear();
    if (password.isEmpty()) {
        return true;
    }
    QString stored;
    if (!DpapiCredentialStore::protect(password, stored, &error)) {
        return false;
    }
    edit.line = storedKey + QStringLiteral(" = ") + stored;
    return true;
}

} // namespace

QString TarnetTunnel::choosePassword(const QString& plain, const QString& stored, QString& error) {
    if (stored.isEmpty()) {
        return plain;
    }
    QString opened;
    if (DpapiCredentialStore::decodeStored(stored, opened, &error)) {
        return opened;
    }
    return plain;
}

QString TarnetTunnel::iniPath() {
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(directory);
    return directory + QStringLiteral("/tarnet.ini");
}

void TarnetTunnel::loadConfig() {
    const QString path = iniPath();
    if (!QFile::exists(path)) {
        qInfo().noquote() << QStringLiteral("[Pebblecast] 没有 tarnet.ini（自动配对未配置）");
        return;
    }
    const IniValues values = readIniFile(path);
    if (values.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Pebblecast] tarnet.ini 读不到内容：%1").arg(path);
        return;
    }

    if (values.contains(QStringLiteral("server"))) {
        server_ = values.value(QStringLiteral("server"));
    }
    if (values.contains(QStringLiteral("tcp_port"))) {
        tcpPort_ = values.value(QStringLiteral("tcp_port")).toInt();
    }
    if (values.contains(QStringLiteral("udp_port"))) {
        udpPort_ = values.value(QStringLiteral("udp_port")).toInt();
    }
    if (values.contains(QStringLiteral("listen"))) {
        const QString listen = values.value(QStringLiteral("listen"));
        listenAddress_ = listen.isEmpty() ? QStringLiteral("127.0.0.1") : listen;
    }
    if (values.contains(QStringLiteral("sunshine_user"))) {
        const QString user = values.value(QStringLiteral("sunshine_user"));
        sunshineUser_ = user.isEmpty() ? QStringLiteral("admin") : user;
    }

    const QString plainPassword = values.value(QStringLiteral("password"));
    const QString plainSunshinePassword = values.value(QStringLiteral("sunshine_pass"));
    QString tunnelError;
    QString sunshineError;
    if (values.contains(QStringLiteral("password_dpapi")) || values.contains(QStringLiteral("password"))) {
        password_ =
            choosePassword(plainPassword, values.value(QStringLiteral("password_dpapi")), tunnelError);
    }
    if (values.contains(QStringLiteral("sunshine_pass_dpapi")) ||
        values.contains(QStringLiteral("sunshine_pass"))) {
        sunshinePassword_ = choosePassword(
            plainSunshinePassword, values.value(QStringLiteral("sunshine_pass_dpapi")), sunshineError);
    }

    QString migrationMessage;
    if (!plainPassword.isEmpty() || !plainSunshinePassword.isEmpty()) {
        QString migrationError;
        if (migratePlainPasswords(path, !plainPassword.isEmpty(), password_, !plainSunshinePassword.isEmpty(),
                                  sunshinePassword_, &migrationError)) {
            if (!plainPassword.isEmpty()) {
                tunnelError.clear();
            }
            if (!plainSunshinePassword.isEmpty()) {
                sunshineError.clear();
            }
            qInfo().noquote() << QStringLiteral(
                "[Pebblecast] tarnet.ini 中的明文口令已迁移为 DPAPI 密文（dpapi:v1）");
        } else {
            migrationMessage =
                QStringLiteral(
                    "tarnet.ini 口令迁移失败（%1）。本次仍按明文读取，配置文件未改动——口令目前仍以明文保存在"
                    "磁盘上，尚未受 DPAPI 保护。")
                    .arg(migrationError);
            qWarning().noquote() << QStringLiteral("[Pebblecast]") << migrationMessage;
            bridgeLog(migrationMessage);
        }
    }

    if (!tunnelError.isEmpty()) {
        lastError_ = QStringLiteral(
            "tarnet.ini 里的隧道口令无法用当前 Windows 用户解密（dpapi:v1）。如果 ini 是从别的用户"
            "或别的机器复制的，请重新填写口令。");
        qWarning().noquote() << QStringLiteral("[Pebblecast] %1（%2）").arg(lastError_, tunnelError);
    }
    if (!sunshineError.isEmpty()) {
        if (lastError_.isEmpty()) {
            lastError_ = QStringLiteral(
                "tarnet.ini 里的 Sunshine 口令无法用当前 Windows 用户解密（dpapi:v1），自动配对已"
                "停用。请重新填写 Sunshine 密码。");
        }
        qWarning().noquote() << QStringLiteral("[Pebblecast] Sunshine 口令解密失败：%1").arg(sunshineError);
    }
    if (!migrationMessage.isEmpty() && lastError_.isEmpty()) {
        lastError_ = migrationMessage;
    }

    qInfo().noquote() << QStringLiteral(
                             "[Pebblecast] tarnet.ini 已读取：server=%1 listen=%2 sunshine 凭据=%3")
                             .arg(server_.isEmpty() ? QStringLiteral("(无)") : server_, listenAddress_,
                                  sunshinePassword_.isEmpty() ? QStringLiteral("未配置")
                                                              : QStringLiteral("已加载"));
    emit configChanged();
}

bool TarnetTunnel::migratePlainPasswords(const QString& iniPath, bool hasPlainPassword,
                                         const QString& password, bool hasPlainSunshinePassword,
                                         const QString& sunshinePassword, QString* error) {
    if (error) {
        error->clear();
    }
    QList<IniLineEdit> edits;
    QString protectError;
    if (hasPlainPassword) {
        IniLineEdit edit;
        if (!protectedPasswordEdit(QStringLiteral("password_dpapi"), QStringLiteral("password"), password,
                                   edit, protectError)) {
            if (error) {
                *error = QStringLiteral("隧道口令加密失败：%1").arg(protectError);
            }
            return false;
        }
        edits.append(edit);
    }
    if (hasPlainSunshinePassword) {
        IniLineEdit edit;
        if (!protectedPasswordEdit(QStringLiteral("sunshine_pass_dpapi"), QStringLiteral("sunshine_pass"),
                                   sunshinePassword, edit, protectError)) {
            if (error) {
                *error = QStringLiteral("Sunshine 口令加密失败：%1").arg(protectError);
            }
            return false;
        }
        edits.append(edit);
    }
    return edits.isEmpty() || writeIniPreservingLines(iniPath, edits, error);
}

bool TarnetTunnel::saveConfig() {
    const QString path = iniPath();
    configUnsaved_ = true;
    statusNote_ = QStringLiteral("配置未保存");

    QString protectError;
    IniLineEdit passwordEdit;
    if (!protectedPasswordEdit(QStringLiteral("password_dpapi"), QStringLiteral("password"), password_,
                               passwordEdit, protectError)) {
        lastError_ = QStringLiteral("保存失败：无法用 Windows DPAPI 加密隧道口令（%1）。tarnet.ini 未改动。")
                         .arg(protectError);
        bridgeLog(lastError_);
        return false;
    }
    IniLineEdit sunshineEdit;
    if (!protectedPasswordEdit(QStringLiteral("sunshine_pass_dpapi"), QStringLiteral("sunshine_pass"),
                               sunshinePassword_, sunshineEdit, protectError)) {
        lastError_ =
            QStringLiteral("保存失败：无法用 Windows DPAPI 加密 Sunshine 口令（%1）。tarnet.ini 未改动。")
                .arg(protectError);
        bridgeLog(lastError_);
        return false;
    }

    const auto line = [](const char* key, const QString& value) {
        return IniLineEdit{QStringList{QLatin1String(key)},
                           QLatin1String(key) + QStringLiteral(" = ") + value};
    };
    const QList<IniLineEdit> edits = {
        line("server", server_),
        line("tcp_port", QString::number(tcpPort_)),
        line("udp_port", QString::number(udpPort_)),
        line("listen", listenAddress_),
        line("sunshine_user", sunshineUser_),
        passwordEdit,
        sunshineEdit,
    };
    QString writeError;
    if (!writeIniPreservingLines(path, edits, &writeError)) {
        lastError_ = QStringLiteral("保存失败：%1").arg(writeError);
        bridgeLog(lastError_);
        return false;
    }
    configUnsaved_ = false;
    statusNote_.clear();
    return true;
}
