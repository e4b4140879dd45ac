#include "PublicAddress.h"

#include <array>
#include <cstdint>

bool isPublicGlobalIpv6(const QString& text) {
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol ||
        !address.scopeId().isEmpty() || address.toString() != text) {
        return false;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const bool global = (bytes[0] & 0xE0) == 0x20;
    const bool documentation =
        (bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0D && bytes[3] == 0xB8) ||
        (bytes[0] == 0x3F && bytes[1] == 0xFF && (bytes[2] & 0xF0) == 0x00);
    return global && !documentation;
}

bool isPublicIpv4(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv4Protocol) {
        return false;
    }
    struct Range {
        uint32_t network;
        int prefix;
    };
    static constexpr std::array<Range, 12> NOT_PUBLIC = {{
        {0x00000000, 8},  // 0.0.0.0/8
        {0x0A000000, 8},  // 10.0.0.0/8
        {0x7F000000, 8},  // 127.0.0.0/8
        {0x64400000, 10}, // 100.64.0.0/10
        {0xA9FE0000, 16}, // 169.254.0.0/16
        {0xAC100000, 12}, // 172.16.0.0/12
        {0xC0000000, 24}, // 192.0.0.0/24
        {0xC0000200, 24}, // 192.0.2.0/24
        {0xC0A80000, 16}, // 192.168.0.0/16
        {0xC6120000, 15}, // 198.18.0.0/15
        {0xC6336400, 24}, // 198.51.100.0/24
        {0xCB007100, 24}, // 203.0.113.0/24
    }};
    const uint32_t value = address.toIPv4Address();
    if (value >= 0xE0000000) { // 224.0.0.0 and above
        return false;
    }
    for (const Range& range : NOT_PUBLIC) {
        const uint32_t mask = ~uint32_t(0) << (32 - range.prefix);
        if ((value & mask) == range.network) {
            return false;
        }
    }
    return true;
}
