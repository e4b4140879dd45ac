// Links handed to the real program from outside: by a second start, and by a start with a link while
// no instance runs. The set-up dialog waits on its question, and the server the link names hears
// nothing, until the user clicks "连接".
#include "InvitationLink.h"
#include "ProgramDesktop.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>

namespace twtest {
namespace {

// The link's server, on an address of its own: a listener that counts who connects.
const QString SERVER = QStringLiteral("127.0.0.41");
constexpr quint16 SERVER_PORT = 7000;

QString link() {
    const QByteArray json =
        R"({"v":1,"mode":"lan","ip":"127.0.0.41","tcp":7000,"udp":7001,"key":"link-key-000001"})";
    return QLatin1String(InvitationLink::PREFIX) +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Events processed for `ms`, so that connections that come in are counted.
void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

class ProgramLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress(SERVER), SERVER_PORT)) << server.errorString().toStdString();
    }

    // The dialog shows the question for the link's server.
    static void expectQuestion(ProbeClient& probe) {
        ASSERT_TRUE(probe.waitUntil("tarnetSetupDialog.opened && tarnetSetupDialog.step === 'confirm'"))
            << probe.error().toStdString();
        EXPECT_EQ(
            probe.evaluate("dialog.messageText()", "tarnetSetupDialog.contentItem").toString(),
            QStringLiteral(
                "收到一条邀请链接，服务器「127.0.0.41」。只连接你信任的被控端。要连接邀请中的设备吗？"));
    }

    QTcpServer server;
};

TEST_F(ProgramLinkTest, SecondStartHandsItsLinkOverAndNothingIsContactedBeforeConnect) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto program = desktop.start({});
    ProbeClient probe = desktop.probe(*program);
    ASSERT_TRUE(probe.waitUntil("window.visible")) << probe.error().toStdString();

    const ProgramResult second = desktop.run({QStringLiteral("--open-link"), link()});
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    expectQuestion(probe);
    pump(1500);
    EXPECT_FALSE(server.hasPendingConnections()) << "the link's server is contacted before the user agreed";

    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("primaryButton"),
                                  QStringLiteral("tarnetSetupDialog.contentItem")));
    EXPECT_TRUE(probe.waitUntil("tarnetSetupDialog.step !== 'confirm'")) << probe.error().toStdString();
    EXPECT_TRUE(server.waitForNewConnection(30000)) << "the tunnel connects once the user agreed";
    program->terminate();
    ProgramRunner::finish(*program);
}

TEST_F(ProgramLinkTest, LinkStartWithoutAnInstanceBecomesTheInstanceAndAsks) {
    ProgramDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.error().toStdString();
    auto program = desktop.start({QStringLiteral("--open-link"), link()});
    ProbeClient probe = desktop.probe(*program);
    expectQuestion(probe);
    EXPECT_EQ(probe.evaluate("tarnetSetupDialog.autoConnect"), QJsonValue(false)) << "no silent discovery";
    pump(1500);
    EXPECT_FALSE(server.hasPendingConnections());

    // A second start now hands its link to this instance.
    const ProgramResult second = desktop.run({QStringLiteral("--open-link"), link()});
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    ASSERT_TRUE(desktop.clickItem(probe, QStringLiteral("closeButton"),
                                  QStringLiteral("tarnetSetupDialog.contentItem")));
    EXPECT_TRUE(probe.waitUntil("!tarnetSetupDialog.visible")) << probe.error().toStdString();
    pump(1500);
    EXPECT_FALSE(server.hasPendingConnections()) << "a closed question contacts nothing";
    program->terminate();
    ProgramRunner::finish(*program);
}

} // namespace
} // namespace twtest
