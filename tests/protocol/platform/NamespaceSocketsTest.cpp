// The socket layer with documentation addresses, each test inside a network namespace of its own.
#include "PlatformSockets.h"

#include "FakeResolver.h"
#include "LogCapture.h"
#include "NetworkNamespace.h"
#include "SocketErrors.h"
#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using twtest::addressLiteral;
using twtest::FakeResolver;
using twtest::LogCapture;
using twtest::makeAddress;
using twtest::OwnedFd;

namespace {

// TearDown also runs after an ASSERT has left a test early, so the scripted resolver does not leak
// into the next test.
class NamespaceSockets : public ::testing::Test {
  protected:
    void SetUp() override { LogCapture::install(); }
    void TearDown() override {
        FakeResolver::uninstall();
        LogCapture::uninstall();
    }
};

TEST_F(NamespaceSockets, ResolutionPicksTheAddressThatAcceptsAcrossFamilies) {
    TW_ENTER_NETWORK_NAMESPACE(space);
    space->addLoopbackAddress("198.51.100.1");
    space->addLoopbackAddress("2001:db8::1");
    const struct {
        const char* listening;
        const char* expected;
    } cases[] = {{"198.51.100.1", "198.51.100.1"}, {"2001:db8::1", "2001:db8::1"}};
    for (const auto& c : cases) {
        OwnedFd listener = twtest::listenTcp(c.listening, 47989);
        FakeResolver::install(true);
        FakeResolver::answer("dual.test", AF_UNSPEC, {"2001:db8::1", "198.51.100.1"});
        sockaddr_storage address{};
        socklen_t length = 0;
        ASSERT_EQ(resolveHostName("dual.test", AF_UNSPEC, 47989, &address, &length), 0) << LogCapture::dump();
        EXPECT_EQ(addressLiteral(address), c.expected);
    }

    // A literal goes through the system resolver; with the force bit its one address is tested too.
    FakeResolver::uninstall();
    OwnedFd listener = twtest::listenTcp("198.51.100.1", 47984);
    sockaddr_storage address{};
    socklen_t length = 0;
    ASSERT_EQ(
        resolveHostName("198.51.100.1", AF_UNSPEC, 47984 | RESOLVE_TEST_SINGLE_ADDRESS, &address, &length), 0)
        << LogCapture::dump();
    EXPECT_EQ(addressLiteral(address), "198.51.100.1");
    LogCapture::install();
    // The listeners of the loop are gone and the remaining one holds port 47984, so 47989 refuses.
    // The force bit makes the only address fail its test, which leaves nothing to return.
    EXPECT_EQ(
        resolveHostName("198.51.100.1", AF_UNSPEC, 47989 | RESOLVE_TEST_SINGLE_ADDRESS, &address, &length),
        -1);
    EXPECT_EQ(LogCapture::count("connect() failed: 10061\n"), 1) << LogCapture::dump();
}

TEST_F(NamespaceSockets, LocalAddressWithoutARouteFails) {
    TW_ENTER_NETWORK_NAMESPACE(space);
    twtest::SocketAddress remote = makeAddress("203.0.113.9", 48010);
    sockaddr_storage local{};
    socklen_t localLength = 0;
    EXPECT_EQ(findLocalAddress(&remote.storage, remote.length, 48010, &local, &localLength),
              SOCKET_ERROR_NETWORK_UNREACH);
    EXPECT_EQ(LogCapture::count("UDP connect() failed: 10051\n"), 1) << LogCapture::dump();
}

} // namespace
