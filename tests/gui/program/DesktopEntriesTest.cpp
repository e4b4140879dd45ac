// The desktop entries: both pass desktop-file-validate; installed into a temporary prefix, the link
// entry is the default handler of pebblecast links, and xdg-open of a link starts the installed
// "tidewatch --open-link", which hands the link to the running program: its set-up dialog asks about it.
#include "InvitationLink.h"
#include "ProgramDesktop.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

namespace twtest {
namespace {

const QString SOURCE_DIR = QStringLiteral(TW_SOURCE_DIR);

// Runs `program` with `arguments` in `environment` to its end; true when it ended with 0. Its trimmed
// standard output goes to *output; on a failure, the command and all it wrote to *failure.
bool runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             QString* output, std::string* failure) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool done = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
                      process.exitCode() == 0;
    if (!done) {
        process.kill();
        process.waitForFinished();
    }
    const QByteArray standardOutput = process.readAllStandardOutput();
    *output = QString::fromUtf8(standardOutput).trimmed();
    if (!done) {
        *failure = (program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                    QString::fromUtf8(standardOutput + process.readAllStandardError()))
                       .toStdString();
    }
    return done;
}

TEST(DesktopEntriesTest, ValidInstalledAndALinkOpenedByXdgOpenReachesTheRunningProgram) {
    QString output;
    std::string failure;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    const QDir entries(SOURCE_DIR + QStringLiteral("/shell/linux"));
    const QStringList names = entries.entryList({QStringLiteral("*.desktop")}, QDir::Files);
    ASSERT_EQ(names.size(), 2);
    for (const QString& name : names) {
        EXPECT_TRUE(runTool(QStringLiteral("desktop-file-validate"), {entries.filePath(name)}, system,
                            &output, &failure))
            << failure;
    }

    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(runTool(QStringLiteral(TW_CMAKE_COMMAND),
                        {QStringLiteral("--install"), QStringLiteral(TW_BUILD_DIR),
                         QStringLiteral("--prefix"), prefix.path()},
                        system, &output, &failure))
        << failure;
    const QString share = prefix.filePath(QStringLiteral("share"));
    ASSERT_TRUE(runTool(QStringLiteral("update-desktop-database"), {share + QStringLiteral("/applications")},
                        system, &output, &failure))
        << failure;

    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    // The installed entries and program, on a generic desktop: xdg-open then asks no session bus and no
    // X property which desktop this is.
    QProcessEnvironment& environment = desktop.runner().environment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), share);
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), share);
    environment.insert(QStringLiteral("PATH"), prefix.filePath(QStringLiteral("bin")) + QLatin1Char(':') +
                                                   system.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
    for (const char* name : {"DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"}) {
        environment.remove(QLatin1String(name));
    }
    EXPECT_TRUE(runTool(
        QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/pebblecast")},
        environment, &output, &failure))
        << failure;
    EXPECT_EQ(output, QStringLiteral("com.rowanq.Pebblecast.OpenLink.desktop"));

    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(probe.waitUntil(QStringLiteral("window.visible"))) << probe.error().toStdString();
    const QByteArray json =
        R"({"v":1,"mode":"lan","ip":"192.168.1.30","tcp":47000,"udp":47001,"key":"xdg-open-key"})";
    const QString link =
        QLatin1String(InvitationLink::PREFIX) +
        QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_TRUE(runTool(QStringLiteral("xdg-open"), {link}, environment, &output, &failure)) << failure;
    EXPECT_TRUE(
        probe.waitUntil(QStringLiteral("tarnetSetupDialog.opened && tarnetSetupDialog.step === 'confirm'")))
        << probe.error().toStdString();
    EXPECT_EQ(
        probe
            .evaluate(QStringLiteral("dialog.messageText()"), QStringLiteral("tarnetSetupDialog.contentItem"))
            .toString(),
        QStringLiteral(
            "收到一条邀请链接，服务器「192.168.1.30」。只连接你信任的被控端。要连接邀请中的设备吗？"));
    program->terminate();
    EXPECT_EQ(ProgramRunner::finish(*program).exitCode, 143);
}

} // namespace
} // namespace twtest
