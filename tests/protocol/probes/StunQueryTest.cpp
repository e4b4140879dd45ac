#include "StreamCore.h"

#include "CoturnServer.h"
#include "Crypto.h"
#include "FakeStunServer.h"
#include "LogCapture.h"
#include "PlatformSockets.h"
#include "probes/StunQuery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <string>

using twtest::CoturnServer;
using twtest::FakeStunServer;
using twtest::LogCapture;
using twtest::StunReply;

namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;

class StunQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LogCapture::install();
        m_timing = stunQueryTiming;
    }
    void TearDown() override {
        stunQueryTiming = m_timing;
        stunRandomSource = randomBytes;
        hostResolver = systemHostResolver();
        LogCapture::uninstall();
    }

  private:
    StunQueryTiming m_timing{};
};

TEST_F(StunQueryTest, RealStunServerReportsTheLoopbackAddress) {
    if (!CoturnServer::available()) {
        GTEST_SKIP() << "turnserver (Debian package coturn) is not installed";
    }
    CoturnServer server;
    uint32_t address = kUntouched;
    ASSERT_EQ(ScQueryExternalAddress("127.0.0.1", server.port(), &address), 0) << LogCapture::dump();
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
}

struct ReplyCase {
    const char* name;
    StunReply reply;
    int result;
    const char* log; // null: success
};

class StunReplyTest : public StunQueryTest, public ::testing::WithParamInterface<ReplyCase> {};

// The answer decides the result: the mapped address, or the code and log line of what is wrong with it.
TEST_P(StunReplyTest, AnswerGivesItsResult) {
    const ReplyCase& c = GetParam();
    FakeStunServer server(c.reply);
    uint32_t address = kUntouched;
    EXPECT_EQ(ScQueryExternalAddress("127.0.0.1", server.port(), &address), c.result) << LogCapture::dump();
    if (c.log == nullptr) {
        EXPECT_EQ(address, FakeStunServer::mappedAddress());
    } else {
        EXPECT_EQ(address, kUntouched);
        EXPECT_EQ(LogCapture::count(c.log), 1) << LogCapture::dump();
    }
    ASSERT_EQ(server.requests().size(), 1u);
    const std::vector<uint8_t> request = server.requests()[0];
    ASSERT_EQ(request.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StunReplyTest,
    ::testing::Values(
        ReplyCase{"Mapped", StunReply::Mapped, 0, nullptr},
        ReplyCase{"OddAttributeStepsOverItsPadding", StunReply::MappedAfterOddAttribute, 0, nullptr},
        ReplyCase{"Truncated", StunReply::Truncated, -3, "STUN message truncated: 19\n"},
        ReplyCase{"BadCookie", StunReply::BadCookie, -3, "Bad STUN cookie value: 2112a443\n"},
        ReplyCase{"ForeignTransaction", StunReply::ForeignTransaction, -3, "STUN transaction ID mismatch\n"},
        ReplyCase{"WrongType", StunReply::WrongType, -4, "STUN message type mismatch: 111\n"},
        ReplyCase{"AttributeOverrun", StunReply::AttributeOverrun, -5, "STUN attribute out of bounds: 9\n"},
        ReplyCase{"BadAddressLength", StunReply::BadAddressLength, -5, "STUN address length mismatch: 12\n"},
        ReplyCase{"BadFamily", StunReply::BadFamily, -5, "STUN address family mismatch: 2\n"},
        ReplyCase{"NoMappedAddress", StunReply::NoMappedAddress, -6,
                  "No XOR mapped address found in STUN response!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Requests that go unanswered are sent again, with the same transaction id.
TEST_F(StunQueryTest, ResendsTheRequestUntilAnswered) {
    stunQueryTiming = {6, 2};
    FakeStunServer server(StunReply::Mapped, 2);
    uint32_t address = kUntouched;
    EXPECT_EQ(ScQueryExternalAddress("127.0.0.1", server.port(), &address), 0) << LogCapture::dump();
    EXPECT_EQ(address, FakeStunServer::mappedAddress());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], requests[0]);
    EXPECT_EQ(requests[2], requests[0]);
}

// The real waits: 30 of 100 ms with three requests, then the silence code.
TEST_F(StunQueryTest, SilenceGivesNoResponseAfterThreeRequests) {
    FakeStunServer server(StunReply::Silence);
    uint32_t address = kUntouched;
    EXPECT_EQ(ScQueryExternalAddress("127.0.0.1", server.port(), &address), -2);
    EXPECT_EQ(address, kUntouched);
    EXPECT_EQ(LogCapture::count("No response from STUN server\n"), 1);
    EXPECT_EQ(server.requests().size(), 3u);
}

int failingResolve(const char*, const char*, const addrinfo*, addrinfo**) {
    return EAI_NONAME;
}

void noRelease(addrinfo*) {}

TEST_F(StunQueryTest, UnresolvableServerGivesThePositiveResolverError) {
    hostResolver = {failingResolve, noRelease};
    uint32_t address = kUntouched;
    EXPECT_EQ(ScQueryExternalAddress("stun.test", SC_STUN_PORT_DEFAULT, &address),
              RESOLVE_ERROR_HOST_NOT_FOUND);
    EXPECT_EQ(LogCapture::count("Failed to resolve STUN server: 11001\n"), 1) << LogCapture::dump();
    EXPECT_EQ(address, kUntouched);
}

int failingRandom(unsigned char*, int) {
    return 0;
}

// Without a random transaction id nothing is sent: an all-zero id could be answered by anyone.
TEST_F(StunQueryTest, FailedRandomSourceEndsTheQueryBeforeSending) {
    stunRandomSource = failingRandom;
    stunQueryTiming = {2, 1};
    FakeStunServer server(StunReply::Mapped);
    uint32_t address = kUntouched;
    EXPECT_EQ(ScQueryExternalAddress("127.0.0.1", server.port(), &address), SC_ERR_GENERIC);
    EXPECT_EQ(LogCapture::count("Failed to generate a STUN transaction ID\n"), 1) << LogCapture::dump();
    EXPECT_EQ(address, kUntouched);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(StunQueryTest, NullArgumentsAreRefused) {
    uint32_t address = kUntouched;
    EXPECT_EQ(ScQueryExternalAddress(nullptr, 3478, &address), SC_ERR_GENERIC);
    EXPECT_EQ(ScQueryExternalAddress("127.0.0.1", 3478, nullptr), SC_ERR_GENERIC);
    EXPECT_EQ(address, kUntouched);
}

} // namespace
