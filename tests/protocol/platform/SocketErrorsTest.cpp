#include "SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(SocketErrors, MapsErrnoToWinsockNumbers) {
    const struct {
        int err;
        int mapped;
    } cases[] = {
        {EAGAIN, 10035},     {EINPROGRESS, 10036}, {EINTR, 10004},        {EMSGSIZE, 10040},
        {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050}, {ENETUNREACH, 10051},  {ECONNRESET, 10054},
        {ETIMEDOUT, 10060},  {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},   {EHOSTUNREACH, 10065},
        {ENOMEM, ENOMEM},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mapErrnoToSocketError(c.err), c.mapped) << c.err;
    }
    errno = ETIMEDOUT;
    EXPECT_EQ(socketLastError(), 10060);
}
