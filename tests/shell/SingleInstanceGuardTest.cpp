// The single-instance guard in one process: the server of the guard, the test's QLocalSocket clients and
// second starts (tw_instance_guard_child), and a QML window whose openInvitation records its argument.
// XDG_RUNTIME_DIR is a 0700 folder of the test process.
#include "SingleInstanceGuard.h"
#include "InvitationLink.h"
#include "platform/InstanceSocketPath.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

namespace twtest {
namespace {

// Drives the single-instance guard from both ends. A case starts the server through startGuard,
// then writes lines to its socket or runs handOffToRunningInstance again, here or in a child
// process. The result shows on the QML window: visible and active for a wake-up, an entry in its
// calls list for an invitation. The globals instanceServer, rootWindow and pendingInvitation link
// the guard to the cases, so SetUp and TearDown set and clear them around each one. The server
// lives on the test's own thread and progresses only while a wait runs the event loop.
constexpr int WAIT_MS = 20000;

// Base64url without padding holds no newline, so a link travels as one line of the protocol.
QString linkOf(const QByteArray& json) {
    return QLatin1String(InvitationLink::PREFIX) +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The two links differ in address, ports and key, so the parsed maps show which one arrived and in
// what order.
const QString FIRST_LINK =
    linkOf(R"({"v":1,"mode":"lan","ip":"192.168.1.20","tcp":47000,"udp":47001,"key":"first-key"})");
const QString SECOND_LINK =
    linkOf(R"({"v":1,"mode":"lan","ip":"192.168.1.21","tcp":47010,"udp":47011,"key":"second-key"})");

class GuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QtLogCapture::clear();
        QQmlComponent component(
            &engine, QUrl::fromLocalFile(QStringLiteral(TW_SHELL_TEST_DIR "/InvitationWindow.qml")));
        window.reset(qobject_cast<QWindow*>(component.create()));
        // A null window ends the set-up here, since calls() and waitForFront() dereference it.
        ASSERT_TRUE(window) << component.errorString().toStdString();
        rootWindow = window.get();
    }

    // The server goes first, so no connection can be handled while the window is taken down;
    // rootWindow is cleared before the window it points to is destroyed.
    void TearDown() override {
        delete instanceServer.data();
        rootWindow = nullptr;
        pendingInvitation.clear();
        window.reset();
    }

    static QString socketPath() { return instanceSocketPath(instanceServerName()); }

    void startGuard() {
        // An empty link is a plain start; false means that no running instance took over and this
        // process should go on.
        ASSERT_FALSE(handOffToRunningInstance(QString()));
        ASSERT_FALSE(instanceServer.isNull());
    }

    // A connected client of the guard.
    static std::unique_ptr<QLocalSocket> connectClient() {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(socketPath());
        EXPECT_TRUE(socket->waitForConnected(WAIT_MS)) << socket->errorString().toStdString();
        return socket;
    }

    static void send(QLocalSocket& socket, const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
        // waitForBytesWritten returns false when nothing is left to write, so a flush that already
        // sent everything has to be accepted first.
        EXPECT_TRUE(socket.bytesToWrite() == 0 || socket.waitForBytesWritten(WAIT_MS));
    }

    // Read afresh on each call; the QML side holds one entry per openInvitation, in order of
    // arrival.
    QVariantList calls() const { return window->property("calls").toList(); }

    bool waitForCalls(int count) {
        // Surplus calls end the wait too, so cases that need an exact count compare it afterwards.
        return QTest::qWaitFor([&] { return calls().size() >= count; }, WAIT_MS);
    }

    bool waitForFront() {
        return QTest::qWaitFor([&] { return window->isVisible() && window->isActive(); }, WAIT_MS);
    }

    // Declared before the window so that it is destroyed after it; QML objects must not outlive
    // their engine.
    QQmlEngine engine;
    std::unique_ptr<QWindow> window;
};

TEST_F(GuardTest, ShowBringsTheWindowToTheFrontWithoutAnInvitation) {
    startGuard();
    auto client = connectClient();
    send(*client, "show\n");
    ASSERT_TRUE(waitForFront());
    // A call that must not come cannot be waited for, so the loop runs a little longer to let a
    // stray one show.
    QTest::qWait(100);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(GuardTest, LinkReachesOpenInvitationWithTheDecodedMap) {
    startGuard();
    auto client = connectClient();
    send(*client, FIRST_LINK.toLatin1() + "\n");
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_TRUE(waitForFront());
    ASSERT_EQ(calls().size(), 1);
    EXPECT_EQ(calls()[0].toMap(), InvitationLink::parse(FIRST_LINK));
    EXPECT_EQ(calls()[0].toMap().value(QStringLiteral("key")).toString(), QStringLiteral("first-key"));
    // A delivered link must not stay behind, or a later openPendingInvitation would open it again.
    EXPECT_TRUE(pendingInvitation.isEmpty());
}

TEST_F(GuardTest, LinkSplitOverTwoWritesIsHandledAfterTheSecond) {
    startGuard();
    auto client = connectClient();
    const QByteArray line = FIRST_LINK.toLatin1() + "\n";
    // These 40 bytes stop short of the newline. The window already comes to the front, but the
    // invitation has to wait for the rest of the line.
    send(*client, line.left(40));
    ASSERT_TRUE(waitForFront());
    QTest::qWait(100);
    EXPECT_TRUE(calls().isEmpty());
    send(*client, line.mid(40));
    ASSERT_TRUE(waitForCalls(1));
    QTest::qWait(100);
    EXPECT_EQ(calls().size(), 1);
}

TEST_F(GuardTest, OverlongLineGivesNothingAndTheConnectionLapses) {
    startGuard();
    auto client = connectClient();
    // There is no newline in these 2100 bytes, and the client never closes its socket, so the
    // unconnected state below can only come from the guard's end.
    send(*client, QByteArray(2100, 'x'));
    ASSERT_TRUE(waitForFront());
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->state() == QLocalSocket::UnconnectedState; }, WAIT_MS));
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(GuardTest, ConnectionsArrivingTogetherAreHandledInOrder) {
    startGuard();
    auto first = connectClient();
    auto show = connectClient();
    auto second = connectClient();
    // No event loop has run since the clients connected, so the server finds all three waiting at
    // once. The show line between the links adds no entry, which leaves two calls for three
    // connections.
    send(*first, FIRST_LINK.toLatin1() + "\n");
    send(*show, "show\n");
    send(*second, SECOND_LINK.toLatin1() + "\n");
    ASSERT_TRUE(waitForCalls(2));
    QTest::qWait(100);
    ASSERT_EQ(calls().size(), 2);
    EXPECT_EQ(calls()[0].toMap(), InvitationLink::parse(FIRST_LINK));
    EXPECT_EQ(calls()[1].toMap(), InvitationLink::parse(SECOND_LINK));
}

TEST_F(GuardTest, InvitationWaitsForTheWindowAndIsDeliveredOnce) {
    // Cleared before the guard starts, so the link finds no window and has to be kept in
    // pendingInvitation.
    rootWindow = nullptr;
    startGuard();
    auto client = connectClient();
    send(*client, SECOND_LINK.toLatin1() + "\n");
    ASSERT_TRUE(QTest::qWaitFor([] { return !pendingInvitation.isEmpty(); }, WAIT_MS));
    EXPECT_FALSE(window->isVisible());

    rootWindow = window.get();
    openPendingInvitation();
    // The second call finds nothing pending. The count is checked without a wait, so the first
    // call must deliver before it returns.
    openPendingInvitation();
    ASSERT_EQ(calls().size(), 1);
    EXPECT_EQ(calls()[0].toMap(), InvitationLink::parse(SECOND_LINK));
    EXPECT_TRUE(pendingInvitation.isEmpty());
}

TEST_F(GuardTest, ClientSideHandsTheLinkToTheRunningInstance) {
    startGuard();
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Pebblecast: 单实例保护已启用")));
    QLocalServer* server = instanceServer.data();
    EXPECT_TRUE(handOffToRunningInstance(FIRST_LINK));
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Pebblecast: 已有实例在运行，唤醒它并退出本进程")));
    // The same server object shows that the second call acted as a client and did not replace the
    // guard.
    EXPECT_EQ(instanceServer.data(), server);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls()[0].toMap(), InvitationLink::parse(FIRST_LINK));
}

TEST_F(GuardTest, SocketIsTheUsersOwnInTheRuntimeFolder) {
    startGuard();
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    EXPECT_EQ(QDir::cleanPath(runtime), QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    EXPECT_EQ(instanceServer->fullServerName(), runtime + QStringLiteral("/Pebblecast.Client.Instance"));
    const QFileInfo socket(socketPath());
    ASSERT_TRUE(socket.exists());
    // With the group and other bits masked out nothing may remain, so other users cannot open the
    // socket.
    EXPECT_EQ(socket.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // QDir::System is needed for sockets to be listed at all, and Hidden for names that start with
    // a dot.
    const QStringList shared = QDir::temp().entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
    for (const QString& name : shared) {
        EXPECT_FALSE(name.contains(QStringLiteral("Pebblecast"))) << name.toStdString();
    }
}

TEST_F(GuardTest, PathBlockedByADirectoryLeavesNoGuard) {
    // A directory at the socket's path makes listening fail. The result is still false, so the
    // start goes on, only without a server.
    ASSERT_TRUE(QDir().mkpath(socketPath()));
    EXPECT_FALSE(handOffToRunningInstance(QString()));
    EXPECT_TRUE(instanceServer.isNull());
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Pebblecast: 单实例服务监听失败:")));
    EXPECT_TRUE(QDir().rmdir(socketPath()));
}

// A real second start in its own process, in preview or normal mode.
class SecondStart {
  public:
    explicit SecondStart(const QStringList& arguments, bool preview = false) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (preview) {
            environment.insert(QStringLiteral("PEBBLECAST_UI_PREVIEW"), QStringLiteral("1"));
        } else {
            // Removed explicitly, so a value inherited from the test's environment cannot turn a
            // normal start into a preview.
            environment.remove(QStringLiteral("PEBBLECAST_UI_PREVIEW"));
        }
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TW_INSTANCE_GUARD_CHILD), arguments);
        EXPECT_TRUE(process.waitForStarted(WAIT_MS));
    }
    ~SecondStart() {
        // A serving child does not end by itself; it is killed here so that it cannot hold its
        // socket into the next case.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(WAIT_MS);
        }
    }
    // The first line the start printed.
    QByteArray firstLine() {
        // Ends at a full line, or when a wait times out or the child closes its output; the caller
        // then compares whatever was read, possibly nothing.
        while (!process.canReadLine() && process.waitForReadyRead(WAIT_MS)) {
        }
        return process.readLine().trimmed();
    }
    QProcess process;
};

TEST_F(GuardTest, KilledInstanceLeavesASocketThatTheNextStartReplaces) {
    {
        SecondStart crashed({});
        ASSERT_EQ(crashed.firstLine(), "serving");
        // A kill leaves the child no chance to remove its socket file. Waiting for "serving" first
        // ensures that there is one.
        crashed.process.kill();
        ASSERT_TRUE(crashed.process.waitForFinished(WAIT_MS));
    }
    ASSERT_TRUE(QFileInfo::exists(socketPath()));
    startGuard();
    auto client = connectClient();
    send(*client, FIRST_LINK.toLatin1() + "\n");
    EXPECT_TRUE(waitForCalls(1));
}

TEST_F(GuardTest, SecondStartHandsItsLinkOverAndExits) {
    startGuard();
    SecondStart second({FIRST_LINK});
    EXPECT_EQ(second.firstLine(), "handed-off");
    // Neither this wait nor firstLine runs the event loop here, so the child finishes its handover
    // without an answer from the guard.
    ASSERT_TRUE(second.process.waitForFinished(WAIT_MS));
    EXPECT_EQ(second.process.exitCode(), 0);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls()[0].toMap(), InvitationLink::parse(FIRST_LINK));
    EXPECT_TRUE(waitForFront());
}

TEST_F(GuardTest, PreviewAndNormalInstancesDoNotSeeEachOther) {
    startGuard();
    SecondStart preview({}, true);
    ASSERT_EQ(preview.firstLine(), "serving");
    // The second preview finds the first one, not the normal guard of this process, so its link
    // must not reach this window.
    SecondStart previewAgain({SECOND_LINK}, true);
    EXPECT_EQ(previewAgain.firstLine(), "handed-off");
    ASSERT_TRUE(previewAgain.process.waitForFinished(WAIT_MS));
    QTest::qWait(200);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(calls().isEmpty());

    SecondStart normal({FIRST_LINK});
    EXPECT_EQ(normal.firstLine(), "handed-off");
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls()[0].toMap(), InvitationLink::parse(FIRST_LINK));
    EXPECT_TRUE(QFileInfo::exists(instanceSocketPath(QStringLiteral("Pebblecast.Client.Preview.Instance"))));
}

} // namespace
} // namespace twtest
