// The name-resolution stage with documentation addresses, each test inside a network namespace of its own.
#include "connection/Connection.h"

#include "CallbackRecorder.h"
#include "connection/StageOperations.h"
#include "FakeResolver.h"
#include "NetworkNamespace.h"
#include "SocketTestSupport.h"
#include "StreamCore.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using twtest::addressLiteral;
using twtest::CallbackRecorder;
using twtest::FakeResolver;

namespace {

// The replacement for the next stage returns this value, and the test expects ScStartConnection to
// hand it back unchanged, so a start that fails earlier with another code is not taken for the
// planned stop.
constexpr int kStopAfterNameResolution = -77;

// What stage 2 left in the connection state, read by the stage that follows it.
struct AfterNameResolution {
    int remoteMode = -1;
    // The default -1 equals no packet size in the table, and the empty strings below equal no
    // host, so a start that ends before recordAndStop runs fails the checks.
    int packetSize = -1;
    std::string remote;
    std::string local;
};
AfterNameResolution g_after;

// Takes the place of audioStreamInit and copies the state while the start is still under way, so
// whatever the failed start does to connectionState afterwards cannot change what the test
// compares. It takes no argument, hence the global.
int recordAndStop() {
    g_after.remoteMode = connectionState.settings.remoteMode;
    g_after.packetSize = connectionState.settings.packetSize;
    g_after.remote = addressLiteral(connectionState.remoteAddress);
    g_after.local = addressLiteral(connectionState.localAddress);
    return kStopAfterNameResolution;
}

struct RemoteModeCase {
    const char* name;
    const char* host;
    std::vector<std::string> nat64Answer; // empty: the resolver knows no NAT64 prefix
    int packetSize;
    int expectedMode;
    int expectedPacketSize;
    // "IPv4" or "IPv6" names the one cap message that must appear; the other must then be absent.
    const char* expectedLog; // null: no packet size log
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages.
void PrintTo(const RemoteModeCase& c, std::ostream* os) {
    *os << c.name;
}

class NameResolutionStage : public ::testing::TestWithParam<RemoteModeCase> {
  protected:
    // Both replacements outlast a single test, so they are undone here even when a fatal assertion
    // ends the body early.
    void TearDown() override {
        stageOperations = builtInStageOperations();
        FakeResolver::uninstall();
    }
};

// Stages 1 and 2 with the built-in operations: the host literal resolves through the system resolver
// inside the namespace; only the NAT64 discovery name is scripted.
TEST_P(NameResolutionStage, DecidesTheRemoteModeFromTheResolvedAddress) {
    const RemoteModeCase& c = GetParam();
    TW_ENTER_NETWORK_NAMESPACE(space);
    // Putting the host's address on the namespace's own loopback makes the source address chosen
    // for it the same address, which the check of g_after.local relies on.
    space->addLoopbackAddress(c.host);
    FakeResolver::install(true);
    if (c.nat64Answer.empty()) {
        FakeResolver::fail("ipv4only.arpa.", AF_INET6, EAI_NONAME);
    } else {
        FakeResolver::answer("ipv4only.arpa.", AF_INET6, c.nat64Answer);
    }
    // The full set is assigned first and one entry replaced after it; in the other order the
    // replacement would be overwritten.
    stageOperations = builtInStageOperations();
    stageOperations.audioStreamInit = recordAndStop;
    g_after = {};

    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();
    CONNECTION_CALLBACKS callbacks = recorder.connectionCallbacks();
    SERVER_INFORMATION server = {c.host, "7.1.431.0", nullptr, nullptr, SCM_H264};
    STREAM_SETTINGS settings;
    ScInitStreamSettings(&settings);
    settings.width = 1920;
    settings.height = 1080;
    settings.fps = 60;
    settings.bitrateKbps = 20000;
    settings.packetSize = c.packetSize;
    // Automatic mode leaves the decision to the stage under test, which replaces it in
    // connectionState with the local or remote mode that the case expects.
    settings.remoteMode = REMOTE_MODE_AUTO;
    settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
    settings.videoFormats = VFMT_H264;

    EXPECT_EQ(ScStartConnection(&server, &settings, &callbacks, nullptr, nullptr, nullptr, 0, nullptr, 0),
              kStopAfterNameResolution);
    EXPECT_EQ(g_after.remote, c.host);
    EXPECT_EQ(g_after.local, c.host) << "the host's address is this namespace's own";
    EXPECT_EQ(g_after.remoteMode, c.expectedMode);
    EXPECT_EQ(g_after.packetSize, c.expectedPacketSize);
    std::vector<std::string> messages;
    for (const auto& call : recorder.calls(twtest::Slot::Log)) {
        messages.push_back(call.text);
    }
    auto logged = [&](const std::string& text) {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    };
    EXPECT_TRUE(logged("WLANAPI is not supported on this OS\n"));
    // Comparing two booleans checks both directions: the message is there when the case names it
    // and missing when it does not.
    EXPECT_EQ(logged("Packet size capped at 1024 bytes for remote IPv4 streaming\n"),
              c.expectedLog != nullptr && strcmp(c.expectedLog, "IPv4") == 0);
    EXPECT_EQ(logged("Packet size capped at 1184 bytes for remote IPv6 streaming\n"),
              c.expectedLog != nullptr && strcmp(c.expectedLog, "IPv6") == 0);
    ScStopConnection();
}

// PublicIpv4 asks for 512 and expects 1024, so the remote size is set, not just lowered. The two
// NAT64 cases expect the IPv4 size although their literals are IPv6, and fd12:64:: counts as
// remote only because of the prefix: fd12::1 without one stays local.
INSTANTIATE_TEST_SUITE_P(
    Hosts, NameResolutionStage,
    ::testing::Values(RemoteModeCase{"PrivateIpv4", "10.1.2.3", {}, 1392, REMOTE_MODE_LOCAL, 1392, nullptr},
                      RemoteModeCase{"PublicIpv4", "198.51.100.1", {}, 512, REMOTE_MODE_REMOTE, 1024, "IPv4"},
                      RemoteModeCase{"PublicIpv6", "2001:db8::1", {}, 1392, REMOTE_MODE_REMOTE, 1184, "IPv6"},
                      RemoteModeCase{"PrivateIpv6", "fd12::1", {}, 1392, REMOTE_MODE_LOCAL, 1392, nullptr},
                      RemoteModeCase{"PrivateIpv6ThroughNat64Prefix",
                                     "fd12:64::c633:6401",
                                     {"fd12:64::c000:aa"},
                                     1392,
                                     REMOTE_MODE_REMOTE,
                                     1024,
                                     "IPv4"},
                      RemoteModeCase{"ReachedThroughNat64",
                                     "2001:db8:64::c633:6401",
                                     {"2001:db8:64::c000:aa"},
                                     1392,
                                     REMOTE_MODE_REMOTE,
                                     1024,
                                     "IPv4"}),
    [](const auto& info) { return info.param.name; });

} // namespace
