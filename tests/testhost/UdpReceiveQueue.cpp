/*
 * Answers how many bytes wait at a UDP socket by turning its address into the text the kernel
 * prints in its socket table and scanning the table for that text. The caller's address picks the
 * IPv4 or IPv6 table, and two keys are built, one for the exact address and one for the wildcard
 * address at the same port. Another address family gives -1.
 */
#include "UdpReceiveQueue.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace twtesthost {

namespace {

// The address as the socket table prints it: each 32-bit word of the address in host order as 8 hex
// digits, then a colon and the port as 4 hex digits.
std::string tableAddress(const uint32_t* words, int count, uint16_t port) {
    std::string text;
    char word[16];
    for (int i = 0; i < count; ++i) {
        snprintf(word, sizeof(word), "%08X", words[i]);
        text += word;
    }
    snprintf(word, sizeof(word), ":%04X", port);
    return text + word;
}

long queuedIn(const char* table, const std::string& bound, const std::string& any) {
    FILE* file = fopen(table, "r");
    if (file == nullptr) {
        return -1;
    }
    long queued = -1;
    char line[512];
    while (queued < 0 && fgets(line, sizeof(line), file) != nullptr) {
        char local[64];
        unsigned long transmit = 0;
        unsigned long receive = 0;
        // The heading line has no leading row number, so it converts nothing and is skipped;
        // suppressed fields don't count towards the 3.
        if (sscanf(line, " %*d: %63s %*s %*x %lx:%lx", local, &transmit, &receive) == 3 &&
            (bound == local || any == local)) {
            queued = long(receive);
        }
    }
    fclose(file);
    return queued;
}

} // namespace

long udpReceiveQueueBytes(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        const uint32_t bound = v4.sin_addr.s_addr;
        const uint32_t any = 0;
        const uint16_t port = ntohs(v4.sin_port);
        return queuedIn("/proc/net/udp", tableAddress(&bound, 1, port), tableAddress(&any, 1, port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        uint32_t bound[4];
        memcpy(bound, &v6.sin6_addr, sizeof(bound));
        const uint32_t any[4] = {0, 0, 0, 0};
        const uint16_t port = ntohs(v6.sin6_port);
        return queuedIn("/proc/net/udp6", tableAddress(bound, 4, port), tableAddress(any, 4, port));
    }
    return -1;
}

} // namespace twtesthost
