// TarnetTunnel's tarnet.ini side as one table: a file before, what the facade does, what the file, the
// members, lastError, the Qt log and tarnet.log show afterwards.
#include "DpapiCredentialStore.h"
#include "IniFile.h"
#include "platform/SystemErrorText.h"
#include "TarnetTunnel.h"
#include "TunnelLog.h"
#include "TunnelTestEnvironment.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <QFile>
#include <QSignalSpy>

namespace {

const QString STEP6_TEXT =
    QStringLiteral("tarnet.ini 里的隧道口令无法用当前 Windows 用户解密（dpapi:v1）。如果 ini 是从"
                   "别的用户或别的机器复制的，请重新填写口令。");
const QString STEP7_TEXT =
    QStringLiteral("tarnet.ini 里的 Sunshine 口令无法用当前 Windows 用户解密（dpapi:v1），自动配"
                   "对已停用。请重新填写 Sunshine 密码。");
const QString MIGRATED_LINE =
    QStringLiteral("[Pebblecast] tarnet.ini 中的明文口令已迁移为 DPAPI 密文（dpapi:v1）");
const QByteArray APPENDED_DEFAULTS("udp_port = 0\nlisten = 127.0.0.1\nsunshine_user = admin\n");

QByteArray fixture(const char* name) {
    return readFileBytes(QStringLiteral(TW_TUNNEL_FIXTURES "/") + QLatin1String(name));
}

// What a row sees after its action.
struct Outcome {
    TarnetTunnel& tunnel;
    QString path;
    IniValues readBefore;
    QByteArray before;
    QByteArray after;
    QStringList messages;
    int configChanged = 0;
    QString newLog; // what tarnet.log gained during the row
};

struct ConfigRow {
    const char* name;
    QByteArray file; // tarnet.ini before (null: none); @STORED@ and @FOREIGN@ become stored passwords
    std::function<void(TarnetTunnel&)> act;
    std::function<void(const Outcome&)> expect;
    std::function<void()> arrange = nullptr;
};

void PrintTo(const ConfigRow& row, std::ostream* out) {
    *out << row.name;
}

const auto loadOnly = [](TarnetTunnel& tunnel) { tunnel.loadConfig(); };

std::function<void(TarnetTunnel&)> loadThenSave(std::function<void(TarnetTunnel&)> change = nullptr) {
    return [change](TarnetTunnel& tunnel) {
        tunnel.loadConfig();
        if (change) {
            change(tunnel);
        }
        EXPECT_TRUE(tunnel.saveConfig()) << tunnel.lastError().toStdString();
    };
}

std::function<void(TarnetTunnel&)> saveAfter(std::function<void(TarnetTunnel&)> change) {
    return [change](TarnetTunnel& tunnel) {
        change(tunnel);
        EXPECT_TRUE(tunnel.saveConfig()) << tunnel.lastError().toStdString();
    };
}

QString storedOf(const QString& plain) {
    QString stored;
    EXPECT_TRUE(DpapiCredentialStore::protect(plain, stored));
    return stored;
}

QString opened(const QString& stored) {
    QString plain;
    QString error;
    EXPECT_TRUE(DpapiCredentialStore::unprotect(stored, plain, &error)) << error.toStdString();
    return plain;
}

QStringList linesOf(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// The value of a "key = value" line that starts with `key = `, or a null string.
QString valueOfLine(const QString& line, const QString& key) {
    const QString prefix = key + QStringLiteral(" = ");
    return line.startsWith(prefix) ? line.mid(prefix.size()) : QString();
}

QString blockedKeyText() {
    return QStringLiteral("CryptProtectData 失败：") + DpapiCredentialStore::windowsErrorText(ENOTDIR);
}

void blockKeyDirectory() {
    ASSERT_TRUE(writeFileBytes(DpapiCredentialStore::keyDirectory(), "not a directory"));
}

const QString MIGRATION_FAILED =
    QStringLiteral("tarnet.ini 口令迁移失败（隧道口令加密失败：%1）。本次仍按明文读取，配置文件"
                   "未改动——口令目前仍以明文保存在磁盘上，尚未受 DPAPI 保护。");

const ConfigRow CONFIG_ROWS[] = {
    {"bom_crlf_comments_header_unknown_key_kept", fixture("bom_crlf_comments.ini"),
     loadThenSave([](TarnetTunnel& t) { t.setServer(QStringLiteral("new.example.net")); }),
     [](const Outcome& o) {
         EXPECT_EQ(o.configChanged, 1);
         EXPECT_EQ(o.after,
                   QByteArray("\xEF\xBB\xBF# Tunnel to the study PC\r\n[tunnel]\r\n"
                              "server = new.example.net\r\n; ports below\r\nfavourite_colour = blue\r\n"
                              "tcp_port = 7000\r\nudp_port = 0\r\nlisten = 127.0.0.1\r\n"
                              "sunshine_user = admin\r\n"));
     }},
    {"server_capitalised_then_lower_case", fixture("server_twice.ini"), loadThenSave(),
     [](const Outcome& o) {
         EXPECT_EQ(o.readBefore.value(QStringLiteral("server")), QStringLiteral("b"));
         EXPECT_EQ(o.tunnel.server(), QStringLiteral("b"));
         EXPECT_EQ(o.after, "server = b\nfavourite_colour = green\ntcp_port = 0\n" + APPENDED_DEFAULTS);
     }},
    {"no_file_then_save", QByteArray(), saveAfter([](TarnetTunnel& t) {
         t.setServer(QStringLiteral("tunnel.example.net"));
         t.setTcpPort(7000);
         t.setUdpPort(7001);
         t.setPassword(QStringLiteral("pw-1"));
     }),
     [](const Outcome& o) {
         const QStringList lines = linesOf(o.after);
         ASSERT_EQ(lines.size(), 6);
         EXPECT_EQ(lines.mid(0, 5),
                   (QStringList{"server = tunnel.example.net", "tcp_port = 7000", "udp_port = 7001",
                                "listen = 127.0.0.1", "sunshine_user = admin"}));
         EXPECT_EQ(opened(valueOfLine(lines[5], QStringLiteral("password_dpapi"))), QStringLiteral("pw-1"));
         EXPECT_TRUE(o.after.endsWith('\n'));
         EXPECT_FALSE(o.after.contains('\r'));
         EXPECT_FALSE(o.after.startsWith("\xEF\xBB\xBF"));
         EXPECT_EQ(fileMode(o.path), 0600);
         EXPECT_FALSE(o.tunnel.configUnsaved());
         EXPECT_TRUE(TarnetTunnel::statusNote().isEmpty());
     }},
    {"stored_that_opens_and_plain", fixture("stored_and_plain.ini"), loadOnly,
     [](const Outcome& o) {
         EXPECT_EQ(o.tunnel.password(), QStringLiteral("stored-secret"));
         const QStringList lines = linesOf(o.after);
         ASSERT_EQ(lines.size(), 2);
         EXPECT_EQ(opened(valueOfLine(lines[0], QStringLiteral("password_dpapi"))),
                   QStringLiteral("stored-secret"));
         EXPECT_EQ(lines[1], QStringLiteral("server = s.example.net"));
         EXPECT_TRUE(o.tunnel.lastError().isEmpty());
     }},
    {"plain_password_migrates",
     "# keep me\npassword = hunter2-plain\nlisten = 127.0.0.2\nsunshine_pass = sun-plain\n", loadOnly,
     [](const Outcome& o) {
         const QStringList lines = linesOf(o.after);
         ASSERT_EQ(lines.size(), 4);
         EXPECT_EQ(lines[0], QStringLiteral("# keep me"));
         EXPECT_EQ(opened(valueOfLine(lines[1], QStringLiteral("password_dpapi"))),
                   QStringLiteral("hunter2-plain"));
         EXPECT_EQ(lines[2], QStringLiteral("listen = 127.0.0.2"));
         EXPECT_EQ(opened(valueOfLine(lines[3], QStringLiteral("sunshine_pass_dpapi"))),
                   QStringLiteral("sun-plain"));
         EXPECT_TRUE(o.messages.contains(MIGRATED_LINE)) << o.messages.join('\n').toStdString();
         EXPECT_TRUE(o.messages.contains(QStringLiteral(
             "[Pebblecast] tarnet.ini 已读取：server=(无) listen=127.0.0.2 sunshine 凭据=已加载")));
         EXPECT_EQ(o.tunnel.password(), QStringLiteral("hunter2-plain"));
         EXPECT_TRUE(o.tunnel.lastError().isEmpty());
     }},
    {"plain_password_migration_fails", "# keep me\npassword = hunter2-plain\nlisten = 127.0.0.2\n", loadOnly,
     [](const Outcome& o) {
         const QString message = MIGRATION_FAILED.arg(blockedKeyText());
         EXPECT_EQ(o.after, o.before);
         EXPECT_EQ(o.tunnel.password(), QStringLiteral("hunter2-plain"));
         EXPECT_EQ(o.tunnel.lastError(), message);
         EXPECT_TRUE(o.messages.contains(QStringLiteral("[Pebblecast] ") + message));
         EXPECT_FALSE(o.messages.contains(MIGRATED_LINE));
         EXPECT_TRUE(o.newLog.contains(QStringLiteral(" [bridge] ") + message + QLatin1Char('\n')))
             << o.newLog.toStdString();
         EXPECT_EQ(o.configChanged, 1);
     },
     blockKeyDirectory},
    {"unreadable_port_and_empty_listen", "tcp_port = 12a\nlisten =\n",
     [](TarnetTunnel& t) {
         t.setTcpPort(5);
         t.setListenAddress(QStringLiteral("127.0.0.9"));
         t.loadConfig();
     },
     [](const Outcome& o) {
         EXPECT_EQ(o.tunnel.tcpPort(), 0);
         EXPECT_EQ(o.tunnel.listenAddress(), QStringLiteral("127.0.0.1"));
     }},
    {"inline_note_and_lines_without_key",
     "v = 1 # note\n= x\nnovalue\ntcp_ports = 47989,47984\nudp_ports =\n", saveAfter([](TarnetTunnel&) {}),
     [](const Outcome& o) {
         EXPECT_EQ(o.readBefore, (IniValues{{QStringLiteral("v"), QStringLiteral("1")},
                                            {QStringLiteral("tcp_ports"), QStringLiteral("47989,47984")},
                                            {QStringLiteral("udp_ports"), QString()}}));
         EXPECT_EQ(
             o.after,
             "v = 1 # note\n= x\nnovalue\ntcp_ports = 47989,47984\nudp_ports =\nserver = \ntcp_port = 0\n" +
                 APPENDED_DEFAULTS);
     }},
    {"stray_cr_in_key_is_not_the_password", "pass\rword = secret\npassword = plain-secret\n", loadOnly,
     [](const Outcome& o) {
         EXPECT_EQ(o.tunnel.password(), QStringLiteral("plain-secret"));
         EXPECT_FALSE(readIniFile(o.path).contains(QStringLiteral("password")));
     }},
    {"empty_password_removes_both_lines", "server = s\npassword = old\npassword_dpapi = dpapi:v1:QUJD\n",
     saveAfter([](TarnetTunnel& t) { t.setServer(QStringLiteral("s")); }),
     [](const Outcome& o) { EXPECT_EQ(o.after, "server = s\ntcp_port = 0\n" + APPENDED_DEFAULTS); }},
    {"every_line_edited_to_nothing", "password = a\r\nsunshine_pass_dpapi = b\r\n",
     [](TarnetTunnel&) {
         const QList<IniLineEdit> edits = {{{"password", "password_dpapi"}, QString()},
                                           {{"sunshine_pass", "sunshine_pass_dpapi"}, QString()}};
         EXPECT_TRUE(writeIniPreservingLines(TarnetTunnel::iniPath(), edits));
     },
     [](const Outcome& o) { EXPECT_EQ(o.after, QByteArray("\r\n")); }},
    {"foreign_tunnel_blob", "password_dpapi = @FOREIGN@\n", loadOnly,
     [](const Outcome& o) {
         EXPECT_EQ(o.tunnel.lastError(), STEP6_TEXT);
         EXPECT_TRUE(o.tunnel.password().isEmpty());
         const QString prefix =
             QStringLiteral("[Pebblecast] ") + STEP6_TEXT + QStringLiteral("（CryptUnprotectData 失败：");
         EXPECT_EQ(o.messages.filter(prefix).size(), 1) << o.messages.join('\n').toStdString();
         EXPECT_EQ(o.after, o.before);
     }},
    {"foreign_tunnel_blob_with_plain", "password_dpapi = @FOREIGN@\npassword = fallback-pw\n", loadOnly,
     [](const Outcome& o) {
         EXPECT_EQ(o.tunnel.password(), QStringLiteral("fallback-pw"));
         EXPECT_TRUE(o.tunnel.lastError().isEmpty());
         const QStringList lines = linesOf(o.after);
         ASSERT_EQ(lines.size(), 1);
         EXPECT_EQ(opened(valueOfLine(lines[0], QStringLiteral("password_dpapi"))),
                   QStringLiteral("fallback-pw"));
     }},
    {"foreign_sunshine_blob", "sunshine_pass_dpapi = @FOREIGN@\nsunshine_user =\n", loadOnly,
     [](const Outcome& o) {
         EXPECT_EQ(o.tunnel.lastError(), STEP7_TEXT);
         EXPECT_TRUE(o.tunnel.sunshinePassword().isEmpty());
         EXPECT_EQ(o.tunnel.sunshineUser(), QStringLiteral("admin"));
         EXPECT_EQ(
             o.messages
                 .filter(QStringLiteral("[Pebblecast] Sunshine 口令解密失败：CryptUnprotectData 失败："))
                 .size(),
             1);
     }},
    {"missing_file", QByteArray(), loadOnly,
     [](const Outcome& o) {
         EXPECT_EQ(o.configChanged, 0);
         EXPECT_TRUE(o.messages.contains(QStringLiteral("[Pebblecast] 没有 tarnet.ini（自动配对未配置）")));
     }},
    {"file_without_keys", "# only a comment\n[section]\n", loadOnly,
     [](const Outcome& o) {
         EXPECT_EQ(o.configChanged, 0);
         EXPECT_TRUE(o.messages.contains(QStringLiteral("[Pebblecast] tarnet.ini 读不到内容：") + o.path));
     }},
    {"save_cannot_protect", "server = s\n",
     [](TarnetTunnel& t) {
         t.setPassword(QStringLiteral("pw"));
         EXPECT_FALSE(t.saveConfig());
     },
     [](const Outcome& o) {
         const QString message =
             QStringLiteral("保存失败：无法用 Windows DPAPI 加密隧道口令（%1）。tarnet.ini 未改动。")
                 .arg(blockedKeyText());
         EXPECT_EQ(o.tunnel.lastError(), message);
         EXPECT_EQ(o.after, o.before);
         EXPECT_TRUE(o.tunnel.configUnsaved());
         EXPECT_EQ(TarnetTunnel::statusNote(), QStringLiteral("配置未保存"));
         EXPECT_TRUE(o.newLog.contains(QStringLiteral(" [bridge] ") + message + QLatin1Char('\n')));
     },
     blockKeyDirectory},
};

class TarnetConfigTable : public ::testing::TestWithParam<ConfigRow> {
  protected:
    ScopedHome home_;
};

TEST_P(TarnetConfigTable, FileAndMembersAfterwards) {
    const ConfigRow& row = GetParam();
    const QString path = TarnetTunnel::iniPath();
    QByteArray before = row.file;
    if (before.contains("@FOREIGN@")) {
        QString foreign;
        {
            ScopedHome otherUser;
            foreign = storedOf(QStringLiteral("foreign-secret"));
        }
        before.replace("@FOREIGN@", foreign.toLatin1());
    }
    if (before.contains("@STORED@")) {
        before.replace("@STORED@", storedOf(QStringLiteral("stored-secret")).toLatin1());
    }
    if (!before.isNull()) {
        ASSERT_TRUE(writeFileBytes(path, before));
    }
    if (row.arrange) {
        row.arrange();
    }
    const IniValues readBefore = readIniFile(path);
    const qsizetype logSize = readFileBytes(tarnetLogPath()).size();

    TarnetTunnel tunnel;
    QSignalSpy configChanged(&tunnel, &TarnetTunnel::configChanged);
    QStringList messages;
    {
        QtMessageCapture capture;
        row.act(tunnel);
        messages = capture.messages();
    }
    const Outcome outcome{tunnel,
                          path,
                          readBefore,
                          before,
                          readFileBytes(path),
                          messages,
                          int(configChanged.count()),
                          QString::fromUtf8(readFileBytes(tarnetLogPath()).mid(logSize))};
    row.expect(outcome);
}

INSTANTIATE_TEST_SUITE_P(Rows, TarnetConfigTable, ::testing::ValuesIn(CONFIG_ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
