// The STUN binding request that learns the client's public IPv4 address (ScQueryExternalAddress in
// StreamCore.h), and the check of the server's answer.
#pragma once

#include <cstdint>

constexpr int STUN_HEADER_SIZE = 20;
constexpr int STUN_TRANSACTION_ID_SIZE = 12;
constexpr uint32_t STUN_MAGIC_COOKIE = 0x2112A442;

// Results of ScQueryExternalAddress besides 0 and the resolver or socket errors.
constexpr int STUN_ERR_NO_RESPONSE = -2;
constexpr int STUN_ERR_BAD_HEADER = -3;    // truncated, bad cookie, another transaction
constexpr int STUN_ERR_WRONG_TYPE = -4;    // not a binding success response
constexpr int STUN_ERR_BAD_ATTRIBUTE = -5; // attribute out of bounds, bad address length or family
constexpr int STUN_ERR_NO_ADDRESS = -6;    // no XOR-MAPPED-ADDRESS

// How long the query waits: receiveWaits waits of 100 ms, the request (re)sent before every
// resendInterval-th wait. Tests may shorten them while no query runs.
struct StunQueryTiming {
    int receiveWaits;
    int resendInterval;
};
extern StunQueryTiming stunQueryTiming;

// The source of the request's transaction id, randomBytes (1 on success). Tests may replace it while no
// query runs; a failure ends the query with SC_ERR_GENERIC before anything is sent.
extern int (*stunRandomSource)(unsigned char* buffer, int count);

// Checks one datagram as the answer to the binding request with this transaction id and takes the
// XOR-MAPPED-ADDRESS IPv4 address from it (network byte order). Returns 0, or one of the STUN_ERR_*
// codes above with the reason logged; *address is written only on success.
int parseStunBindingResponse(const uint8_t* response, int length, const uint8_t* transactionId,
                             uint32_t* address);
