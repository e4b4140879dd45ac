// Socket addresses of the transport: IPv4 or IPv6 (an IPv4 peer of a dual-stack socket appears as an
// IPv4-mapped IPv6 address), held in a 128-byte storage with the length in use. Port and address are in
// network byte order. A local address that is not known yet has family 0.
#pragma once

#include <sys/socket.h>

#include <cstdint>

struct ENET_ADDRESS {
    uint32_t length;
    sockaddr_storage address;
};

static_assert(sizeof(sockaddr_storage) == 128);

// Copies length bytes of socketAddress (the rest of the storage becomes 0). -1 when length > 128.
int enetAddressSetAddress(ENET_ADDRESS* address, const sockaddr* socketAddress, uint32_t length);
// Sets the port (given in host order). -1 unless the family is AF_INET or AF_INET6.
int enetAddressSetPort(ENET_ADDRESS* address, uint16_t port);
// Same family and port and the same IPv4 or 16-byte IPv6 address; flow information and scope id are not
// compared; other families are never equal.
bool enetAddressEqual(const ENET_ADDRESS* a, const ENET_ADDRESS* b);
// 0.0.0.0 or the all-zero IPv6 address.
bool enetAddressIsAny(const ENET_ADDRESS* address);
// The family stored in the address (0 when not known).
inline int enetAddressFamily(const ENET_ADDRESS* address) {
    return address->address.ss_family;
}
