/*
 * Checks the translation of errno values into Winsock numbers, row by row from one table. Each row
 * runs as its own test, first through the direct mapping and then through the two functions that
 * read errno themselves.
 */
#include "SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct ErrnoCase {
    int err;
    int winsock;
};

// Every errno value that the socket, resolver and ENet calls of the core can leave, with the Winsock
// number a caller sees for it.
const ErrnoCase kCases[] = {
    {0, 0},
    {ENOMEM, 8},
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EAGAIN, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {EPIPE, 10058},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENONET, 10065},
    // Anything else has the one fallback.
    {EIO, 10107},
    {EPROTO, 10107},
    {ENOENT, 10107},
    {-5, 10107},
};

class SocketErrors : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(SocketErrors, MapsErrnoToItsWinsockNumber) {
    EXPECT_EQ(mapErrnoToSocketError(GetParam().err), GetParam().winsock);
    // Both reads below depend on this one assignment, so the first must leave errno as it was. For
    // EINTR both give 10004; for 0 the second gives -1, so a failure without an errno doesn't look
    // like success.
    errno = GetParam().err;
    EXPECT_EQ(socketLastError(), GetParam().winsock);
    EXPECT_EQ(socketLastErrorOrGeneric(), GetParam().err == 0 ? -1 : GetParam().winsock);
}

INSTANTIATE_TEST_SUITE_P(Table, SocketErrors, ::testing::ValuesIn(kCases), [](const auto& info) {
    const int err = info.param.err;
    // Test names within the suite must be unique, so a second negative row would clash with the
    // first. strerrorname_np returns null for a number it doesn't know.
    const char* name = err > 0 ? strerrorname_np(err) : nullptr;
    return name != nullptr ? std::string(name) : err == 0 ? std::string("None") : std::string("Negative");
});

} // namespace
