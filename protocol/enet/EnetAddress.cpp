/*
 * Stores and compares socket addresses by the family held in the storage, which selects the IPv4
 * or IPv6 layout. The address has to be set before the port, since the port's position depends on
 * that family.
 */
#include "EnetAddress.h"

#include <netinet/in.h>

#include <cstring>

int enetAddressSetAddress(ENET_ADDRESS* address, const sockaddr* socketAddress, uint32_t length) {
    // Checked before any write, so a failed call leaves the old address intact.
    if (length > sizeof(address->address)) {
        return -1;
    }
    // Without clearing, a shorter IPv4 address copied over an IPv6 one would leave old bytes
    // behind it.
    memset(&address->address, 0, sizeof(address->address));
    memcpy(&address->address, socketAddress, length);
    address->length = length;
    return 0;
}

int enetAddressSetPort(ENET_ADDRESS* address, uint16_t port) {
    switch (address->address.ss_family) {
    case AF_INET:
        reinterpret_cast<sockaddr_in*>(&address->address)->sin_port = htons(port);
        return 0;
    case AF_INET6:
        reinterpret_cast<sockaddr_in6*>(&address->address)->sin6_port = htons(port);
        return 0;
    default:
        return -1;
    }
}

bool enetAddressEqual(const ENET_ADDRESS* a, const ENET_ADDRESS* b) {
    if (a->address.ss_family != b->address.ss_family) {
        return false;
    }
    switch (a->address.ss_family) {
    case AF_INET: {
        auto* x = reinterpret_cast<const sockaddr_in*>(&a->address);
        auto* y = reinterpret_cast<const sockaddr_in*>(&b->address);
        // Both sides are in network byte order, so they compare without conversion.
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    case AF_INET6: {
        auto* x = reinterpret_cast<const sockaddr_in6*>(&a->address);
        auto* y = reinterpret_cast<const sockaddr_in6*>(&b->address);
        return x->sin6_port == y->sin6_port && memcmp(&x->sin6_addr, &y->sin6_addr, sizeof(in6_addr)) == 0;
    }
    // Two addresses that are not known yet, both of family 0, also end here and count as
    // different.
    default:
        return false;
    }
}

bool enetAddressIsAny(const ENET_ADDRESS* address) {
    switch (address->address.ss_family) {
    case AF_INET:
        return reinterpret_cast<const sockaddr_in*>(&address->address)->sin_addr.s_addr == htonl(INADDR_ANY);
    case AF_INET6: {
        static const in6_addr any = IN6ADDR_ANY_INIT;
        return memcmp(&reinterpret_cast<const sockaddr_in6*>(&address->address)->sin6_addr, &any,
                      sizeof(any)) == 0;
    }
    default:
        return false;
    }
}
