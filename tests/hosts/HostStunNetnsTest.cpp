// The add task's STUN query for a host on a private IPv4 address, in the namespace that
// run-in-stun-netns.sh makes: the test host on 192.168.77.2 and Debian's coturn on 127.0.0.1:3478.
#include "ComputerManager.h"
#include "CoturnServer.h"
#include "HostApiTestSupport.h"
#include "QtLogCapture.h"
#include "RegistryTestSupport.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QReadLocker>
#include <QSettings>

using namespace twtest;

TEST(HostStunNetnsTest, PrivateHostGetsTheStunAnswerAsItsRemoteAddress) {
    if (qEnvironmentVariable("TW_STUN_NETNS") != QLatin1String("1")) {
        GTEST_SKIP() << "needs the STUN test namespace (root)";
    }
    if (!CoturnServer::available()) {
        GTEST_SKIP() << "turnserver is not installed";
    }
    prepareRegistryTest();
    CoturnServer stun(3478);
    QSettings().setValue(QStringLiteral("stunserver"), QStringLiteral("127.0.0.1"));
    auto host = startHostApi(hostConfig("192.168.77.2", "Den"));

    ComputerManager registry(StreamingPreferences::instance());
    RegistrySignals recorder(registry);
    registry.addNewHostManually(typedAddress(*host));
    waitForTasks();
    settleEvents(100);
    EXPECT_EQ(recorder.lines(),
              (QStringList{QStringLiteral("added true false"), QStringLiteral("state Den")}))
        << QtLogCapture::text().toStdString();

    NvComputer* den = knownHost(registry, TEST_HOST_UUID);
    ASSERT_NE(den, nullptr);
    QReadLocker locker(&den->lock);
    // coturn saw the query come from 127.0.0.1; the port is the host's external one.
    EXPECT_EQ(den->remoteAddress, NvHostAddress(QStringLiteral("127.0.0.1"), quint16(host->httpPort())));
    EXPECT_FALSE(QtLogCapture::contains(QStringLiteral("STUN failed")));
}
