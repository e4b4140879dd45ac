// The seeker's wake of a known offline host, on the Ethernet-like link of the namespace that
// run-in-host-netns.sh makes (198.51.100.1/24): the packet goes out from the global thread pool, after
// the constructor has returned.
#include "ComputerSeeker.h"
#include "RegistryTestSupport.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QUdpSocket>

namespace {

const QHostAddress LAN_ADDRESS(QStringLiteral("198.51.100.1"));

} // namespace

TEST(ComputerSeekerNetnsTest, KnownOfflineHostIsWokenAfterTheConstructorReturns) {
    if (qEnvironmentVariable("TW_HOST_NETNS") != QLatin1String("1")) {
        GTEST_SKIP() << "needs the host test namespace (root)";
    }
    twtest::prepareRegistryTest();
    NvComputer den;
    den.uuid = twtest::TEST_HOST_UUID;
    den.name = QStringLiteral("Den");
    den.macAddress = QByteArray::fromHex("aabbccddeeff");
    den.localAddress = NvHostAddress(LAN_ADDRESS.toString(), 47989);
    twtest::writeSavedHosts(QStringLiteral("hosts"), {den});
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(LAN_ADDRESS, 9));

    ComputerManager manager(StreamingPreferences::instance());
    {
        twtest::BlockedGlobalPool pool;
        ComputerSeeker seeker(&manager, QStringLiteral("den"));
        // Nothing can have been sent: the pool is busy.
        EXPECT_FALSE(receiver.waitForReadyRead(1000));
        pool.release();
        ASSERT_TRUE(receiver.hasPendingDatagrams() || receiver.waitForReadyRead(30000));
        QByteArray packet(qsizetype(receiver.pendingDatagramSize()), 0);
        receiver.readDatagram(packet.data(), packet.size());
        ASSERT_EQ(packet.size(), 102);
        EXPECT_EQ(packet.left(6), QByteArray(6, '\xff'));
        EXPECT_EQ(packet.mid(6, 6), den.macAddress);
    }
    twtest::waitForTasks();
}
