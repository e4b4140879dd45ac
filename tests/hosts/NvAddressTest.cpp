/*
 * Checks the value behaviour of a host address: how it prints, when two are equal and when one
 * counts as empty. The address text is taken as it stands, without normalising.
 */
#include "NvAddress.h"

#include <gtest/gtest.h>

TEST(NvHostAddressTest, PrintsTheLogForm) {
    const struct {
        // An empty text prints as <NULL> whatever its port. Text with colons gets brackets, but
        // "[::1" already has one and is not wrapped again.
        NvHostAddress address;
        const char* printed;
    } cases[] = {
        {NvHostAddress(QString(), 47989), "<NULL>"},
        {NvHostAddress(QStringLiteral("::1"), 47989), "[::1]:47989"},
        {NvHostAddress(QHostAddress(QHostAddress::LocalHostIPv6), 47989), "[::1]:47989"},
        {NvHostAddress(QStringLiteral("192.168.1.5"), 47989), "192.168.1.5:47989"},
        {NvHostAddress(QStringLiteral("gaming-pc.local"), 0), "gaming-pc.local:0"},
        {NvHostAddress(QStringLiteral("[::1"), 47989), "[::1:47989"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.address.toString(), QString::fromLatin1(c.printed)) << c.printed;
    }
}

TEST(NvHostAddressTest, EqualityTakesTextAndPortAndEmptinessOnlyText) {
    const NvHostAddress a(QStringLiteral("192.168.1.5"), 47989);
    EXPECT_EQ(a, NvHostAddress(QStringLiteral("192.168.1.5"), 47989));
    EXPECT_NE(a, NvHostAddress(QStringLiteral("192.168.1.5"), 47990));
    EXPECT_NE(a, NvHostAddress(QStringLiteral("Gaming-PC"), 47989));
    // Letter case counts, so two spellings of one DNS name are different addresses.
    EXPECT_NE(NvHostAddress(QStringLiteral("gaming-pc"), 47989),
              NvHostAddress(QStringLiteral("Gaming-PC"), 47989));

    EXPECT_TRUE(NvHostAddress().isEmpty());
    EXPECT_TRUE(NvHostAddress(QString(), 47989).isEmpty());
    // Port 0 does not make an address empty.
    EXPECT_FALSE(NvHostAddress(QStringLiteral("host"), 0).isEmpty());
    EXPECT_EQ(NvHostAddress().port(), 0);
}
