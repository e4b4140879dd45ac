#include "StunQuery.h"
#include "ByteOrder.h"

#include "CoreLog.h"
#include "Crypto.h"
#include "PlatformSockets.h"
#include "SocketErrors.h"
#include "StreamCore.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <string>

StunQueryTiming stunQueryTiming = {30, 10};
int (*stunRandomSource)(unsigned char* buffer, int count) = randomBytes;

namespace {

constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kXorMappedAddress = 0x0020;
constexpr uint8_t kFamilyIpv4 = 0x01;
constexpr int kAttributeHeaderSize = 4;
constexpr int kResponseBufferSize = 1500;

struct SocketCloser {
    int socket;
    ~SocketCloser() {
        if (socket != PLT_INVALID_SOCKET) {
            closeSocket(socket);
        }
    }
};

} // namespace

int parseStunBindingResponse(const uint8_t* response, int length, const uint8_t* transactionId,
                             uint32_t* address) {
    if (length < STUN_HEADER_SIZE) {
        coreLog("STUN message truncated: %d\n", length);
        return STUN_ERR_BAD_HEADER;
    }
    const uint32_t cookie = readBe32(response + 4);
    if (cookie != STUN_MAGIC_COOKIE) {
        coreLog("Bad STUN cookie value: %x\n", cookie);
        return STUN_ERR_BAD_HEADER;
    }
    if (memcmp(response + 8, transactionId, STUN_TRANSACTION_ID_SIZE) != 0) {
        coreLog("STUN transaction ID mismatch\n");
        return STUN_ERR_BAD_HEADER;
    }
    const uint16_t type = readBe16(response);
    if (type != kBindingSuccess) {
        coreLog("STUN message type mismatch: %x\n", type);
        return STUN_ERR_WRONG_TYPE;
    }

    int at = STUN_HEADER_SIZE;
    while (length - at > kAttributeHeaderSize) {
        const uint16_t attributeType = readBe16(response + at) & 0x7FFF;
        const int attributeLength = readBe16(response + at + 2);
        const int valueAt = at + kAttributeHeaderSize;
        if (attributeLength > length - valueAt) {
            coreLog("STUN attribute out of bounds: %d\n", attributeLength);
            return STUN_ERR_BAD_ATTRIBUTE;
        }
        if (attributeType == kXorMappedAddress) {
            if (attributeLength != 8) {
                coreLog("STUN address length mismatch: %d\n", attributeLength);
                return STUN_ERR_BAD_ATTRIBUTE;
            }
            const uint8_t family = response[valueAt + 1];
            if (family != kFamilyIpv4) {
                coreLog("STUN address family mismatch: %x\n", family);
                return STUN_ERR_BAD_ATTRIBUTE;
            }
            // Both in network order: XOR byte by byte with the cookie's bytes.
            uint8_t bytes[4];
            for (int i = 0; i < 4; ++i) {
                bytes[i] =
                    response[valueAt + 4 + i] ^ static_cast<uint8_t>(STUN_MAGIC_COOKIE >> (24 - 8 * i));
            }
            memcpy(address, bytes, sizeof(bytes));
            return 0;
        }
        at = valueAt + (attributeLength + 3) / 4 * 4;
    }
    coreLog("No XOR mapped address found in STUN response!\n");
    return STUN_ERR_NO_ADDRESS;
}

int ScQueryExternalAddress(const char* stunServer, uint16_t stunPort, uint32_t* wanAddress) {
    if (stunServer == nullptr || wanAddress == nullptr) {
        return SC_ERR_GENERIC;
    }
    const HostResolver resolver = hostResolver;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* answer = nullptr;
    const int resolveError = resolver.resolve(stunServer, std::to_string(stunPort).c_str(), &hints, &answer);
    if (resolveError != 0) {
        const int error = mapResolverError(resolveError);
        coreLog("Failed to resolve STUN server: %d\n", error);
        return error;
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(answer, resolver.release);

    SocketCloser stunSocket{bindUdpSocket(AF_INET, nullptr, 0, 0)};
    if (stunSocket.socket == PLT_INVALID_SOCKET) {
        const int error = socketLastError();
        coreLog("Failed to connect to STUN server: %d\n", error != 0 ? error : -1);
        return error != 0 ? error : -1;
    }

    uint8_t request[STUN_HEADER_SIZE] = {};
    request[0] = static_cast<uint8_t>(kBindingRequest >> 8);
    request[1] = static_cast<uint8_t>(kBindingRequest);
    for (int i = 0; i < 4; ++i) {
        request[4 + i] = static_cast<uint8_t>(STUN_MAGIC_COOKIE >> (24 - 8 * i));
    }
    uint8_t* transactionId = request + 8;
    // A predictable id would let anyone on the path answer for the server.
    if (stunRandomSource(transactionId, STUN_TRANSACTION_ID_SIZE) != 1) {
        coreLog("Failed to generate a STUN transaction ID\n");
        return SC_ERR_GENERIC;
    }

    const StunQueryTiming timing = stunQueryTiming;
    uint8_t response[kResponseBufferSize];
    for (int wait = 0; wait < timing.receiveWaits; ++wait) {
        if (timing.resendInterval > 0 && wait % timing.resendInterval == 0) {
            for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
                // A lost request is sent again before a later wait.
                sendto(stunSocket.socket, request, sizeof(request), MSG_NOSIGNAL, a->ai_addr, a->ai_addrlen);
            }
        }
        const int received =
            recvUdpSocket(stunSocket.socket, reinterpret_cast<char*>(response), sizeof(response), true);
        if (received == UDP_RECV_TIMED_OUT) {
            continue;
        }
        if (received < 0) {
            const int error = socketLastError();
            coreLog("Failed to read STUN binding response: %d\n", error);
            return error;
        }
        if (received > 0) {
            return parseStunBindingResponse(response, received, transactionId, wanAddress);
        }
    }
    coreLog("No response from STUN server\n");
    return STUN_ERR_NO_RESPONSE;
}
