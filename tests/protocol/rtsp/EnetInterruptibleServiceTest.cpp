#include "rtsp/EnetInterruptibleService.h"

#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "CoreLog.h"
#include "EnetHost.h"
#include "UpstreamEnetPeer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using twtest::CallbackRecorder;
using twtest::UpstreamEnetEvent;
using twtest::UpstreamEnetHost;

namespace {

struct HostDeleter {
    void operator()(ENET_HOST* host) const { enetHostDestroy(host); }
};

class EnetInterruptibleServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CallbackRecorder::instance().reset();
        setCoreLogSink(CallbackRecorder::instance().connectionCallbacks().onLog);
        connectionState.interrupted.store(false);
        host.reset(enetHostCreate(AF_INET, nullptr, 1, 1, 0, 0));
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override {
        host.reset();
        connectionState.interrupted.store(false);
        setCoreLogSink(nullptr);
    }

    bool loggedInterrupt() const {
        std::vector<std::string> lines = CallbackRecorder::instance().logLines();
        return std::find(lines.begin(), lines.end(), "ENet wait interrupted") != lines.end();
    }

    std::unique_ptr<ENET_HOST, HostDeleter> host;
};

TEST_F(EnetInterruptibleServiceTest, ReturnsTheConnectEvent) {
    std::unique_ptr<UpstreamEnetHost> server = UpstreamEnetHost::createServer("127.0.0.1", 0);
    ASSERT_NE(server, nullptr);
    std::atomic<bool> stop{false};
    std::thread serving([&] {
        UpstreamEnetEvent event;
        while (!stop.load()) {
            server->service(&event, 10);
        }
    });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ENET_ADDRESS target;
    ASSERT_EQ(enetAddressSetAddress(&target, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(enetAddressSetPort(&target, server->boundPort()), 0);
    ASSERT_NE(enetHostConnect(host.get(), &target, 1, 0), nullptr);

    ENET_EVENT event;
    EXPECT_EQ(serviceEnetWithInterrupt(host.get(), &event, 10000), 1);
    EXPECT_EQ(event.type, EVENT_CONNECT);
    stop.store(true);
    serving.join();
}

TEST_F(EnetInterruptibleServiceTest, TimeOutReturnsZero) {
    ENET_EVENT event;
    EXPECT_EQ(serviceEnetWithInterrupt(host.get(), &event, 250), 0);
    EXPECT_FALSE(loggedInterrupt());
}

TEST_F(EnetInterruptibleServiceTest, InterruptedBeforeTheWait) {
    connectionState.interrupted.store(true);
    ENET_EVENT event;
    EXPECT_EQ(serviceEnetWithInterrupt(host.get(), &event, 0), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_TRUE(loggedInterrupt());
}

TEST_F(EnetInterruptibleServiceTest, InterruptEndsALongWait) {
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        connectionState.interrupted.store(true);
    });
    ENET_EVENT event;
    // Without the interrupt this would wait ten minutes.
    EXPECT_EQ(serviceEnetWithInterrupt(host.get(), &event, 600000), -1);
    EXPECT_EQ(errno, EINTR);
    interrupter.join();
}

} // namespace
