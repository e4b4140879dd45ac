// The authentication token against known answers made at test time by the openssl tool, for the core
// and for the tunnel server's double alike.
#include "TunnelAuthToken.h"
#include "TunnelWire.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

std::string hex(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// The first 16 bytes (32 hex digits) of the openssl tool's HMAC-SHA256 of the token message.
std::string opensslToken(const std::string& password, uint32_t nonce) {
    char path[] = "/tmp/tw-token-XXXXXX";
    int fd = mkstemp(path);
    std::string message = "tarnet-auth-v1";
    for (int i = 0; i < 4; ++i) {
        message.push_back(static_cast<char>(nonce >> (8 * i)));
    }
    (void)!write(fd, message.data(), message.size());
    close(fd);
    std::string key = hex(reinterpret_cast<const uint8_t*>(password.data()), password.size());
    std::string command = "openssl mac -digest SHA256 -macopt hexkey:" + key + " -in " + path + " HMAC";
    FILE* pipe = popen(command.c_str(), "r");
    char line[256] = "";
    if (pipe != nullptr) {
        if (fgets(line, sizeof(line), pipe) == nullptr) {
            line[0] = '\0';
        }
        pclose(pipe);
    }
    unlink(path);
    std::string out;
    for (char c : std::string(line)) {
        if (isxdigit(static_cast<unsigned char>(c))) {
            out.push_back(static_cast<char>(tolower(c)));
        }
    }
    return out.substr(0, 32);
}

struct TokenCase {
    std::string password;
    uint32_t nonce;
};

class TunnelAuthTokenKnownAnswer : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TunnelAuthTokenKnownAnswer, CoreAndServerMatchTheOpensslTool) {
    const TokenCase& row = GetParam();
    std::string expected = opensslToken(row.password, row.nonce);
    ASSERT_EQ(expected.size(), 32u) << "openssl mac gave no answer";
    TunnelAuthToken core = makeAuthToken(row.password, row.nonce);
    std::array<uint8_t, 16> server = tunnelserver::expectedToken(row.password, row.nonce);
    EXPECT_EQ(hex(core.data(), core.size()), expected);
    EXPECT_EQ(hex(server.data(), server.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, TunnelAuthTokenKnownAnswer,
                         ::testing::Values(TokenCase{"tunnel-password", 0x04030201u},
                                           TokenCase{"密码 with spaces", 0xffffffffu}, TokenCase{"x", 1u}));

TEST(TunnelAuthToken, DependsOnEveryNonceByteAndThePassword) {
    TunnelAuthToken base = makeAuthToken("pw", 0x11223344u);
    for (int byte = 0; byte < 4; ++byte) {
        EXPECT_NE(makeAuthToken("pw", 0x11223344u ^ (1u << (8 * byte))), base);
    }
    EXPECT_NE(makeAuthToken("pW", 0x11223344u), base);
}

} // namespace
